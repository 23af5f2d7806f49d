/*
 * Checks how dates are read from JSON values and written back as text, with the process in a zone
 * whose offset includes a half hour. The fixture swaps TZ before each test and restores it
 * afterwards. One table drives the reader through strings, numbers and other JSON types, and the
 * second test covers the writer and a round trip.
 */
#include "core/telemetry/WireDate.h"
#include "core/json/JSONCodec.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

using namespace corvane;

namespace {

// The codec must not depend on the machine's zone: run under one far from UTC.
class WireDateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("TZ");
        // qgetenv returns an empty array both for an unset variable and for an empty one, so this
        // flag keeps the two apart. It must be read before TZ is overwritten below.
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Asia/Kolkata");
        // Makes the C library pick up the new TZ value; setting the variable alone need not change
        // a zone it has already loaded.
        tzset();
    }
    void TearDown() override
    {
        // An unset TZ has to be removed again, not set to empty, because an empty TZ does not mean
        // the system's default zone.
        if (m_hadZone)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_hadZone = false;
};

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST_F(WireDateTest, ReadsEveryAcceptedFormAndRefusesTheRest)
{
    struct Case {
        const char* json;
        std::optional<QDateTime> expected;
    };
    // Strings need a time and a zone, and a fraction, if present, has one to nine digits, of which
    // milliseconds are kept: .123456789 gives 123. Numbers up to 1e10 count seconds and larger
    // ones milliseconds, so 1.7e9 and 1.7e12 name the same instant. A number inside quotes is
    // refused.
    const Case cases[] = {
        { R"("2025-03-01T09:30:12.345Z")", utc(2025, 3, 1, 9, 30, 12, 345) },
        { R"("2025-03-01T09:30:12.5Z")", utc(2025, 3, 1, 9, 30, 12, 500) },
        { R"("2025-03-01T09:30:12.123456789Z")", utc(2025, 3, 1, 9, 30, 12, 123) },
        { R"("2025-03-01T09:30:12Z")", utc(2025, 3, 1, 9, 30, 12) },
        { R"("2025-03-01T11:30:12+02:00")", utc(2025, 3, 1, 9, 30, 12) },
        { R"("2025-03-01T11:30:12.250+02:00")", utc(2025, 3, 1, 9, 30, 12, 250) },
        { "1.7e9", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) },
        { "1700000000", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) },
        { "1.7e12", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) },
        { "1700000000123", QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC) },
        // The bound itself still counts seconds: a date in 2286.
        { "1e10", utc(2286, 11, 20, 17, 46, 40) },
        { R"("2025-03-01")", std::nullopt },
        { R"("1700000000")", std::nullopt },
        { R"("2025-03-01T09:30:12")", std::nullopt },
        { R"("2025-03-01T09:30:12.Z")", std::nullopt },
        { R"("2025-03-01T09:30:12.1234567890Z")", std::nullopt },
        { "true", std::nullopt },
        { "null", std::nullopt },
        { "{}", std::nullopt },
        { "1e308", std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<JSONValue> json = parseJSON(QByteArray(c.json));
        // Every literal must parse as JSON first, so a refusal in the next check comes from
        // WireDate and not from the parser.
        ASSERT_TRUE(json) << c.json;
        EXPECT_EQ(WireDate::fromJSON(*json), c.expected) << c.json;
    }
    // JSON has no notation for infinity or NaN, so these go straight to fromNumber.
    EXPECT_FALSE(WireDate::fromNumber(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(WireDate::fromNumber(std::numeric_limits<double>::quiet_NaN()));
}

TEST_F(WireDateTest, WritesUtcWithThreeFractionalDigits)
{
    const QDateTime plain = *WireDate::parse(QStringLiteral("2025-03-01T11:30:12+02:00"));
    EXPECT_EQ(WireDate::format(plain), QStringLiteral("2025-03-01T09:30:12.000Z"));
    // 15:00:12.007 local time minus the 5:30 offset of Asia/Kolkata is 09:30:12.007Z; the leading
    // zeros of the 7 ms must be kept.
    EXPECT_EQ(WireDate::format(QDateTime(QDate(2025, 3, 1), QTime(15, 0, 12, 7), Qt::LocalTime)),
        QStringLiteral("2025-03-01T09:30:12.007Z"));
    const QDateTime back = *WireDate::parse(WireDate::format(utc(1999, 12, 31, 23, 59, 59, 999)));
    EXPECT_EQ(back, utc(1999, 12, 31, 23, 59, 59, 999));
}
