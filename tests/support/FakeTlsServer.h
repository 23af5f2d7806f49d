#pragma once

#include <QByteArray>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace corvane::test {

class TestCertificate;

// A small HTTPS server on 127.0.0.1 that answers GETs of fixed paths with
// fixed bodies (404 for the rest), for code that must only ever fetch over
// TLS: image downloads and the like. Runs on its own thread.
class FakeTlsServer {
public:
    explicit FakeTlsServer(const TestCertificate& certificate);
    ~FakeTlsServer();
    FakeTlsServer(const FakeTlsServer&) = delete;
    FakeTlsServer& operator=(const FakeTlsServer&) = delete;

    void serve(const std::string& path, QByteArray body, std::string contentType);
    // "https://127.0.0.1:<port>"
    QUrl baseUrl() const;
    int requestCount(const std::string& path) const;

private:
    struct Answer {
        QByteArray body;
        std::string contentType;
    };
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, int> m_counts;
};

} // namespace corvane::test
