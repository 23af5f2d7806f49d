/*
 * Pins the exact strings that SyncClient's static describers return for response bodies, thrown
 * errors and decoding errors, mostly as tables of input and expected text. Whole strings are
 * compared, so a change of wording or punctuation in a describer fails here. The last two tests
 * use fixtures and cover state instead: a heal streak counted per sync target, and the step that
 * turns syncing rows into failed ones.
 */
#include "core/account/AuthClientError.h"
#include "core/async/CancellationError.h"
#include "core/json/DecodingError.h"
#include "core/sync/SyncClient.h"
#include "platform/network/UrlError.h"
#include "tests/core/sync/SyncClientFixture.h"
#include "tests/core/sync/SyncStoreFixture.h"

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

TEST(SyncDiagnostics, ResponseBodies)
{
    // A two-byte character straddling the 1,024-byte probe.
    QByteArray straddling = "{\"a\":\"" + QByteArray(1017, 'x') + "\xc3\xa9\"}";
    // The opening takes 6 bytes and the run of x 1,017, so 0xC3 is byte 1,024 and 0xA9 byte 1,025.
    // The body as a whole is valid UTF-8, but a cut after 1,024 bytes splits the character, hence
    // the non_utf8 expected below. The size reported is still that of the full body.
    straddling += QByteArray(2000 - straddling.size(), ' ');
    struct Row {
        QByteArray body;
        const char* text;
    };
    // Leading spaces count towards the size but do not hide the JSON after them. The unit stays
    // "bytes" even for a single one.
    const Row rows[] = {
        { QByteArray(), "0 bytes, utf8, empty" },
        { QByteArray("   \n"), "4 bytes, utf8, whitespace" },
        { QByteArray("  {\"a\":1}"), "9 bytes, utf8, json_object" },
        { QByteArray("<!DOCTYPE html>"), "15 bytes, utf8, html_or_xml" },
        { QByteArray("[1]"), "3 bytes, utf8, json_array" },
        { QByteArray("\xff"), "1 bytes, non_utf8, binary" },
        { QByteArray("OK"), "2 bytes, utf8, text" },
        { straddling, "2000 bytes, non_utf8, json_object" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(SyncClient::describeResponseBody(row.body).text(), QString::fromLatin1(row.text));
    }
}

TEST(SyncDiagnostics, ErrorCategories)
{
    struct Row {
        // An exception_ptr lets one table hold unrelated exception types; errorCategory has to
        // find out the type from it.
        std::exception_ptr error;
        const char* category;
    };
    const auto server
        = [](int status) { return std::make_exception_ptr(AuthClientError::serverError(status, QString())); };
    const auto url = [](UrlError::Code code) { return std::make_exception_ptr(UrlError(code)); };
    // Statuses without a name of their own keep their number: 502 gives server_error_502 and 400
    // gives http_400. A URL error without a name falls back to its code, here -1011. Both kinds of
    // cancellation share one category.
    const Row rows[] = {
        { server(401), "auth_expired" },
        { server(403), "forbidden" },
        { server(404), "not_found" },
        { server(409), "conflict" },
        { server(429), "rate_limited" },
        { server(502), "server_error_502" },
        { server(400), "http_400" },
        { std::make_exception_ptr(AuthClientError(AuthClientError::Case::sessionExpired)), "AuthClientError" },
        { url(UrlError::timedOut), "timeout" },
        { url(UrlError::notConnectedToInternet), "network_offline" },
        { url(UrlError::networkConnectionLost), "connection_lost" },
        { url(UrlError::cannotConnectToHost), "server_unreachable" },
        { url(UrlError::secureConnectionFailed), "ssl_error" },
        { url(UrlError::cancelled), "cancelled" },
        { url(UrlError::badServerResponse), "url_error_-1011" },
        { std::make_exception_ptr(DecodingError::dataCorrupted({})), "decode_error" },
        { std::make_exception_ptr(CancellationError()), "cancelled" },
        { std::make_exception_ptr(std::runtime_error("x")), "runtime_error" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.category);
        EXPECT_EQ(SyncClient::errorCategory(row.error), QString::fromLatin1(row.category));
    }
}

TEST(SyncDiagnostics, DecodingErrorTexts)
{
    const QStringList path { QStringLiteral("changes"), QStringLiteral("0") };
    EXPECT_EQ(SyncClient::describeDecodingError(DecodingError::keyNotFound(QStringLiteral("title"), path)),
        QStringLiteral("Missing key 'title' at changes.0"));
    EXPECT_EQ(SyncClient::describeDecodingError(DecodingError::typeMismatch(QStringLiteral("String"), path)),
        QStringLiteral("Type mismatch: expected String at changes.0"));
    EXPECT_EQ(SyncClient::describeDecodingError(DecodingError::valueNotFound(QStringLiteral("Date"), path)),
        QStringLiteral("Value not found: Date at changes.0"));
    // With an empty path nothing follows "at", so the text ends in a space.
    EXPECT_EQ(
        SyncClient::describeDecodingError(DecodingError::dataCorrupted({})), QStringLiteral("Data corrupted at "));
    EXPECT_EQ(SyncClient::describeDecodingError(std::runtime_error("x")), QStringLiteral("Unknown decoding error"));
}

using SyncHealStreakTest = SyncClientFixture;

TEST_F(SyncHealStreakTest, PerTargetCounterInTheStandardDefaults)
{
    const auto workspace
        = SyncTarget::workspace(QUuid::fromString(QStringLiteral("0b6f3c1e-8d2a-4f5b-9c7d-1e2f3a4b5c6d")));
    EXPECT_EQ(client->healStreak(workspace), 0);
    // Raising the workspace's streak must not move the personal one, which is read below and still
    // gives 0.
    client->setHealStreak(2, workspace);
    EXPECT_EQ(client->healStreak(workspace), 2);
    EXPECT_EQ(client->healStreak(SyncTarget::personal()), 0);
    // The key embeds the target's timestamp key, with the UUID in upper case although it was
    // parsed from lower case. If the key's spelling changed, streaks already stored would no
    // longer be found.
    EXPECT_TRUE(standard.contains(QStringLiteral(
        "SyncClient.reconcileHealStreak.SyncClient.lastSyncTimestamp.workspace.0B6F3C1E-8D2A-4F5B-9C7D-1E2F3A4B5C6D")));
    client->resetHealStreak(workspace);
    EXPECT_EQ(client->healStreak(workspace), 0);
}

using SyncFailureMarkingTest = SyncStoreFixture;

TEST_F(SyncFailureMarkingTest, OnlySyncingRowsOfAnyTargetBecomeFailed)
{
    auto local = makeNote(QStringLiteral("local"), SyncStatus::local);
    // This note sits in a random workspace and the folder below in none, so marking both shows
    // that the target plays no part.
    auto syncing = makeNote(QStringLiteral("syncing"), SyncStatus::syncing, QUuid::createUuid());
    auto folder = makeFolder(QStringLiteral("f"), SyncStatus::syncing);
    SyncClient::markPendingChangesFailed(context);
    EXPECT_EQ(local->syncStatus(), SyncStatus::local);
    EXPECT_EQ(syncing->syncStatus(), SyncStatus::failed);
    EXPECT_EQ(folder->syncStatus(), SyncStatus::failed);
}

} // namespace
