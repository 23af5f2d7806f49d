#pragma once

#include <QByteArrayView>

namespace corvane {

// Writes all bytes to a file descriptor, going on after partial writes and
// interrupted calls, and waiting for room where the descriptor does not
// block (a parent may hand us a pipe it set O_NONBLOCK on), unless told
// not to (a log line is dropped rather than stop the server). False (errno
// set) when the descriptor refuses them.
enum class WhenFull { wait, giveUp };
bool writeFully(int fd, QByteArrayView bytes, WhenFull whenFull = WhenFull::wait);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or can never be:
// a descriptor that does not block says "try again" when it is not ready
// yet, which is not an end of input or a failed write.
void waitUntilReady(int fd, short events);

} // namespace corvane
