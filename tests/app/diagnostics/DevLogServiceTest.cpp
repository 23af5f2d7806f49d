/*
 * Tests how DevLogService keeps its list, newest first, and stores it in UserDefaults. Entries are
 * visible in memory at once, but are written only after 500 ms without another add. Time moves
 * only through the fake clock, so these delays and the one-week age limit are exact.
 */
#include "app/diagnostics/DevLogService.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Level = DevLogService::LogEntry::LogLevel;

class DevLogServiceTest : public ::testing::Test {
protected:
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // Writes of the stored log while the test runs.
    int writes() const { return m_writes; }

    // Counts changes to the log's own key only. Passing m_context ties the connection to the
    // fixture, because the standard defaults are shared and may outlive it.
    void SetUp() override
    {
        QObject::connect(&defaults(), &UserDefaults::changed, &m_context, [this](const QString& key) {
            if (key == DevLogService::storageKey)
                ++m_writes;
        });
    }

    TestHome home;
    FakeClock clock { QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC) };

private:
    QObject m_context;
    int m_writes = 0;
};

TEST_F(DevLogServiceTest, KeepsTheNewest500AndWritesABurstOnce)
{
    DevLogService log(defaults(), clock);
    for (int i = 0; i < 10; ++i) {
        log.add(QStringLiteral("entry %1").arg(i), Level::info, QStringLiteral("Test"));
        clock.advance(30);
    }
    EXPECT_EQ(writes(), 0);
    // The loop ends 30 ms after the last add, so this step reaches 499 ms after it. The first add
    // is 769 ms back by then, which shows that every add restarts the wait.
    clock.advance(499 - 30);
    EXPECT_EQ(writes(), 0);
    clock.advance(1);
    EXPECT_EQ(writes(), 1);

    // Makes 501 entries in total, one above the limit, so entry 0 is dropped. These 491 adds
    // happen without time passing and cost a single write.
    for (int i = 10; i < 501; ++i)
        log.add(QStringLiteral("entry %1").arg(i), Level::error, std::nullopt);
    ASSERT_EQ(log.logs().size(), 500);
    EXPECT_EQ(log.logs().first().message, QStringLiteral("entry 500"));
    EXPECT_EQ(log.logs().last().message, QStringLiteral("entry 1"));
    clock.advance(500);
    EXPECT_EQ(writes(), 2);

    // What was written loads back alike, the missing source included.
    DevLogService reloaded(defaults(), clock);
    EXPECT_EQ(reloaded.logs(), log.logs());
    EXPECT_FALSE(reloaded.logs().first().source.has_value());
    const QJsonObject stored
        = QJsonDocument::fromJson(*defaults().data(DevLogService::storageKey)).array().first().toObject();
    EXPECT_FALSE(stored.contains(QStringLiteral("source")));
    EXPECT_EQ(stored.value(QStringLiteral("level")).toString(), QStringLiteral("ERROR"));
    EXPECT_EQ(stored.value(QStringLiteral("id")).toString(), stored.value(QStringLiteral("id")).toString().toUpper());
}

TEST_F(DevLogServiceTest, LoadingPrunesAWeekAndAnUnknownLevelLosesTheList)
{
    const QDateTime now = clock.now();
    // The entries sit on either side of the limit: one second short of seven days is kept, exactly
    // seven days is dropped.
    const QList<DevLogService::LogEntry> entries {
        { QUuid::createUuid(), now.addDays(-7).addSecs(1), Level::warning, QStringLiteral("younger"), std::nullopt },
        { QUuid::createUuid(), now.addDays(-7), Level::info, QStringLiteral("a week old"), QStringLiteral("Memory") },
    };
    defaults().setData(DevLogService::storageKey, DevLogService::encode(entries));
    {
        DevLogService log(defaults(), clock);
        ASSERT_EQ(log.logs().size(), 1);
        EXPECT_EQ(log.logs().first().message, QStringLiteral("younger"));
    }

    QByteArray trace = DevLogService::encode(entries);
    // One unknown level name makes the whole stored list unreadable, so even the entry that
    // survived above is gone.
    trace.replace("\"WARN\"", "\"TRACE\"");
    defaults().setData(DevLogService::storageKey, trace);
    DevLogService log(defaults(), clock);
    EXPECT_TRUE(log.logs().isEmpty());
    // After a failed load the service still accepts entries, and its next write replaces the
    // unreadable data with a list of one.
    log.add(QStringLiteral("fresh"), Level::info, std::nullopt);
    clock.advance(500);
    EXPECT_EQ(DevLogService::decode(*defaults().data(DevLogService::storageKey))->size(), 1);
}

} // namespace
} // namespace corvane::test
