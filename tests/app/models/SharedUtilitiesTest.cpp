/*
 * Checks small helpers that turn app state into text or filter input: log category names, speaker
 * labels, ISO dates, relative timestamps, dropped files and power state. They are independent of
 * each other, and each test builds its own input. Relative timestamps take their present moment
 * from a clock passed in, which makes the results repeatable.
 */
#include "app/diagnostics/AppLogs.h"
#include "app/diagnostics/PowerStateMetadata.h"
#include "app/models/DroppedAudioFiles.h"
#include "app/models/SpeakerLabel.h"
#include "app/models/TimestampText.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/FakeClock.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AppLogs, CategoriesLiveUnderTheBundleIdentifier)
{
    EXPECT_EQ(QString::fromUtf8(AppLogs::update().categoryName()), AppLogs::subsystem() + QStringLiteral(".Update"));
    EXPECT_EQ(
        QString::fromUtf8(AppLogs::settings().categoryName()), AppLogs::subsystem() + QStringLiteral(".Settings"));
    EXPECT_EQ(QString::fromUtf8(AppLogs::youtube().categoryName()), AppLogs::subsystem() + QStringLiteral(".YouTube"));
    // Repeated calls hand out the same category object, not a new one each time.
    EXPECT_EQ(&AppLogs::api(), &AppLogs::api());
    EXPECT_EQ(AppLogs::subsystem(), AppLogs::subsystemFor(Bundle::main().identifier()));
}

TEST(AppLogs, ABundleWithoutIdentifierLogsUnderTheFallback)
{
    // A missing optional and a null string both count as no identifier; a real identifier is used
    // unchanged.
    EXPECT_EQ(AppLogs::subsystemFor(std::nullopt), QStringLiteral("io.velbor.lumenscribe.mac"));
    EXPECT_EQ(AppLogs::subsystemFor(QString()), QStringLiteral("io.velbor.lumenscribe.mac"));
    EXPECT_EQ(AppLogs::subsystemFor(QStringLiteral("io.velbor.lumenscribe.debug")),
        QStringLiteral("io.velbor.lumenscribe.debug"));
}

TEST(AppLogs, ATestProgramKnowsItRunsUnderTests) { EXPECT_TRUE(isRunningUnderTests()); }

TEST(SpeakerLabel, DisplayForms)
{
    // "speaker_N" counts from zero and is shown as N + 1, so "speaker_12" gives "13"; "SN" is
    // shown as N itself. The number is parsed and printed again, which drops a plus sign. A label
    // whose rest is not wholly a number, or does not fit in 64 bits, comes back unchanged, and the
    // prefix is case-sensitive.
    const QList<std::pair<QString, QString>> cases = {
        { "speaker_0", "1" },
        { "speaker_12", "13" },
        { "speaker_+4", "5" },
        { "speaker_-1", "0" },
        { "S3", "3" },
        { "S+3", "3" },
        { "S-2", "-2" },
        { "speaker_", "speaker_" },
        { "S", "S" },
        { "s3", "s3" },
        { "Guest", "Guest" },
        { "speaker_x", "speaker_x" },
        { "speaker_1a", "speaker_1a" },
        { "S+-3", "S+-3" },
        { "S99999999999999999999", "S99999999999999999999" },
        // No successor fits: shown as it is.
        { "speaker_9223372036854775807", "speaker_9223372036854775807" },
        { "", "" },
    };
    for (const auto& [label, expected] : cases)
        EXPECT_EQ(displaySpeakerLabel(label), expected) << label.toStdString();
}

TEST(IsoDateFormatters, InternetAndFractionalForms)
{
    const QDateTime t(QDate(2024, 5, 1), QTime(12, 30, 0, 250), Qt::UTC);
    EXPECT_EQ(isoInternetDateFormatter.string(t), QStringLiteral("2024-05-01T12:30:00Z"));
    EXPECT_EQ(isoFractionalDateFormatter.string(t), QStringLiteral("2024-05-01T12:30:00.250Z"));
    // 14:30 at +02:00 is 12:30 UTC, and ".25" means 250 ms. QDateTime compares moments, so the
    // differing offset does not matter.
    EXPECT_EQ(isoFractionalDateFormatter.date(QStringLiteral("2024-05-01T14:30:00.25+02:00")), t);
    // This form carries no fraction, so the result lies 250 ms before t.
    EXPECT_EQ(isoInternetDateFormatter.date(QStringLiteral("2024-05-01T12:30:00Z")), t.addMSecs(-250));
    // Each formatter refuses the other's form, and a text without a zone is refused too. A caller
    // that may receive both forms has to try both.
    EXPECT_EQ(isoInternetDateFormatter.date(QStringLiteral("2024-05-01T12:30:00.250Z")), std::nullopt);
    EXPECT_EQ(isoFractionalDateFormatter.date(QStringLiteral("2024-05-01T12:30:00Z")), std::nullopt);
    EXPECT_EQ(isoInternetDateFormatter.date(QStringLiteral("2024-05-01T12:30:00")), std::nullopt);
}

