#include "mcp/StdioWriter.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace corvane {

void waitUntilReady(int fd, short events)
{
    pollfd watched { fd, events, 0 };
    // Readiness, a hang-up or an error all end the wait: the next call on
    // the descriptor then tells which.
    while (::poll(&watched, 1, -1) < 0 && errno == EINTR) { }
}

bool writeFully(int fd, QByteArrayView bytes, WhenFull whenFull)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && whenFull == WhenFull::wait) {
                waitUntilReady(fd, POLLOUT);
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace corvane
