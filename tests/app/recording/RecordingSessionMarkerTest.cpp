#include "app/recording/RecordingSessionMarker.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class SessionMarkers : public ::testing::Test {
protected:
    static RecordingSessionMarker marker(const QString& id, std::optional<QUuid> note = std::nullopt)
    {
        // 2001-01-01 plus 1000.5 s: the stored number is 1000.5.
        return { id, note, QDateTime(QDate(2001, 1, 1), QTime(0, 16, 40, 500), Qt::UTC),
            QStringLiteral("coreAudioTap") };
    }
    static UserDefaults& defaults() { return UserDefaults::standard(); }
    static QStringList ids()
    {
        QStringList out;
        for (const auto& m : RecordingSessionMarker::loadAll())
            out.append(m.sessionId);
        return out;
    }
    TestHome home;
};

} // namespace

TEST_F(SessionMarkers, SavedReplacesByIdAndMovesToTheEnd)
{
    RecordingSessionMarker::save(marker(QStringLiteral("100")));
    RecordingSessionMarker::save(marker(QStringLiteral("200")));
    RecordingSessionMarker::save(marker(QStringLiteral("100"), QUuid::createUuid()));
    EXPECT_EQ(ids(), (QStringList { QStringLiteral("200"), QStringLiteral("100") }));
    EXPECT_TRUE(RecordingSessionMarker::loadAll().last().noteId);
}

TEST_F(SessionMarkers, StoredJsonUsesReferenceDateSecondsAndUpperCaseNote)
{
    const QUuid note = QUuid::fromString(QStringLiteral("6f1c2b7e-0a4d-4b8e-9c1f-2d3e4f5a6b7c"));
    RecordingSessionMarker::save(marker(QStringLiteral("1"), note));
    RecordingSessionMarker::save(marker(QStringLiteral("2")));
    const QByteArray raw = defaults().data(RecordingSessionMarker::storageKey).value_or(QByteArray());
    EXPECT_EQ(raw,
        QByteArray(R"([{"sessionId":"1","noteId":"6F1C2B7E-0A4D-4B8E-9C1F-2D3E4F5A6B7C","startTime":1000.5,)"
                   R"("captureMethod":"coreAudioTap"},{"sessionId":"2","startTime":1000.5,)"
                   R"("captureMethod":"coreAudioTap"}])"));
    const auto loaded = RecordingSessionMarker::loadAll();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0], marker(QStringLiteral("1"), note));
    EXPECT_FALSE(loaded[1].noteId);
}

TEST_F(SessionMarkers, ClearingRemovesTheKeyWithTheLastMarker)
{
    RecordingSessionMarker::save(marker(QStringLiteral("1")));
    {
        LogCapture log(".Audio");
        RecordingSessionMarker::clear(QStringLiteral("unknown"));
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    }
    EXPECT_EQ(ids(), QStringList { QStringLiteral("1") });
    LogCapture log(".Audio");
    RecordingSessionMarker::clear(QStringLiteral("1"));
    EXPECT_EQ(
        log.lines(), QStringList { QStringLiteral("Recording session marker cleared: sessionId=1, remaining=0") });
    EXPECT_FALSE(defaults().contains(RecordingSessionMarker::storageKey));
}

TEST_F(SessionMarkers, LegacyMarkerMigratesOnce)
{
    defaults().setData(RecordingSessionMarker::legacyStorageKey,
        R"({"sessionId":"old","startTime":5,"captureMethod":"coreAudioTap","extra":1})");
    EXPECT_EQ(ids(), QStringList { QStringLiteral("old") });
    EXPECT_FALSE(defaults().contains(RecordingSessionMarker::legacyStorageKey));
    EXPECT_TRUE(defaults().contains(RecordingSessionMarker::storageKey));
    EXPECT_EQ(ids(), QStringList { QStringLiteral("old") });
}

TEST_F(SessionMarkers, GoodArrayLeavesTheLegacyKeyAlone)
{
    RecordingSessionMarker::save(marker(QStringLiteral("new")));
    const QByteArray legacy = R"({"sessionId":"old","startTime":5,"captureMethod":"coreAudioTap"})";
    defaults().setData(RecordingSessionMarker::legacyStorageKey, legacy);
    EXPECT_EQ(ids(), QStringList { QStringLiteral("new") });
    EXPECT_EQ(defaults().data(RecordingSessionMarker::legacyStorageKey), legacy);
}

TEST_F(SessionMarkers, OneBadElementMakesTheWholeListUnreadable)
{
    const struct {
        const char* name;
        QByteArray stored;
    } cases[] = {
        { "missing captureMethod",
            R"([{"sessionId":"a","startTime":1,"captureMethod":"x"},{"sessionId":"b","startTime":1}])" },
        { "string startTime", R"([{"sessionId":"a","startTime":"1","captureMethod":"x"}])" },
        { "bad noteId", R"([{"sessionId":"a","noteId":"nope","startTime":1,"captureMethod":"x"}])" },
        { "not JSON", "garbage" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setData(RecordingSessionMarker::storageKey, c.stored);
        EXPECT_TRUE(RecordingSessionMarker::loadAll().isEmpty());
        EXPECT_EQ(defaults().data(RecordingSessionMarker::storageKey), c.stored);
        RecordingSessionMarker::save(marker(QStringLiteral("fresh")));
        EXPECT_EQ(ids(), QStringList { QStringLiteral("fresh") });
        RecordingSessionMarker::clear(QStringLiteral("fresh"));
    }
}
