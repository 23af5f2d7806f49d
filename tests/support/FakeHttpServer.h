#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace corvane::test {

// A small scriptable HTTP server on 127.0.0.1 (or another loopback address,
// for a second host), run on its own thread, for standing in for the
// service's server in tests.
class FakeHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string target; // path and query exactly as sent
        std::multimap<std::string, std::string> query;
        std::multimap<std::string, std::string> headers;
        QByteArray body;
        // A multipart/form-data body, parsed into its parts (by name order).
        struct Part {
            std::string name;
            std::string filename;
            std::string contentType;
            QByteArray content;
        };
        std::vector<Part> parts;

        std::string header(const std::string& name) const; // case-insensitive, "" if absent
        const Part* part(const std::string& name) const;
    };

    struct Response {
        int status = 200;
        std::multimap<std::string, std::string> headers;
        QByteArray body;
        std::string contentType = "application/json";
        // Streamed answers: each chunk is written and flushed, `chunkDelayMs`
        // apart, before the body ends. `dropAfterChunks` closes the connection
        // without ending the body.
        std::vector<QByteArray> chunks;
        int chunkDelayMs = 0;
        bool dropAfterChunks = false;
        // Sends the chunks as a plain body announced with this Content-Length
        // instead of chunked; chunks shorter than it end in a closed
        // connection the client cannot take for a whole answer.
        qint64 announcedLength = -1;
        // Called on the server's thread before each chunk is written, and
        // with the chunk count before the body ends, so a test can hold a
        // stream open at that point while it moves its clock.
        std::function<void(size_t index)> beforeChunk;
        // Never answer (until the server stops): for time-outs.
        bool hang = false;
        // Close the connection once the request has arrived, without a
        // byte of answer: a server front that went away mid-request.
        bool closeWithoutAnswer = false;
        // Wait before answering.
        int delayMs = 0;

        static Response json(int status, const QByteArray& body);
        static Response text(int status, const QByteArray& body);
    };

    using Handler = std::function<Response(const Request&)>;

    // `port` 0 takes any free one; another stands in for a server at a known address.
    explicit FakeHttpServer(std::string host = "127.0.0.1", int port = 0);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Route by method ("GET", "POST", ..., or "*") and exact path. Later routes
    // replace earlier ones with the same key. Unrouted requests get 404.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Answers what no route takes (instead of 404).
    void otherwise(Handler handler);
    // Answers in turn; the last one repeats.
    void onSequence(const std::string& method, const std::string& path, std::vector<Response> responses);

    int port() const { return m_port; }
    QUrl baseUrl() const;
    std::vector<Request> requests() const;
    size_t requestCount() const;
    // Whether `requests` keeps each request's body (it does unless told
    // otherwise); a benchmark of thousands of pushes keeps only the count.
    void setKeepsBodies(bool keeps) { m_keepsBodies = keeps; }
    // Blocks until `count` requests have arrived or `timeoutMs` passes.
    bool waitForRequests(size_t count, int timeoutMs = 5000) const;
    // Number of streaming answers whose connection the client closed early.
    int clientClosedStreams() const { return m_clientClosed; }
    void stop();

private:
    Response dispatch(const Request& request);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::string m_host;
    int m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::map<std::string, Handler> m_routes;
    Handler m_otherwise;
    std::vector<Request> m_requests;
    bool m_stopping = false;
    std::atomic<bool> m_keepsBodies { true };
    std::atomic<int> m_clientClosed { 0 };
};

} // namespace corvane::test
