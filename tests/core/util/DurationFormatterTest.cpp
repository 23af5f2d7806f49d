/*
 * Compares the duration texts with tables that hold one input and its expected form in each style.
 * Zero, negative, non-finite and absurdly large values share the tables with ordinary ones,
 * because they must yield the zero text and not fail.
 */
#include "core/util/DurationFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;
namespace D = DurationFormatter;

TEST(DurationFormatter, Styles)
{
    using S = D::Style;
    struct Case {
        double seconds;
        const char* basic;
        const char* tenths;
        const char* adaptive;
        const char* hours;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut, not rounded: 65.97 gives `1:05.9`, never `1:06.0`. The basic style lets
    // minutes run past 59, so 3725.4 seconds become `62:05`. With hours forced, 0.5 gives
    // `0:00:00` while exactly 0 stays `0:00`.
    const Case cases[] = {
        { 3725.4, "62:05", "1:02:05.4", "1:02:05", "1:02:05" },
        { 65.97, "1:05", "1:05.9", "1:05", "0:01:05" },
        { 0, "0:00", "0:00.0", "0:00", "0:00" },
        { -12, "0:00", "0:00.0", "0:00", "0:00" },
        { nan, "0:00", "0:00.0", "0:00", "0:00" },
        { inf, "0:00", "0:00.0", "0:00", "0:00" },
        { 1e30, "0:00", "0:00.0", "0:00", "0:00" },
        { 0.5, "0:00", "0:00.5", "0:00", "0:00:00" },
        { 3600, "60:00", "1:00:00.0", "1:00:00", "1:00:00" },
        { 36000 * 10 + 59, "6000:59", "100:00:59.0", "100:00:59", "100:00:59" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D::string(c.seconds, S::basic).toStdString(), c.basic) << c.seconds;
        EXPECT_EQ(D::string(c.seconds, S::withTenths).toStdString(), c.tenths) << c.seconds;
        EXPECT_EQ(D::string(c.seconds, S::adaptive).toStdString(), c.adaptive) << c.seconds;
        EXPECT_EQ(D::string(c.seconds, S::alwaysHours).toStdString(), c.hours) << c.seconds;
    }
    EXPECT_EQ(D::tenthsString(65.97), "1:05.9");
    EXPECT_EQ(D::placeholder(), "—:——");
}

TEST(DurationFormatter, ShortForms)
{
    struct Case {
        double seconds;
        const char* compact;
        const char* minutes;
    };
    // Seconds show only in the compact form and only below a minute. Otherwise the remainder is
    // dropped: 7530 is 2 h 5 min 30 s and prints `2h 5m`. A zero minute part is left out after
    // hours.
    const Case cases[] = {
        { 45, "45s", "0m" },
        { 59, "59s", "0m" },
        { 600, "10m", "10m" },
        { 3600, "1h", "1h" },
        { 3900, "1h 5m", "1h 5m" },
        { 7200, "2h", "2h" },
        { 7530, "2h 5m", "2h 5m" },
        { 0, "0m", "0m" },
        { -1, "0m", "0m" },
        { std::nan(""), "0m", "0m" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D::compactString(c.seconds).toStdString(), c.compact) << c.seconds;
        EXPECT_EQ(D::minutesString(c.seconds).toStdString(), c.minutes) << c.seconds;
    }
    const QDateTime start(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
    EXPECT_EQ(D::minutesBetween(start, start.addSecs(3900)), "1h 5m");
    // An end before the start counts as no time, not as a negative duration.
    EXPECT_EQ(D::minutesBetween(start, start.addSecs(-60)), "0m");
}