TEST(ShortRelativeTimestamp, TodayYesterdayAndEarlier)
{
    test::FakeClock clock;
    // Noon keeps "a minute ago" on the same day; with the real clock this would fail just after
    // midnight.
    clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime));

    const QString minuteAgo = shortRelativeTimestamp(clock.now().addSecs(-60), clock);
    EXPECT_TRUE(minuteAgo.contains(QStringLiteral("11:59"))) << minuteAgo.toStdString();
    EXPECT_FALSE(minuteAgo.contains(QStringLiteral("Yesterday")));

    // Only 15.5 hours before the clock's time, yet already "Yesterday": the calendar day decides,
    // not the elapsed time.
    const QDateTime yesterdayEvening(QDate(2026, 3, 9), QTime(20, 30), Qt::LocalTime);
    const QString yesterday = shortRelativeTimestamp(yesterdayEvening, clock);
    EXPECT_TRUE(yesterday.startsWith(QStringLiteral("Yesterday, "))) << yesterday.toStdString();
    EXPECT_TRUE(yesterday.contains(QStringLiteral("8:30"))) << yesterday.toStdString();

    const QString lastWeek = shortRelativeTimestamp(QDateTime(QDate(2026, 3, 3), QTime(9, 15), Qt::LocalTime), clock);
    // Older dates show no time of day, hence no colon.
    EXPECT_FALSE(lastWeek.contains(u':')) << lastWeek.toStdString();
    EXPECT_TRUE(lastWeek.contains(u'3')) << lastWeek.toStdString();
}

TEST(DroppedAudioFiles, KeepsSupportedFilesInOrder)
{
    EXPECT_EQ(supportedAudioFileExtensions().size(), 12);
    QMimeData drop;
    // One drop covers the filter's cases: the extension test ignores case, the text file and the
    // remote mp3 are left out, and the repeated file is kept, so positions and duplicates survive.
    drop.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.WAV")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/c.opus")), QUrl(QStringLiteral("https://example.com/d.mp3")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/a.WAV")) });
    QList<QUrl> delivered;
    int calls = 0;
    loadDroppedFileURLs(drop, [&](const QList<QUrl>& files) {
        ++calls;
        delivered = files;
    });
    // The callback has run by the time the function returns, once for the whole drop and not once
    // per file.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delivered,
        QList<QUrl>({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.WAV")),
            QUrl::fromLocalFile(QStringLiteral("/tmp/c.opus")), QUrl::fromLocalFile(QStringLiteral("/tmp/a.WAV")) }));

    QMimeData unsupported;
    unsupported.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")) });
    // With no supported file the callback is not called at all, not even with an empty list, so
    // the count stays at 1.
    loadDroppedFileURLs(unsupported, [&](const QList<QUrl>&) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(droppedFileTypes(), QStringList { QStringLiteral("text/uri-list") });
}

TEST(PowerStateMetadata, TextsForDiagnostics)
{
    ProcessPowerState state;
    state.lowPowerMode = true;
    state.thermalState = ProcessPowerState::Thermal::serious;
    const QMap<QString, QString> expected { { "low_power", "true" }, { "thermal_state", "serious" } };
    EXPECT_EQ(powerStateMetadata(state), expected);
    // A default-constructed state reports no low power mode and a nominal thermal state, so both
    // keys are present even then.
    EXPECT_EQ(powerStateMetadata({}).value(QStringLiteral("low_power")), QStringLiteral("false"));
    EXPECT_EQ(powerStateMetadata({}).value(QStringLiteral("thermal_state")), QStringLiteral("nominal"));
}

} // namespace
} // namespace corvane
