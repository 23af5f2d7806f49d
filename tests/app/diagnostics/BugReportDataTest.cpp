/*
 * Checks the two JSON shapes of a BugReportData: the ingest payload, which carries its nested
 * facts as a JSON string under meta_json, and the coded form that toJson writes and fromJson reads
 * back. Three tests start from the fixed report() and change just what they need, and metaOf
 * parses the inner string again. The remaining test covers report ids and system facts, for which
 * it replaces the process-wide main Bundle and resets it at the end.
 */
#include "app/diagnostics/BugReportData.h"

#include "core/json/JsonReader.h"
#include "platform/bundle/Bundle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Leaves the screenshot, appState and user at their defaults, so tests that use it unchanged also
// show what those defaults turn into.
BugReportData report()
{
    BugReportData data;
    data.reportId = QStringLiteral("BR-20260301-093012");
    // The 450 ms are there to be dropped: the payload test expects 09:30:12Z, without a fraction.
    data.timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 12, 450), Qt::UTC);
    data.description = QStringLiteral("Export froze");
    // The memory figure is 2^34, too large for a 32-bit integer, so any narrowing on the way to
    // JSON would change it.
    data.system
        = { QStringLiteral("Debian GNU/Linux 12"), QStringLiteral("1.4"), 17179869184ull, QStringLiteral("x86_64") };
    // One entry without metadata and one with it, so both forms of a log entry get coded.
    data.recentLogs = {
        { QDateTime(QDate(2026, 3, 1), QTime(9, 29, 0), Qt::UTC), QStringLiteral("info"), QStringLiteral("sync"),
            QStringLiteral("sync done"), std::nullopt },
        { QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0), Qt::UTC), QStringLiteral("error"), QStringLiteral("audio"),
            QStringLiteral("device lost"), QMap<QString, QString> { { "device", "USB" } } },
    };
    return data;
}

// A missing or malformed meta_json gives an empty object here, not an error, so callers notice it
// through the values they look up.
QJsonObject metaOf(const QJsonObject& payload)
{
    return QJsonDocument::fromJson(payload.value("meta_json").toString().toUtf8()).object();
}

TEST(BugReportData, PayloadWithoutScreenshotOrOptionalState)
{
    const QJsonObject payload = report().ingestPayload();
    // QJsonObject returns its keys sorted, so the expected list must be sorted too. Comparing the
    // whole list also proves that screenshot_base64 is left out when there is no screenshot.
    EXPECT_EQ(payload.keys(), (QStringList { "_time", "description", "meta_json", "report_id" }));
    EXPECT_EQ(payload.value("_time").toString(), "2026-03-01T09:30:12Z");
    EXPECT_EQ(payload.value("report_id").toString(), "BR-20260301-093012");
    ASSERT_TRUE(payload.value("meta_json").isString());

    const QJsonObject meta = metaOf(payload);
    const QJsonObject state = meta.value("app_state").toObject();
    // Unset optionals must appear as explicit nulls. A missing key would read as undefined, for
    // which isNull() is false, so the check for presence comes first and names the key.
    for (const char* key : { "current_note_id", "current_note_title", "last_error" }) {
        ASSERT_TRUE(state.contains(key)) << key;
        EXPECT_TRUE(state.value(key).isNull()) << key;
    }
    EXPECT_EQ(state.value("is_recording"), false);
    EXPECT_EQ(state.value("active_transcriptions"), 0);

    const QJsonObject system = meta.value("system").toObject();
    // Memory must be a JSON number and not a string; a double holds 2^34 exactly.
    ASSERT_TRUE(system.value("memory").isDouble());
    EXPECT_EQ(system.value("memory").toDouble(), 17179869184.0);
    EXPECT_EQ(system.value("app_version"), "1.4");

    const QJsonArray logs = meta.value("recent_logs").toArray();
    ASSERT_EQ(logs.size(), 2);
    // Log metadata follows another rule than app_state: when unset, the key is left out and not
    // written as null.
    EXPECT_FALSE(logs[0].toObject().contains("metadata"));
    EXPECT_EQ(logs[0].toObject().value("timestamp"), "2026-03-01T09:29:00Z");
    EXPECT_EQ(logs[1].toObject().value("metadata").toObject().value("device"), "USB");
    EXPECT_EQ(meta.value("user").toObject().value("id"), "anonymous");
}

