/*
 * Fixes the texts derived from a recording: its length in two forms, a cleaned file name for
 * upload, and the default name built from date and locale. The first two are tables of input and
 * expected output, so a new rule is best added as a row.
 */
#include "core/model/RecordingNames.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(RecordingNames, DurationTexts)
{
    struct Case {
        double seconds;
        const char* clock;
        const char* shortText;
    };
    // Fractions are cut off, not rounded: 59.9 gives 59. The short form shows at least 1s and
    // drops the seconds from one hour on, so 3725 s is 1:02:05 but 1h 2m. Negative and non-finite
    // values count as 0.
    const Case cases[] = {
        { 0, "0:00", "1s" },
        { 1, "0:01", "1s" },
        { 45, "0:45", "45s" },
        { 59.9, "0:59", "59s" },
        { 120, "2:00", "2m" },
        { 125, "2:05", "2m 5s" },
        { 754, "12:34", "12m 34s" },
        { 3599, "59:59", "59m 59s" },
        { 3600, "1:00:00", "1h" },
        { 3659, "1:00:59", "1h" },
        { 3660, "1:01:00", "1h 1m" },
        { 3725, "1:02:05", "1h 2m" },
        { -5, "0:00", "1s" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00", "1s" },
        { std::numeric_limits<double>::infinity(), "0:00", "1s" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingNames::durationText(c.seconds), QString::fromUtf8(c.clock)) << c.seconds;
        EXPECT_EQ(RecordingNames::durationShortText(c.seconds), QString::fromUtf8(c.shortText)) << c.seconds;
    }
}

TEST(RecordingNames, UploadFileNames)
{
    struct Case {
        std::optional<QString> name;
        const char* fallback;
        const char* expected;
    };
    // The last dot separates the extension, which is lower-cased and cut to eight characters; if
    // nothing usable is left, the fallback applies. In the stem, a run of other characters becomes
    // one "_", so " #" gives a single one, and "-" or "_" at the ends is removed.
    const Case cases[] = {
        { std::nullopt, "m4a", "recording.m4a" },
        { QStringLiteral("  Team sync #3.MP3 \n"), "m4a", "Team_sync_3.mp3" },
        { QString::fromUtf8("Crème brûlée.wav"), "m4a", "Creme_brulee.wav" },
        { QStringLiteral("notes/a--b.flac"), "m4a", "a--b.flac" },
        { QStringLiteral("???.m4a"), "m4a", "recording.m4a" },
        { QStringLiteral("plan 1.2 final.m4a"), "m4a", "plan_1_2_final.m4a" },
        { QStringLiteral("-_-abc_-.m4a"), "m4a", "abc.m4a" },
        { QStringLiteral("x.LongExtension1"), "m4a", "x.longexte" },
        { QStringLiteral("Memo"), "WAV", "Memo.wav" },
        { QStringLiteral(" \t\n "), "wav", "recording.wav" },
        { QString::fromUtf8("Встреча.ogg"), "m4a", "Vstreca.ogg" },
        { QStringLiteral("a-?b.m4a"), "m4a", "a-_b.m4a" },
        { QStringLiteral("clip.??"), "m4a", "clip.m4a" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingNames::sanitizedFileName(c.name, QString::fromUtf8(c.fallback)), QString::fromUtf8(c.expected))
            << c.name.value_or(QStringLiteral("<none>")).toStdString();
    }
    // The limit of 120 applies to the stem; the extension comes on top.
    EXPECT_EQ(RecordingNames::sanitizedFileName(QString(200, QLatin1Char('a')) + QStringLiteral(".m4a"), "m4a"),
        QString(120, QLatin1Char('a')) + QStringLiteral(".m4a"));
}

TEST(RecordingNames, DefaultFileNameUsesTheLocaleMediumDateAndShortTime)
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime date(QDate(2024, 1, 5), QTime(15, 4), berlin);
    // The zone is given explicitly, so the machine's own zone has no influence on the expected
    // time.
    const DateFormattingContext us { date, QLocale(QStringLiteral("en_US")), berlin };
    // ICU writes a narrow no-break space before PM.
    EXPECT_EQ(RecordingNames::defaultFileName(date, us), QString::fromUtf8("Recording Jan 5, 2024, 3:04\xE2\x80\xAFPM.m4a"));
    const DateFormattingContext de { date, QLocale(QStringLiteral("de_DE")), berlin };
    EXPECT_EQ(RecordingNames::defaultFileName(date, de), QStringLiteral("Recording 05.01.2024, 15:04.m4a"));
}
