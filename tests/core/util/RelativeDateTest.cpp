/*
 * Checks the wording of dates relative to a fixed moment, in US English and German. The helpers
 * build dates in Berlin time and pass "now", locale and time zone to the formatter through a
 * context, so the results do not depend on the clock or settings of the machine. The expected
 * texts come from ICU's locale data, including its special spaces.
 */
#include "core/util/RelativeDate.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Wednesday 13 March 2024, 15:04 in Berlin.
const QTimeZone kBerlin("Europe/Berlin");
// Uses `kBerlin`, so it has to stay below it: objects at namespace scope in one file are
// initialised in the order they are written.
const QDateTime kDateNow(QDate(2024, 3, 13), QTime(15, 4), kBerlin);

DateFormattingContext context(const char* locale) { return { kDateNow, QLocale(QString::fromLatin1(locale)), kBerlin }; }

// The year is fixed to that of `kDateNow`, and the time is Berlin local time.
QDateTime at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute), kBerlin);
}

std::string format(const QDateTime& date, RelativeDateStyle style, const char* locale = "en_US")
{
    return relativeString(date, style, context(locale)).toStdString();
}

} // namespace

TEST(RelativeDate, StylesInUsEnglish)
{
    using S = RelativeDateStyle;
    // The dates sit on the edges of the rules. Yesterday at 23:59 is only about 15 hours back but
    // on another calendar day. The 8th is five days back but in the previous week, so it gets a
    // date where the 11th gets `Monday`.
    const QDateTime today = at(3, 13, 9, 5);
    const QDateTime yesterday = at(3, 12, 23, 59);
    const QDateTime monday = at(3, 11, 8, 0);
    const QDateTime lastWeek = at(3, 8, 8, 0);
    const QDateTime lastMonth = at(2, 5, 17, 30);
    // ICU writes a narrow no-break space before AM/PM.
    struct Case {
        QDateTime date;
        S style;
        const char* expected;
    };
    // The same date is run through several styles: yesterday becomes `Yesterday`, `Yest` or a bare
    // time, depending on the style alone.
    const Case cases[] = {
        { today, S::withTime, "Today, 9:05\u202fAM" },
        { yesterday, S::withTime, "Yesterday, 11:59\u202fPM" },
        { lastMonth, S::withTime, "Feb 5, 2024, 5:30\u202fPM" },
        { today, S::weekdayRelative, "Today, 9:05\u202fAM" },
        { yesterday, S::weekdayRelative, "Yesterday" },
        { monday, S::weekdayRelative, "Monday" },
        { lastWeek, S::weekdayRelative, "Mar 8, 2024" },
        { today, S::timeOrShortDate, "9:05\u202fAM" },
        { yesterday, S::timeOrShortDate, "Yesterday" },
        { lastMonth, S::timeOrShortDate, "Feb 5" },
        { today, S::compact, "9:05\u202fAM" },
        { yesterday, S::compact, "Yest" },
        { lastMonth, S::compact, "2/5" },
        { lastMonth, S::timeOnly, "5:30\u202fPM" },
        { yesterday, S::timeOnly, "11:59\u202fPM" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.date, c.style), c.expected) << c.date.toString(Qt::ISODate).toStdString();
}

TEST(RelativeDate, DaysFollowTheUsersTimeZoneAndLocale)
{
    // 23:30 UTC on the 12th is already the 13th in Berlin.
    const QDateTime utc(QDate(2024, 3, 12), QTime(23, 30), Qt::UTC);
    // Berlin is one hour ahead of UTC on this date, so 23:30 turns into 00:30 of the next day.
    // Both the clock time and the word "Today" depend on converting before the days are compared.
    EXPECT_EQ(format(utc, RelativeDateStyle::timeOnly, "de_DE"), "00:30");
    EXPECT_EQ(format(utc, RelativeDateStyle::withTime, "de_DE"), "Today, 00:30");
    // The fixed "M/d" format keeps its order whatever the locale.
    EXPECT_EQ(format(at(2, 5, 12, 0), RelativeDateStyle::compact, "de_DE"), "2/5");
    EXPECT_EQ(format(at(2, 5, 12, 0), RelativeDateStyle::timeOrShortDate, "de_DE"), "5. Feb.");
    // A German week starts on Monday: the Sunday before is last week.
    EXPECT_EQ(format(at(3, 10, 12, 0), RelativeDateStyle::weekdayRelative, "de_DE"), "10.03.2024");
    // In the US it is this week's first day.
    EXPECT_EQ(format(at(3, 10, 12, 0), RelativeDateStyle::weekdayRelative), "Sunday");
}

TEST(RelativeDate, ShortRelativeTimesUseNamedDaysAndAbbreviatedUnits)
{
    struct Case {
        qint64 secondsFromNow;
        const char* expected;
    };
    // Units are cut, not rounded: 5 min 30 s gives `5 min. ago`. Thirty hours back from 15:04 is
    // 09:04 on the day before, which is named as a day and not counted in hours. Eight days back
    // already counts as last week.
    const Case cases[] = {
        { 0, "now" },
        { -59, "59 sec. ago" },
        { -5 * 60 - 30, "5 min. ago" },
        { -2 * 3600, "2 hr. ago" },
        { -30 * 3600, "yesterday" },
        { 3 * 86400, "in 3 days" },
        { -8 * 86400, "last wk." },
        { -400 * 86400, "last yr." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortRelativeDateTimeString(kDateNow.addSecs(c.secondsFromNow), context("en_US")).toStdString(),
            c.expected)
            << c.secondsFromNow;
    EXPECT_EQ(shortRelativeDateTimeString(kDateNow.addSecs(-30 * 3600), context("de_DE")).toStdString(), "gestern");
}

// The history sheet's two styles: date and time without seconds or zone.
TEST(RelativeDate, MediumAndFullDatesWithTheShortTime)
{
    // The 42 seconds are there to show that they are dropped from the output.
    const QDateTime date = QDateTime(QDate(2024, 2, 5), QTime(17, 30, 42), kBerlin);
    EXPECT_EQ(mediumDateShortTimeString(date, context("en_US")).toStdString(), "Feb 5, 2024, 5:30\u202fPM");
    EXPECT_EQ(fullDateShortTimeString(date, context("en_US")).toStdString(), "Monday, February 5, 2024 at 5:30\u202fPM");
    const QString german = fullDateShortTimeString(date, context("de_DE"));
    // Only the weekday, the time and the absence of seconds are checked in German, which leaves
    // the words joining date and time open.
    EXPECT_TRUE(german.contains(QStringLiteral("Montag"))) << german.toStdString();
    EXPECT_TRUE(german.contains(QStringLiteral("17:30"))) << german.toStdString();
    EXPECT_FALSE(german.contains(QStringLiteral("17:30:42"))) << german.toStdString();
}
