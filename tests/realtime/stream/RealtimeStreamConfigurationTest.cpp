#include "realtime/stream/RealtimeStreamConfiguration.h"

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;

namespace {

using RequestCase = RealtimeStreamConfiguration::RequestError::Case;

RealtimeStreamConfiguration workingConfiguration()
{
    return { RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000 };
}

// The error `makeRequest` throws, or nothing when it builds a request.
std::optional<RequestCase> requestErrorOf(const RealtimeStreamConfiguration& configuration, const QString& base,
    const QString& token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.e30.sig-_~"), bool loopback = false)
{
    try {
        configuration.makeRequest(QUrl(base), token, loopback);
    } catch (const RealtimeStreamConfiguration::RequestError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(RealtimeStreamConfiguration, EveryFieldIsCheckedAtBothEdgesOfItsRange)
{
    struct Case {
        const char* name;
        void (*change)(RealtimeStreamConfiguration&);
        bool valid;
    };
    const Case cases[] = {
        { "bytes 1", [](RealtimeStreamConfiguration& c) { c.maximumQueuedBytes = 1; }, false },
        { "bytes 2", [](RealtimeStreamConfiguration& c) { c.maximumQueuedBytes = 2; }, true },
        { "bytes 4194304", [](RealtimeStreamConfiguration& c) { c.maximumQueuedBytes = 4194304; }, true },
        { "bytes 4194305", [](RealtimeStreamConfiguration& c) { c.maximumQueuedBytes = 4194305; }, false },
        { "chunks 0", [](RealtimeStreamConfiguration& c) { c.maximumQueuedChunks = 0; }, false },
        { "chunks 1", [](RealtimeStreamConfiguration& c) { c.maximumQueuedChunks = 1; }, true },
        { "chunks 1024", [](RealtimeStreamConfiguration& c) { c.maximumQueuedChunks = 1024; }, true },
        { "chunks 1025", [](RealtimeStreamConfiguration& c) { c.maximumQueuedChunks = 1025; }, false },
        { "startup 0", [](RealtimeStreamConfiguration& c) { c.startupTimeoutMilliseconds = 0; }, false },
        { "startup 1", [](RealtimeStreamConfiguration& c) { c.startupTimeoutMilliseconds = 1; }, true },
        { "startup 60000", [](RealtimeStreamConfiguration& c) { c.startupTimeoutMilliseconds = 60000; }, true },
        { "startup 60001", [](RealtimeStreamConfiguration& c) { c.startupTimeoutMilliseconds = 60001; }, false },
        { "send 0", [](RealtimeStreamConfiguration& c) { c.sendTimeoutMilliseconds = 0; }, false },
        { "send 60000", [](RealtimeStreamConfiguration& c) { c.sendTimeoutMilliseconds = 60000; }, true },
        { "send 60001", [](RealtimeStreamConfiguration& c) { c.sendTimeoutMilliseconds = 60001; }, false },
        { "finish 0", [](RealtimeStreamConfiguration& c) { c.finishTimeoutMilliseconds = 0; }, false },
        { "finish 1", [](RealtimeStreamConfiguration& c) { c.finishTimeoutMilliseconds = 1; }, true },
        { "finish 120000", [](RealtimeStreamConfiguration& c) { c.finishTimeoutMilliseconds = 120000; }, true },
        { "finish 120001", [](RealtimeStreamConfiguration& c) { c.finishTimeoutMilliseconds = 120001; }, false },
    };
    for (const Case& c : cases) {
        RealtimeStreamConfiguration configuration = workingConfiguration();
        c.change(configuration);
        const auto error = requestErrorOf(configuration, QStringLiteral("https://api.example.com/v1"));
        if (c.valid)
            EXPECT_EQ(error, std::nullopt) << c.name;
        else
            EXPECT_EQ(error, RequestCase::invalidConfiguration) << c.name;
    }
}

TEST(RealtimeStreamConfiguration, TokensMustBeShortUrlSafeTextAndAreCheckedAfterTheConfiguration)
{
    const QString base = QStringLiteral("https://api.example.com");
    struct Case {
        const char* name;
        QString token;
        std::optional<RequestCase> expected;
    };
    const Case cases[] = {
        { "empty", QString(), RequestCase::invalidToken },
        { "8192 letters", QString(8192, QLatin1Char('a')), std::nullopt },
        { "8193 letters", QString(8193, QLatin1Char('a')), RequestCase::invalidToken },
        { "space", QStringLiteral("abc def"), RequestCase::invalidToken },
        { "plus", QStringLiteral("abc+def"), RequestCase::invalidToken },
        { "slash", QStringLiteral("abc/def"), RequestCase::invalidToken },
        { "padding", QStringLiteral("abc="), RequestCase::invalidToken },
        { "non-ASCII letter", QStringLiteral("abcé"), RequestCase::invalidToken },
        { "header injection", QStringLiteral("abc\r\nX-Other: 1"), RequestCase::invalidToken },
        { "JWT", QStringLiteral("eyJh.eyJz.c2ln-_~"), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(requestErrorOf(workingConfiguration(), base, c.token), c.expected) << c.name;

    RealtimeStreamConfiguration broken = workingConfiguration();
    broken.maximumQueuedChunks = 0;
    EXPECT_EQ(requestErrorOf(broken, QStringLiteral("ftp://?"), QString()), RequestCase::invalidConfiguration);
    EXPECT_EQ(requestErrorOf(workingConfiguration(), QStringLiteral("ftp://x"), QString()), RequestCase::invalidToken);
}

TEST(RealtimeStreamConfiguration, EndpointsBecomeSecureWebsocketsAndPlainOnlyToLoopbackWhenAllowed)
{
    struct Case {
        const char* name;
        const char* base;
        bool loopback;
        const char* expected; // nullptr: invalidEndpoint
    };
    const char* const query = "?encoding=pcm_s16le&sample_rate=16000&channels=1&multichannel=false&diarize=true"
                              "&delay_ms=960&turn_detection=none";
    const Case cases[] = {
        { "https", "https://api.example.com", false, "wss://api.example.com/transcription/realtime" },
        { "upper-case HTTPS", "HTTPS://api.example.com/v1", false, "wss://api.example.com/v1/transcription/realtime" },
        { "wss with port", "wss://api.example.com:8443/v1/", false,
            "wss://api.example.com:8443/v1/transcription/realtime" },
        { "two trailing slashes", "https://api.example.com/v1//", false,
            "wss://api.example.com/v1/transcription/realtime" },
        { "http loopback, not allowed", "http://127.0.0.1:8080", false, nullptr },
        { "http localhost, allowed", "http://localhost:8080/api", true,
            "ws://localhost:8080/api/transcription/realtime" },
        { "http 127.0.0.1, allowed", "http://127.0.0.1:8080", true, "ws://127.0.0.1:8080/transcription/realtime" },
        { "ws [::1], allowed", "ws://[::1]:9000", true, "ws://[::1]:9000/transcription/realtime" },
        { "http elsewhere, allowed", "http://api.example.com", true, nullptr },
        { "http lookalike host", "http://localhost.example.com", true, nullptr },
        { "query", "https://api.example.com/v1?x=1", false, nullptr },
        { "empty query", "https://api.example.com/v1?", false, nullptr },
        { "fragment", "https://api.example.com/v1#top", false, nullptr },
        { "user", "https://user@api.example.com", false, nullptr },
        { "user and password", "https://user:secret@api.example.com", false, nullptr },
        { "no host", "https:///v1", false, nullptr },
        { "no scheme", "api.example.com/v1", false, nullptr },
        { "other scheme", "ftp://api.example.com", false, nullptr },
    };
    for (const Case& c : cases) {
        try {
            const QNetworkRequest request = workingConfiguration().makeRequest(
                QUrl(QString::fromUtf8(c.base)), QStringLiteral("token"), c.loopback);
            ASSERT_NE(c.expected, nullptr) << c.name << ": " << request.url().toString().toStdString();
            EXPECT_EQ(
                request.url().toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected) + QString::fromUtf8(query))
                << c.name;
        } catch (const RealtimeStreamConfiguration::RequestError& error) {
            EXPECT_EQ(c.expected, nullptr) << c.name;
            EXPECT_EQ(error.kind(), RequestCase::invalidEndpoint) << c.name;
        }
    }
}

TEST(RealtimeStreamConfiguration, TheRequestCarriesOnlyTheBearerTokenAndAskBySpeakerSeparation)
{
    RealtimeStreamConfiguration configuration = workingConfiguration();
    configuration.diarize = false;
    const QNetworkRequest request
        = configuration.makeRequest(QUrl(QStringLiteral("https://api.example.com")), QStringLiteral("abc.def"), false);
    EXPECT_EQ(request.url().query(),
        QStringLiteral("encoding=pcm_s16le&sample_rate=16000&channels=1&multichannel=false&diarize=false"
                       "&delay_ms=480&turn_detection=none"));
    EXPECT_EQ(request.rawHeaderList(), QList<QByteArray> { "Authorization" });
    EXPECT_EQ(request.rawHeader("Authorization"), QByteArray("Bearer abc.def"));
    EXPECT_EQ(request.transferTimeout(), 60000);
    EXPECT_EQ(
        request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
}

TEST(RealtimeStreamConfiguration, PlatformsKeepTheirLogNames)
{
    EXPECT_EQ(toRaw(RealtimeStreamPlatform::macOS), QStringLiteral("macos"));
    EXPECT_EQ(toRaw(RealtimeStreamPlatform::iOS), QStringLiteral("ios"));
    EXPECT_EQ(toRaw(RealtimeStreamPlatform::linuxDesktop), QStringLiteral("linux"));
}