TEST(BugReportData, PayloadWithScreenshotStateAndNoLogs)
{
    BugReportData data = report();
    data.recentLogs.clear();
    // The length 9 counts four escaped bytes and the five characters of " jpeg". The leading bytes
    // are not valid UTF-8, which is why the payload carries base64.
    data.screenshot = QByteArray("\xff\xd8\xff\xe0 jpeg", 9);
    data.appState = { QStringLiteral("7C0F2B9E-0000-4000-8000-000000000001"), QStringLiteral("Standup"), true, 2,
        QStringLiteral("disk full") };
    const QJsonObject payload = data.ingestPayload();
    EXPECT_EQ(payload.value("screenshot_base64").toString(), QString::fromLatin1(data.screenshot->toBase64()));
    const QJsonObject meta = metaOf(payload);
    EXPECT_EQ(meta.value("recent_logs").toArray().size(), 0);
    EXPECT_EQ(meta.value("app_state").toObject().value("current_note_title"), "Standup");
    EXPECT_EQ(meta.value("app_state").toObject().value("active_transcriptions"), 2);
}

TEST(BugReportData, ReportIdsAndSystemFacts)
{
    const QDateTime a(QDate(2026, 3, 1), QTime(9, 30, 12, 10), Qt::LocalTime);
    // 10 ms plus 900 ms stays within second 12, so both times give the same id: ids are only
    // distinct from one second to the next.
    const QDateTime b = a.addMSecs(900);
    EXPECT_EQ(BugReportData::makeReportId(a), "BR-20260301-093012");
    EXPECT_EQ(BugReportData::makeReportId(a), BugReportData::makeReportId(b));
    EXPECT_TRUE(QRegularExpression("^BR-\\d{8}-\\d{6}$").match(BugReportData::makeReportId()).hasMatch());

    // This bundle has an identifier but no short version string, the case in which appVersion
    // falls back to "unknown".
    Bundle::setMainForTesting(Bundle(QString(), QVariantMap { { "CFBundleIdentifier", "io.test" } }));
    BugReportData::SystemInfo info = BugReportData::SystemInfo::current();
    EXPECT_EQ(info.appVersion, "unknown");
    EXPECT_EQ(info.architecture, QSysInfo::currentCpuArchitecture());
    EXPECT_GT(info.memory, 0u);
    EXPECT_FALSE(info.os.isEmpty());
    Bundle::setMainForTesting(Bundle(
        QString(), QVariantMap { { "CFBundleIdentifier", "io.test" }, { "CFBundleShortVersionString", "2.1" } }));
    EXPECT_EQ(BugReportData::SystemInfo::current().appVersion, "2.1");
    Bundle::setMainForTesting(std::nullopt);
}

TEST(BugReportData, OwnCodedFormRoundTrips)
{
    BugReportData data = report();
    data.screenshot = QByteArray("img");
    data.appState.lastError = QStringLiteral("oops");
    const QJsonObject coded = data.toJson();
    // Unlike the ingest payload, the coded form omits an unset optional, and reading it back must
    // give nullopt again.
    EXPECT_FALSE(coded.value("appState").toObject().contains("currentNoteId"));
    const BugReportData back = BugReportData::fromJson(JsonReader(coded));
    EXPECT_EQ(back.reportId, data.reportId);
    EXPECT_EQ(back.screenshot, data.screenshot);
    EXPECT_EQ(back.system.memory, data.system.memory);
    EXPECT_EQ(back.appState.lastError, QStringLiteral("oops"));
    EXPECT_EQ(back.appState.currentNoteId, std::nullopt);
    ASSERT_EQ(back.recentLogs.size(), 2);
    EXPECT_EQ(back.recentLogs[1].metadata, data.recentLogs[1].metadata);
    EXPECT_EQ(back.recentLogs[0].metadata, std::nullopt);

    QJsonObject broken = coded;
    // The user object is required: without it decoding throws and does not fall back to an
    // anonymous user.
    broken.remove("user");
    EXPECT_THROW(BugReportData::fromJson(JsonReader(broken)), DecodingError);
}

} // namespace
} // namespace corvane
