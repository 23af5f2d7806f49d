// A 200 MB file uploaded through the HTTP client's refresh-on-401 path to a
// sink on 127.0.0.1 that reads and discards the body.
#include "app/server/HTTPClient.h"
#include "app/server/generated/APIConfiguration.h"
#include "bench/ResidentMemory.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

using corvane::bench::resetPeakResidentMemory;
using corvane::bench::statusKilobytes;

// Answers every request with 200 after reading its body into a small buffer.
class DiscardingSink {
public:
    DiscardingSink()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        // The port stays zero, so the kernel picks a free one, and getsockname reads it back for
        // the URL.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, once the socket listens and m_port is set. A client connecting before the
        // first accept waits in the backlog.
        m_thread = std::thread([this] { serve(); });
    }
    ~DiscardingSink()
    {
        // The shutdown wakes a thread blocked in accept, which then fails and ends serve();
        // without that the join could wait forever.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    int port() const { return m_port; }
    qint64 lastBodyBytes() const { return m_lastBody; }

private:
    void serve()
    {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            std::string head;
            // The sink shares the process whose memory is measured, so the body is read over and
            // over into this fixed 64 KB buffer and never kept.
            char buffer[1 << 16];
            qint64 body = 0;
            // -1 means the header is still incomplete.
            qint64 expected = -1;
            for (;;) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                if (expected < 0) {
                    head.append(buffer, size_t(n));
                    const size_t end = head.find("\r\n\r\n");
                    if (end == std::string::npos)
                        continue;
                    // Leaving off the first letter matches both "Content-Length" and
                    // "content-length" only in that letter's case; the rest must match as written.
                    // The 15 skipped characters are the search text itself.
                    const size_t at = head.find("ontent-Length: ");
                    expected = at == std::string::npos ? 0 : std::stoll(head.substr(at + 15));
                    // Body bytes that came along with the header: 1000 bytes read with the blank
                    // line at 300 leave 1000 - 300 - 4 = 696.
                    body = qint64(head.size() - end - 4);
                } else {
                    body += n;
                }
                if (body >= expected)
                    break;
            }
            // Stored before the answer goes out, so a caller that has the response reads the count
            // of its own request.
            m_lastBody = body;
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
            (void)::write(client, answer, sizeof answer - 1);
            ::close(client);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping { false };
    std::atomic<qint64> m_lastBody { 0 };
};

void BM_UploadTwoHundredMegabytes(benchmark::State& state)
{
    using namespace corvane;
    test::TestHome home;
    test::ScopedKeychain keychain;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("meeting.wav"));
    constexpr qint64 size = 200LL * 1000 * 1000;
    {
        // The inner block closes and flushes the file before the upload reads it, and frees the
        // megabyte buffer before memory is first measured.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray megabyte(1000 * 1000, 'w');
        for (qint64 written = 0; written < size; written += megabyte.size())
            file.write(megabyte);
    }
    // Declared before the network manager and client, so it is destroyed after them.
    DiscardingSink sink;
    QNetworkAccessManager network;
    HTTPClient client(HTTPClient::Options { nullptr, &network });
    client.saveTokens(QStringLiteral("bench-access"), QStringLiteral("bench-refresh"));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/transcription").arg(sink.port()));

    double seconds = 0;
    qint64 growthKb = 0;
    for (auto _ : state) {
        const qint64 before = statusKilobytes("VmRSS:");
        // Without the reset, VmHWM could report a peak from setup or an earlier iteration.
        resetPeakResidentMemory();
        QElapsedTimer timer;
        timer.start();
        const HttpResponse answer = test::runTask(client.uploadWithTokenRefresh(url, path, std::nullopt,
                                                      { { QStringLiteral("language"), QStringLiteral("en") } },
                                                      QStringLiteral("Transcription"), std::nullopt, 120),
            120000);
        seconds = timer.nsecsElapsed() / 1e9;
        growthKb = statusKilobytes("VmHWM:") - before;
        state.SetIterationTime(seconds);
        // A lower bound rather than equality, since whatever is sent around the file's bytes
        // counts as body too.
        if (answer.statusCode != 200 || sink.lastBodyBytes() < size)
            state.SkipWithError("the upload did not arrive whole");
    }
    // Both counters describe the last iteration only. At half a second the rate is 400 MB/s, in
    // units of a million bytes, while the memory figure divides by 1024.
    state.counters["MB_per_s"] = double(size) / 1e6 / seconds;
    state.counters["rss_growth_MB"] = double(growthKb) / 1024.0;
}
BENCHMARK(BM_UploadTwoHundredMegabytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the network manager, whose replies depend on its
    // event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
