/*
 * Checks how the edge worker's client builds requests, reads answers and sorts failures into error
 * cases. The fixture makes services whose token, network monitor and transport the test controls;
 * requests go to a local fake server unless a test passes a transport of its own. A test scripts
 * an answer for a path, runs the call to its end, then looks at the result, the recorded requests
 * and any upload copies left behind. The services of one test share the server and the token, so
 * request counts cover them together. The multipart body and the error mapping are static
 * functions and are tested without the fixture.
 */
#include "app/dictation/EdgeEnhancementService.h"

#include "core/async/CancellationError.h"
#include "core/json/DecodingError.h"
#include "core/net/NetworkMonitor.h"
#include "platform/network/UrlError.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Edge = EdgeEnhancementService;
using Case = Edge::EdgeError::Case;
using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Starting it does nothing, so the service hears of the network only when a test calls report.
// Each report carries the same value, so the cool-down test depends on how many there were, not on
// a change between them.
class FakeNetworkMonitor final : public NetworkMonitor {
public:
    void start() override { }
    void report() { Q_EMIT pathChanged(true); }
};

// Runs a task that is expected to fail and gives the case of its EdgeError. Rethrowing is the way
// to get the type back from an exception_ptr; an exception of another type comes out as nullopt,
// which compares unequal to every case.
template <typename T> std::optional<Case> edgeCase(QCoro::Task<T> task)
{
    const std::exception_ptr error = test::failureOf(std::move(task));
    try {
        std::rethrow_exception(error);
    } catch (const Edge::EdgeError& e) {
        return e.errorCase();
    } catch (...) {
        return std::nullopt;
    }
}

// Turns a warm-up promise into a task, the form runTask takes. The promise is taken by value, so
// the coroutine keeps its own copy while it waits.
QCoro::Task<Edge::WarmupOutcome> outcomeOf(Promise<Edge::WarmupOutcome> warmup)
{
    const Edge::WarmupOutcome outcome = co_await warmup;
    co_return outcome;
}

// Points TMPDIR at a folder of the test's own, so the upload copies found there can only come from
// this test. The variable belongs to the whole process and is put back in the destructor.
class EdgeServiceTest : public ::testing::Test {
protected:
    // The old value is read before the body overwrites it. The two temporary folders are members
    // and already exist by then, so they are created under the old TMPDIR and not inside each
    // other.
    EdgeServiceTest()
        : m_savedTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", temp.path().toUtf8());
    }
    ~EdgeServiceTest() override
    {
        // qgetenv gives an empty array for an unset variable, so an empty saved value is restored
        // by unsetting it.
        if (m_savedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmp);
    }

    // Without arguments the service talks to the fake server over a real connection. A base
    // address replaces only the target, and a transport replaces the sending itself.
    std::unique_ptr<Edge> makeService(std::optional<QString> base = std::nullopt, Edge::Transport transport = {})
    {
        Edge::Options options;
        options.workerBaseURL = base.value_or(server.baseUrl().toString());
        // A network of the test's own, closed before the server stops, so no
        // kept-alive connection holds the server's shutdown.
        options.transport
            = transport ? std::move(transport) : [this](HttpRequest request, CancellationToken cancellation) {
                  return sendHttp(network, std::move(request), Clock::system(), cancellation);
              };
        // The token is read through the fixture on every request for it, so a test can change or
        // clear it after the service is built. An empty optional stands for nobody being signed
        // in.
        options.accessToken = [this] { return token; };
        auto owned = std::make_unique<FakeNetworkMonitor>();
        // The plain pointer is taken before the ownership moves into the options. It refers to the
        // monitor of the service made last and is valid only as long as that monitor lives.
        monitor = owned.get();
        options.networkMonitor = std::move(owned);
        return std::make_unique<Edge>(std::move(options));
    }

    // The file is written on the first call and reused by later ones. It lies in a different
    // folder from the upload copies, so it never appears in uploadCopies, and its base name is
    // what the upload's file name is checked against.
    QString recording()
    {
        const QString path = files.filePath(QStringLiteral("dictation_1700000000.wav"));
        if (!QFile::exists(path))
            test::writeToneWav(path, 44100, 2, 1.0, 440);
        return path;
    }
    // Finds copies by their name prefix, which has to match the one the service uses; otherwise
    // the list stays empty whatever is left in the folder.
    QStringList uploadCopies() const
    {
        return QDir(temp.path()).entryList({ QStringLiteral("corvane_upload_*") }, QDir::Files);
    }

    FakeHttpServer server;
    QNetworkAccessManager network;
    QTemporaryDir temp;
    QTemporaryDir files;
    std::optional<QString> token = QStringLiteral("jwt-token");
    FakeNetworkMonitor* monitor = nullptr;

