#include "app/update/UpdateDiagnostics.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Record = QMap<QString, QString>;

const QString kFeed = QStringLiteral("https://api.example.com/updates/appcast.xml");

UpdateError errorWith(const QString& description, const QString& domain = QStringLiteral("Other"), qint64 code = 7)
{
    UpdateError e;
    e.domain = domain;
    e.code = code;
    e.localizedDescription = description;
    return e;
}

// `depth` errors, each wrapping the next; the top one is returned.
UpdateError chainOf(int depth)
{
    std::shared_ptr<UpdateError> below;
    for (int i = depth - 1; i >= 1; --i) {
        auto e = std::make_shared<UpdateError>(
            errorWith(QStringLiteral("level %1").arg(i), QStringLiteral("D%1").arg(i), i));
        e->underlying = below;
        below = e;
    }
    UpdateError top = errorWith(QStringLiteral("top"));
    top.underlying = below;
    return top;
}

Record diagnose(const UpdateError& error, std::optional<UpdateErrorContext> context = std::nullopt)
{
    return updateErrorDiagnostics(error, QStringLiteral("test_reason"), kFeed, context);
}

TEST(UpdateURLSanitizing, KeepsSchemeHostPortAndPathOnly)
{
    const struct {
        const char* input;
        std::optional<QString> expected;
    } cases[] = {
        { "https://user:secret@cdn.example.com:8443/builds/Corvane.tar.gz?token=abc#frag",
            QStringLiteral("https://cdn.example.com:8443/builds/Corvane.tar.gz") },
        { "HTTP://Example.COM/a", QStringLiteral("http://example.com/a") },
        { "https://api.example.com/updates/appcast.xml", kFeed },
        { "http:///x", std::nullopt },
        { "ftp://example.com/file", std::nullopt },
        { "example.com/path", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizedUpdateURL(QString::fromUtf8(c.input)), c.expected) << c.input;

    const QString longPath = QStringLiteral("https://example.com/") + QString(3000, u'a');
    EXPECT_EQ(sanitizedUpdateURL(longPath)->size(), 1000);
}

TEST(UpdateURLSanitizing, RedactsAddressesInsideFreeText)
{
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        { "Failed at https://bob:pw@host.example/p?sig=123#x now", "Failed at https://host.example/p now" },
        { "Bad address http:///x here", "Bad address [invalid URL] here" },
        { "Mirror ftp://files.example/x stays", "Mirror ftp://files.example/x stays" },
        { "<https://a.example/1?q=1> and 'http://b.example/2#f'", "<https://a.example/1> and 'http://b.example/2'" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactingUpdateURLs(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;

    EXPECT_LE(redactingUpdateURLs(QString(5000, u'x')).size(), 1000);
}

TEST(UpdateIntegerText, AcceptsOnlyWholeIntegers)
{
    const struct {
        QVariant value;
        std::optional<QString> expected;
    } cases[] = {
        { QVariant(QStringLiteral("+12")), QStringLiteral("12") },
        { QVariant(QStringLiteral("-0042")), QStringLiteral("-42") },
        { QVariant(QStringLiteral("1.5")), std::nullopt },
        { QVariant(QStringLiteral(" 12")), std::nullopt },
        { QVariant(QStringLiteral("99999999999999999999")), std::nullopt },
        { QVariant(QStringLiteral("")), std::nullopt },
        { QVariant(-9806), QStringLiteral("-9806") },
        { QVariant(3.0), QStringLiteral("3") },
        { QVariant(1.5), std::nullopt },
        { QVariant(1e300), std::nullopt },
        { QVariant(), std::nullopt },
        { QVariant(QUrl(QStringLiteral("https://x.example"))), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(integerText(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(UpdateErrorDiagnostics, DescribesTheErrorAndItsContext)
{
    UpdateError error = errorWith(QStringLiteral("Download from https://u:p@cdn.example/f.zip?t=1 failed"),
        UpdateError::updateDomain, UpdateError::appcastFetchFailed);
    error.localizedFailureReason = QStringLiteral("See https://status.example/x?y=1");
    error.localizedRecoverySuggestion = QString();
    UpdateErrorContext context;
    context.phase = QStringLiteral("archive");
    context.feedURL = QStringLiteral("https://api.example.com/updates/beta-appcast.xml");
    context.requestURL = QUrl(QStringLiteral("https://cdn.example/f.zip?token=secret"));
    context.requestSource = QStringLiteral("archive_request");

    const Record r = diagnose(error, context);
    EXPECT_EQ(r.value("error_reason"), "test_reason");
    EXPECT_EQ(r.value("error_message"), "Download from https://cdn.example/f.zip failed");
    EXPECT_EQ(r.value("error_type"), UpdateError::updateDomain);
    EXPECT_EQ(r.value("code"), "2001");
    EXPECT_EQ(r.value("feed_url"), "https://api.example.com/updates/beta-appcast.xml");
    EXPECT_EQ(r.value("update_phase"), "archive");
    EXPECT_EQ(r.value("requested_url"), "https://cdn.example/f.zip");
    EXPECT_EQ(r.value("requested_url_source"), "archive_request");
    EXPECT_EQ(r.value("failure_reason"), "See https://status.example/x");
    EXPECT_FALSE(r.contains("recovery_suggestion"));
    EXPECT_EQ(r.value("failing_url_source"), "not_provided_by_error");

    // Without a context: the fallback feed, phase unknown, no request.
    const Record bare = diagnose(errorWith(QStringLiteral("x")));
    EXPECT_EQ(bare.value("feed_url"), kFeed);
    EXPECT_EQ(bare.value("update_phase"), "unknown");
    EXPECT_FALSE(bare.contains("requested_url"));
    EXPECT_FALSE(bare.contains("failure_reason"));

    UpdateErrorContext badFeed;
    badFeed.feedURL = QStringLiteral("file:///etc/passwd");
    EXPECT_EQ(diagnose(errorWith(QStringLiteral("x")), badFeed).value("feed_url"), "invalid_or_unsupported");
}

TEST(UpdateErrorDiagnostics, WalksTheChainWithinItsLimits)
{
    const struct {
        int depth;
        const char* reported;
        const char* truncated;
    } cases[] = { { 1, "1", "false" }, { 4, "4", "false" }, { 8, "8", "false" }, { 10, "8", "true" } };
    for (const auto& c : cases) {
        const Record r = diagnose(chainOf(c.depth));
        EXPECT_EQ(r.value("error_chain_depth"), c.reported) << c.depth;
        EXPECT_EQ(r.value("error_chain_truncated"), c.truncated) << c.depth;
        const int listed = std::min(c.depth - 1, 4);
        for (int i = 1; i <= 4; ++i) {
            EXPECT_EQ(r.contains(QStringLiteral("underlying_%1_type").arg(i)), i <= listed) << c.depth << " " << i;
            EXPECT_EQ(r.contains(QStringLiteral("underlying_%1_message").arg(i)), i <= listed);
        }
    }
    const Record four = diagnose(chainOf(4));
    EXPECT_EQ(four.value("underlying_1_type"), "D1");
    EXPECT_EQ(four.value("underlying_3_code"), "3");
    EXPECT_EQ(four.value("underlying_2_message"), "level 2");

    auto loop = std::make_shared<UpdateError>(errorWith(QStringLiteral("self")));
    loop->underlying = loop;
    const Record self = diagnose(*loop);
    loop->underlying.reset();
    EXPECT_EQ(self.value("error_chain_depth"), "1");
    EXPECT_EQ(self.value("error_chain_truncated"), "true");
}

TEST(UpdateErrorDiagnostics, StreamCodesFromTheTopmostErrorThatHasThem)
{
    auto below = std::make_shared<UpdateError>(errorWith(QStringLiteral("below"), UpdateError::urlDomain, -1200));
    below->userInfo.insert(UpdateError::streamErrorCodeKey, -9806);
    below->userInfo.insert(UpdateError::streamErrorDomainKey, QStringLiteral("+3"));
    below->userInfo.insert(UpdateError::sslErrorCodeKey, QStringLiteral("1.5"));
    below->userInfo.insert(UpdateError::sslClientCertificateStateKey, 2.5);
    auto status = std::make_shared<UpdateError>(errorWith(QStringLiteral("os"), UpdateError::osStatusDomain, -50));
    below->underlying = status;
    UpdateError top = errorWith(QStringLiteral("top"));
    top.userInfo.insert(UpdateError::streamErrorCodeKey, QStringLiteral("-9813"));
    top.underlying = below;

    const Record r = diagnose(top);
    EXPECT_EQ(r.value("cfstream_error_code"), "-9813");
    EXPECT_EQ(r.value("cfstream_error_domain"), "3");
    EXPECT_FALSE(r.contains("ssl_error_code"));
    EXPECT_FALSE(r.contains("ssl_client_certificate_state"));
    EXPECT_EQ(r.value("osstatus_error_code"), "-50");
    EXPECT_EQ(r.value("url_error_code"), "-1200");
    EXPECT_EQ(r.value("url_error_domain"), UpdateError::urlDomain);
}

TEST(UpdateErrorDiagnostics, FailingURLFromTheDeepestErrorThatNamesOne)
{
    const struct {
        QVariant value;
        bool asString;
        const char* parseable;
        const char* failing;
        const char* badEscape;
        const char* control;
    } cases[] = {
        { QVariant(QUrl(QStringLiteral("https://cdn.example/a.zip?sig=1"))), false, "true", "https://cdn.example/a.zip",
            "false", "false" },
        { QVariant(QStringLiteral("https://cdn.example/a%zz")), true, "false", nullptr, "true", "false" },
        { QVariant(QStringLiteral("https://cdn.example/a\u0007b")), true, "false", nullptr, "false", "true" },
        { QVariant(42), false, "false", nullptr, nullptr, nullptr },
    };
    for (const auto& c : cases) {
        auto deepest = std::make_shared<UpdateError>(errorWith(QStringLiteral("deep")));
        deepest->userInfo.insert(c.asString ? UpdateError::failingURLStringKey : UpdateError::failingURLKey, c.value);
        auto middle = std::make_shared<UpdateError>(errorWith(QStringLiteral("middle")));
        middle->userInfo.insert(UpdateError::failingURLKey, QUrl(QStringLiteral("https://other.example/")));
        middle->underlying = deepest;
        UpdateError top = errorWith(QStringLiteral("top"));
        top.underlying = middle;

        const Record r = diagnose(top);
        const std::string label = c.value.toString().toStdString();
        EXPECT_EQ(r.value("failing_url_source"), "underlying_error") << label;
        EXPECT_EQ(r.value("failing_url_error_depth"), "2") << label;
        EXPECT_EQ(r.value("failing_url_parseable"), c.parseable) << label;
        EXPECT_EQ(r.value("failing_url"), c.failing ? QString::fromUtf8(c.failing) : QString()) << label;
        EXPECT_EQ(r.value("download_url"), r.value("failing_url")) << label;
        EXPECT_EQ(r.value("failing_url_has_invalid_escape"), c.badEscape ? QString::fromUtf8(c.badEscape) : QString())
            << label;
        EXPECT_EQ(r.value("failing_url_has_control_characters"), c.control ? QString::fromUtf8(c.control) : QString())
            << label;
    }
}

TEST(UpdateErrorContextTest, FeedSnapshotOnlyBeforeTheAppcastLoaded)
{
    UpdateErrorContext context;
    context.recordFeedSnapshot(kFeed);
    EXPECT_EQ(context.feedURL, kFeed);
    EXPECT_EQ(context.requestURL, QUrl(kFeed));
    EXPECT_EQ(context.requestSource, QStringLiteral("feed_snapshot"));

    context.phase = QStringLiteral("archive");
    context.recordFeedSnapshot(QStringLiteral("https://other.example/feed.xml"));
    EXPECT_EQ(context.feedURL, kFeed);
}

} // namespace
} // namespace corvane