private:
    QByteArray m_savedTmp;
};

// The raw text has a space at each end, to show that the client hands it on untrimmed.
const QByteArray dictateAnswer = R"({"rawText":" raw words ","enhancedText":"Raw words.","model":"m1",)"
                                 R"("edge":"FRA","whisperMs":120,"llmMs":80})";

TEST_F(EdgeServiceTest, DictateSendsTheFormAndRemovesTheUploadCopy)
{
    server.on("POST", "/dictate", [](const auto&) { return Response::json(200, dictateAnswer); });
    auto service = makeService();
    // The language is given but empty, which still makes a part of the form. The second call below
    // passes nullopt instead and the part is missing.
    const auto result = test::runTask(service->dictate(recording(), QStringLiteral("ctx"), QStringLiteral("Mail"),
        QStringLiteral("OP-1"), QString(), QStringLiteral("Kubernetes, K8s"), 5.0));
    EXPECT_EQ(result.rawText, " raw words ");
    EXPECT_EQ(result.edge, QStringLiteral("FRA"));
    EXPECT_EQ(result.whisperMs, 120);

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("Authorization"), "Bearer jwt-token");
    EXPECT_EQ(request.header("X-Dictation-Operation-ID"), "OP-1");
    // Only the shape of the boundary can be compared here: upper-case hexadecimal groups of 8, 4,
    // 4, 4 and 12 digits, the layout of a UUID. The golden test passes a fixed one.
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral(
            "^multipart/form-data; boundary=Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QString::fromStdString(request.header("Content-Type")))
                    .hasMatch())
        << request.header("Content-Type");
    std::vector<std::string> names;
    for (const auto& part : request.parts)
        names.push_back(part.name);
    // The fake lists parts by name; their order on the wire is the golden's.
    EXPECT_EQ(names,
        (std::vector<std::string> { "file", "language", "recognitionPrompt", "screenAppName", "screenContext" }));
    const auto* file = request.part("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->contentType, "audio/m4a");
    EXPECT_EQ(file->filename, "dictation_1700000000.m4a") << "the re-encoded copy is named after the recording";
    // An MPEG-4 file starts with a four-byte box size followed by the type "ftyp". Finding it at
    // offset 4 shows that the audio was really converted and the WAV not merely renamed.
    EXPECT_EQ(file->content.mid(4, 4), "ftyp");
    EXPECT_EQ(request.part("language")->content, "") << "an empty language is still sent";
    EXPECT_EQ(request.part("recognitionPrompt")->content, "Kubernetes, K8s");

    EXPECT_TRUE(uploadCopies().isEmpty());
    EXPECT_TRUE(QFile::exists(recording()));

    // A failure removes the copy too.
    server.on("POST", "/dictate", [](const auto&) { return Response::json(500, R"({"error":"boom"})"); });
    EXPECT_EQ(edgeCase(service->dictate(
                  recording(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
        Case::httpError);
    EXPECT_TRUE(uploadCopies().isEmpty());
    EXPECT_TRUE(QFile::exists(recording()));
    const auto second = server.requests().back();
    EXPECT_EQ(second.header("X-Dictation-Operation-ID"), "");
    EXPECT_EQ(second.parts.size(), 1u) << "no language, prompt or context given";
}

TEST(EdgeDictationBodyTest, Golden)
{
    // Boundary and audio bytes are arguments, so the whole body is predictable and can be compared
    // byte by byte, including the order of the parts. The missing prompt leaves no trace, while
    // the empty language gives a part whose content is zero bytes long.
    const QByteArray body = Edge::dictationBody("Boundary-ABC", QStringLiteral("a.m4a"), "AUDIO", QString(),
        std::nullopt, QStringLiteral("seen"), QStringLiteral("Notes"));
    EXPECT_EQ(body,
        "--Boundary-ABC\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.m4a\"\r\n"
        "Content-Type: audio/m4a\r\n\r\nAUDIO\r\n"
        "--Boundary-ABC\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n\r\n"
        "--Boundary-ABC\r\nContent-Disposition: form-data; name=\"screenContext\"\r\n\r\nseen\r\n"
        "--Boundary-ABC\r\nContent-Disposition: form-data; name=\"screenAppName\"\r\n\r\nNotes\r\n"
        "--Boundary-ABC--\r\n");
    // An empty context counts as none, unlike an empty language, and the application name given
    // with it is dropped.
    const QByteArray noContext = Edge::dictationBody(
        "B", QStringLiteral("a.m4a"), "A", std::nullopt, std::nullopt, QString(), QStringLiteral("Notes"));
    EXPECT_FALSE(noContext.contains("screenAppName")) << "the application name travels only with a context";
}

TEST_F(EdgeServiceTest, EnhanceDecodesLenientlyAndRefusesAnEmptyText)
{
    // Each row holds the answer, the expected failure and the expected policy version. A version
    // sent as the string "3" reads as absent while the number 4 is kept, and a fallback of 7 is
    // ignored too. A text of one space is accepted; only the empty string is refused.
    const std::tuple<QByteArray, std::optional<Case>, std::optional<qint64>> cases[] = {
        { R"({"enhancedText":"Fine.","model":"m","dictationPolicyVersion":"3"})", std::nullopt, std::nullopt },
        { R"({"enhancedText":"Fine.","model":"m","dictationPolicyVersion":4,"enhancementFallback":7})", std::nullopt,
            4 },
        { R"({"enhancedText":" ","model":"m"})", std::nullopt, std::nullopt },
        { R"({"enhancedText":"","model":"m"})", Case::noEnhancedText, std::nullopt },
    };
    auto service = makeService();
    for (const auto& [answer, failure, version] : cases) {
        // The handler gets its own copy of the answer, because it stays registered after this turn
        // of the loop is over.
        server.on("POST", "/enhance", [answer = answer](const auto&) { return Response::json(200, answer); });
        auto task = service->enhance(QStringLiteral("text"), QString(), QStringLiteral("App"), std::nullopt);
        if (failure) {
            EXPECT_EQ(edgeCase(std::move(task)), failure) << answer.constData();
            continue;
        }
        const auto result = test::runTask(std::move(task));
        EXPECT_EQ(result.dictationPolicyVersion, version) << answer.constData();
        EXPECT_EQ(result.enhancementFallback, std::nullopt);
    }
    // Every turn of the loop sends the same arguments, so the last request stands for them all.
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().back().body).object();
    EXPECT_EQ(sent.keys(), QStringList { "text" }) << "an empty context sends neither context nor application";

    // The dictation answer is read more strictly: a numeric enhancementFallback, which enhance
    // passes over, makes the whole answer fail here.
    server.on("POST", "/dictate", [](const auto&) {
        return Response::json(200,
            R"({"rawText":"a","enhancedText":"b","model":"m","whisperMs":1,"llmMs":2,)"
            R"("enhancementFallback":5})");
    });
    const auto error = test::failureOf(service->dictate(
        recording(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // The exception is rethrown directly because edgeCase can only name an EdgeError.
    EXPECT_THROW(std::rethrow_exception(error), DecodingError);
}

TEST(EdgeErrorTest, ErrorBodies)
{
    struct Row {
        int status;
        const char* body;
        Case expected;
        bool retryable;
        QString description;
    };
    // An errorClass in the body makes a provider failure, described by the upstream status and not
    // by the worker's own 503. A missing upstream status reads as 0 and a missing retryable as
    // false. The bad_request row with upstream 400 is not retryable although its body says so.
    // Without an errorClass the result is a plain HTTP error, and a body that is not JSON gives
    // "Unknown error".
    const Row rows[] = {
        { 503, R"({"error":"x","errorClass":"overloaded","upstreamStatus":504,"retryable":true})",
            Case::providerFailure, true, "Edge provider error: overloaded (504)" },
        { 503, R"({"error":"x","errorClass":"bad_request","upstreamStatus":400,"retryable":true})",
            Case::providerFailure, false, "Edge provider error: bad_request (400)" },
        { 503, R"({"error":"x","errorClass":"overloaded","retryable":true})", Case::providerFailure, true,
            "Edge provider error: overloaded (0)" },
        { 503, R"({"error":"x","errorClass":"overloaded","upstreamStatus":504})", Case::providerFailure, false,
            "Edge provider error: overloaded (504)" },
        { 503, R"({"error":"x","errorClass":"overloaded","upstreamStatus":504,"retryable":false})",
            Case::providerFailure, false, "Edge provider error: overloaded (504)" },
        { 401, R"({"error":"token expired"})", Case::httpError, false, "Edge Worker error 401: token expired" },
        { 502, "<html>bad gateway</html>", Case::httpError, false, "Edge Worker error 502: Unknown error" },
    };
    for (const Row& row : rows) {
        const auto error = Edge::errorFromResponse(row.status, row.body);
        EXPECT_EQ(error.errorCase(), row.expected) << row.body;
        EXPECT_EQ(error.retryable(), row.retryable) << row.body;
        EXPECT_EQ(error.description(), row.description);
    }
}

// Builds a chain of depth + 1 errors with the host failure innermost: depth 2 gives unknown,
// unknown, cannotFindHost. Each level rethrows the inner chain and wraps it inside the handler,
// since throw_with_nested attaches the exception being handled at that moment.
std::exception_ptr nestedHostFailure(int depth)
{
    try {
        if (depth == 0)
            throw UrlError(UrlError::cannotFindHost);
        try {
            std::rethrow_exception(nestedHostFailure(depth - 1));
        } catch (...) {
            std::throw_with_nested(UrlError(UrlError::unknown));
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST_F(EdgeServiceTest, HostFailuresCoolTheRouteDown)
{
    EXPECT_TRUE(Edge::isHostResolutionFailure(nestedHostFailure(0)));
    EXPECT_TRUE(Edge::isHostResolutionFailure(nestedHostFailure(2)));
    // Depth 3 makes four errors, so the host failure is the last one still looked at; depth 4
    // pushes it to fifth place.
    EXPECT_TRUE(Edge::isHostResolutionFailure(nestedHostFailure(3)));
    EXPECT_FALSE(Edge::isHostResolutionFailure(nestedHostFailure(4))) << "only four errors are looked at";
    // The search also goes through the cause held by an EdgeError, not just through nested
    // exceptions.
    EXPECT_TRUE(Edge::isHostResolutionFailure(std::make_exception_ptr(
        Edge::EdgeError::networkError(std::make_exception_ptr(UrlError(UrlError::dnsLookupFailed))))));
    EXPECT_FALSE(Edge::isHostResolutionFailure(std::make_exception_ptr(UrlError(UrlError::timedOut))));

    int sent = 0;
    auto service = makeService(std::nullopt, [&sent](HttpRequest, CancellationToken) -> QCoro::Task<HttpResponse> {
        ++sent;
        std::rethrow_exception(nestedHostFailure(2));
        // Never reached, but the co_return makes the lambda a coroutine. The exception is thereby
        // stored in the task and surfaces when it is awaited, as with a real transport, instead of
        // leaving the call itself.
        co_return HttpResponse {};
    });
    EXPECT_EQ(
        edgeCase(service->enhance(QStringLiteral("t"), std::nullopt, std::nullopt, std::nullopt)), Case::networkError);
    // The first failure closed the route, so this call ends with a different case, before the
    // transport is reached. The warm-up below is turned away as well, but with an outcome and not
    // an exception.
    EXPECT_EQ(edgeCase(service->enhance(QStringLiteral("t"), std::nullopt, std::nullopt, std::nullopt)),
        Case::temporarilyUnavailable);
    EXPECT_EQ(test::runTask(outcomeOf(service->warmUpIfNeeded())), Edge::WarmupOutcome::skipped);
    EXPECT_EQ(sent, 1) << "nothing is sent while the route cools down";

    // The first path report only says where we are; the second opens the route.
    monitor->report();
    EXPECT_FALSE(service->availability().isOpen());
    monitor->report();
    EXPECT_TRUE(service->availability().isOpen());
}

TEST_F(EdgeServiceTest, NoTokenOrAnInsecureAddressSendsNothing)
{
    // The server would answer this request successfully, so a failure below cannot be blamed on
    // the answer.
    server.on(
        "POST", "/enhance", [](const auto&) { return Response::json(200, R"({"enhancedText":"x","model":"m"})"); });
    token.reset();
    auto service = makeService();
    EXPECT_EQ(edgeCase(service->enhance(QStringLiteral("t"), std::nullopt, std::nullopt, std::nullopt)),
        Case::notAuthenticated);
    // With a token present again, the refusals that follow can only come from the address.
    token = QStringLiteral("secret");
    auto insecure = makeService(QStringLiteral("http://edge.example.com"));
    EXPECT_EQ(
        edgeCase(insecure->enhance(QStringLiteral("t"), std::nullopt, std::nullopt, std::nullopt)), Case::networkError);
    EXPECT_EQ(edgeCase(insecure->dictate(
                  recording(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
        Case::networkError);
    auto invalid = makeService(QStringLiteral("not a url"));
    EXPECT_EQ(
        edgeCase(invalid->enhance(QStringLiteral("t"), std::nullopt, std::nullopt, std::nullopt)), Case::networkError);
    EXPECT_EQ(server.requestCount(), 0u);
    // The refused dictation leaves no upload copy either.
    EXPECT_TRUE(uploadCopies().isEmpty());
}

TEST_F(EdgeServiceTest, WarmUpOutcomes)
{
    using W = Edge::WarmupOutcome;
    // Ready takes all three: status "warm", groqTls true and a duration that is not negative, so 0
    // passes and -1 does not. Missing fields and an HTTP error give unavailable, not an exception.
    const std::pair<Response, W> cases[] = {
        { Response::json(200, R"({"status":"warm","edge":"AMS","groqTls":true,"duration":0})"), W::ready },
        { Response::json(200, R"({"status":"warm","groqTls":false,"duration":40})"), W::unavailable },
        { Response::json(200, R"({"status":"warm","groqTls":true,"duration":-1})"), W::unavailable },
        { Response::json(200, R"({"status":"cold","groqTls":true,"duration":3})"), W::unavailable },
        { Response::json(200, R"({"status":"warm"})"), W::unavailable },
        { Response::json(503, R"({"error":"down"})"), W::unavailable },
    };
    token.reset(); // the warm-up carries no token
    auto service = makeService();
    for (const auto& [answer, outcome] : cases) {
        server.on("GET", "/warmup", [answer = answer](const auto&) { return answer; });
        // Both calls are made before either is waited for, so the second finds the first still
        // under way.
        const Promise<W> first = service->warmUpIfNeeded();
        const Promise<W> second = service->warmUpIfNeeded();
        EXPECT_EQ(test::runTask(outcomeOf(first)), outcome) << answer.body.constData();
        EXPECT_EQ(test::runTask(outcomeOf(second)), outcome);
    }
    // Six rows with two calls each make twelve calls but six requests. The ready outcome of the
    // first row is not kept either, as the second row asks the server again.
    EXPECT_EQ(server.requestCount(), std::size(cases)) << "concurrent calls share one warm-up; a later one starts anew";
    EXPECT_EQ(server.requests().front().header("Authorization"), "");
}

} // namespace
} // namespace corvane
