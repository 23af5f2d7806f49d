/*
 * Compares the calendar records of CoreCalendar with the application's own and pins the places
 * where the two differ. For Google, one JSON item goes through both decoders, and the start dates
 * and meeting links are set side by side. For Apple, a DeviceCalendarEvent filled by hand becomes
 * a record, and a unified event is built from that in turn. The last test covers the error texts,
 * including that of an application error carried over into the core type. The test of start dates
 * holds the machine's zone fixed while it runs, since its results depend on it.
 */
#include "core/calendar/corelayer/AppleCalendarError.h"
#include "core/calendar/corelayer/AppleCalendarEvent.h"
#include "core/calendar/corelayer/GoogleAuthError.h"
#include "core/calendar/corelayer/GoogleCalendarEvent.h"
#include "core/calendar/corelayer/UnifiedCalendarEvent.h"

#include "core/calendar/CalendarEvent.h"
#include "core/json/DecodingError.h"
#include "core/json/JsonReader.h"
#include "platform/calendar/DeviceCalendarSource.h"
#include "tests/core/calendar/corelayer/CoreCalendarTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace CC = CoreCalendar;

// One Google item read by both layers.
struct CoreRecordsBoth {
    CC::GoogleCalendarEvent core;
    CalendarEvent application;
};

// The item is parsed once and both decoders read from the same reader, so a difference in the
// results comes from the decoders and not from the input. An exception from either one ends the
// calling test as a failure.
CoreRecordsBoth coreRecordsRead(const QByteArray& item)
{
    const JsonReader reader = JsonReader::parse(item);
    return { CC::GoogleCalendarEvent::decode(reader), CalendarEvent::decode(reader) };
}

// Turns a date into UTC text such as 2026-03-02T08:00:00Z, so that two dates count as equal when
// they are the same instant, whatever zone each one carries. A missing date stays nullopt and thus
// differs from any text.
std::optional<QString> coreRecordsUtc(const std::optional<QDateTime>& date)
{
    if (!date)
        return std::nullopt;
    return date->toUTC().toString(Qt::ISODate);
}

TEST(CoreCalendarRecords, GoogleStartsFallBackToTheEventsZoneWhereTheApplicationGivesUp)
{
    // Berlin is one hour ahead of UTC on this day. Local 09:00 therefore reads as 08:00Z, and
    // local midnight of 2 March as 23:00Z on 1 March. On a machine in another zone the expected
    // values below would not hold.
    test::ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        const char* start;
        std::optional<const char*> core;
        std::optional<const char*> application;
    };
    // The core layer takes the offset first, then timeZone, then the machine's zone: 09:00 in New
    // York, five hours behind UTC, is 14:00Z, while an unknown zone falls back to Berlin and gives
    // 08:00Z. The application reads no dateTime without an offset. For a plain day the core starts
    // at midnight in the named zone, so Tokyo, nine hours ahead, gives 15:00Z on the day before;
    // the application takes the machine's midnight even when a zone is named.
    const Case cases[] = {
        { "an offset wins over the zone", R"({"dateTime":"2026-03-02T09:00:00+01:00","timeZone":"America/New_York"})",
            "2026-03-02T08:00:00Z", "2026-03-02T08:00:00Z" },
        { "no offset, a known zone", R"({"dateTime":"2026-03-02T09:00:00","timeZone":"America/New_York"})",
            "2026-03-02T14:00:00Z", std::nullopt },
        { "no offset, a zone nobody knows", R"({"dateTime":"2026-03-02T09:00:00","timeZone":"Mars/Olympus"})",
            "2026-03-02T08:00:00Z", std::nullopt },
        { "no offset, no zone", R"({"dateTime":"2026-03-02T09:00:00"})", "2026-03-02T08:00:00Z", std::nullopt },
        { "fractional seconds read by neither", R"({"dateTime":"2026-03-02T09:00:00.5Z"})", std::nullopt,
            std::nullopt },
        { "a day in a named zone", R"({"date":"2026-03-02","timeZone":"Asia/Tokyo"})", "2026-03-01T15:00:00Z",
            "2026-03-01T23:00:00Z" },
        { "a day without a zone", R"({"date":"2026-03-02"})", "2026-03-01T23:00:00Z", "2026-03-01T23:00:00Z" },
        { "a day that is no day", R"({"date":"2026-02-30"})", std::nullopt, std::nullopt },
        { "neither a time nor a day", R"({"timeZone":"Asia/Tokyo"})", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's text is spliced in unquoted as the value of start, so it has to be a complete
        // JSON object.
        const auto both = coreRecordsRead(R"({"id":"e","start":)" + QByteArray(c.start) + "}");
        const auto asText = [](const std::optional<const char*>& text) {
            return text ? std::optional<QString>(QString::fromUtf8(*text)) : std::nullopt;
        };
        EXPECT_EQ(coreRecordsUtc(both.core.startDate()), asText(c.core));
        EXPECT_EQ(coreRecordsUtc(both.application.startDate()), asText(c.application));
    }
    // An item with no start at all still decodes; the date is merely absent.
    EXPECT_FALSE(coreRecordsRead(R"({"id":"e"})").core.startDate().has_value());
}

TEST(CoreCalendarRecords, GoogleLinksSkipEmptyValuesAndFallBackToTheTexts)
{
    struct Case {
        const char* name;
        const char* fields;
        std::optional<const char*> core;
        std::optional<const char*> application;
    };
    // The core layer tries hangoutLink, the first video entry, the location and the description in
    // that order, and passes over empty values. It does not go on to a second video entry: with
    // the first one empty, zoom.us/j/2 is ignored and the location's link wins, without the full
    // stop that follows it. The application stops at the first value that is present, even an
    // empty one, and does not look into the texts. Of the two example.com addresses, /meeting/42
    // counts as a meeting link and /agenda does not.
    const Case cases[] = {
        { "a Meet link", R"("hangoutLink":"https://meet.google.com/abc-defg-hij")",
            "https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij" },
        { "an empty Meet link, a video entry",
            R"("hangoutLink":"","conferenceData":{"entryPoints":[{"entryPointType":"video","uri":"https://zoom.us/j/1"}]})",
            "https://zoom.us/j/1", "" },
        { "the first video entry empty, the second set: the location's link",
            R"("location":"Room 4, https://teams.microsoft.com/l/meetup-join/1.","conferenceData":{"entryPoints":[)"
            R"({"entryPointType":"phone","uri":"tel:+1-555"},{"entryPointType":"video","uri":""},)"
            R"({"entryPointType":"video","uri":"https://zoom.us/j/2"}]})",
            "https://teams.microsoft.com/l/meetup-join/1", "" },
        { "the first video entry without an address: the description's link",
            R"("description":"Join: <a href=\"https://example.com/meeting/42\">here</a>",)"
            R"("conferenceData":{"entryPoints":[{"entryPointType":"video"},{"entryPointType":"video","uri":"https://zoom.us/j/3"}]})",
            "https://example.com/meeting/42", std::nullopt },
        { "a location link comes before the description's",
            R"("location":"https://whereby.com/team","description":"https://meet.google.com/xyz")",
            "https://whereby.com/team", std::nullopt },
        { "texts without a meeting link", R"("location":"Room 4","description":"https://example.com/agenda")",
            std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A comma already follows the id, so the fields of a case must hold at least one member
        // for the item to be valid JSON.
        const auto both = coreRecordsRead(R"({"id":"e",)" + QByteArray(c.fields) + "}");
        const auto asText = [](const std::optional<const char*>& text) {
            return text ? std::optional<QString>(QString::fromUtf8(*text)) : std::nullopt;
        };
        // An empty link and a missing one are different results here: the expected "" is an
        // optional that holds an empty string, which is not equal to nullopt.
        EXPECT_EQ(both.core.meetingLink(), asText(c.core));
        EXPECT_EQ(both.application.meetingLink(), asText(c.application));
    }
}

TEST(CoreCalendarRecords, TheEventsReplyKeepsTheLocationAndRefusesOneThatIsNoText)
{
    // The first item has a key the record does not know, which must not disturb decoding. The
    // second has nothing but its id, the one field an item cannot do without.
    const auto reply = CC::GoogleCalendarEventsResponse::decode(
        R"({"items":[{"id":"a","summary":"Standup","location":"Room 4","extra":1},{"id":"b"}]})");
    // Both checks are fatal because the lines below index into the list.
    ASSERT_TRUE(reply.items.has_value());
    ASSERT_EQ(reply.items->size(), 2);
    EXPECT_EQ(reply.items->at(0).location, QStringLiteral("Room 4"));
    EXPECT_EQ(reply.items->at(0).summary, QStringLiteral("Standup"));
    EXPECT_FALSE(reply.items->at(1).location.has_value());
    // A reply without items leaves the list absent instead of empty, and is no error.
    EXPECT_FALSE(CC::GoogleCalendarEventsResponse::decode("{}").items.has_value());
    // One bad item fails the whole reply; it is not dropped from the list. A location may be
    // missing, but if present it must be a string.
    EXPECT_THROW(CC::GoogleCalendarEventsResponse::decode(R"({"items":[{"id":"a","location":5}]})"), DecodingError);
    EXPECT_THROW(CC::GoogleCalendarEventsResponse::decode(R"({"items":[{"summary":"no id"}]})"), DecodingError);
}

TEST(CoreCalendarRecords, UnifiedEventsCarryTheSourcesColoursTitlesAndIds)
{
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    DeviceCalendarEvent device;
    device.identifier = QStringLiteral("ev-1");
    // The title is left unset on purpose of the checks below: the record has to fill it in.
    device.startDate = start;
    device.endDate = start.addSecs(1800);
    device.location = QStringLiteral("Room 4");
    // Goes together with the calendar's title and colour. The table of Apple records further down
    // sets none of the three and expects neither title nor colour back.
    device.hasCalendar = true;
    device.calendarTitle = QStringLiteral("Work");
    device.calendarArgb = 0xff34c759;
    const CC::AppleCalendarEvent apple = CC::AppleCalendarEvent::fromDeviceEvent(device);
    EXPECT_EQ(apple.title, QStringLiteral("No title"));
    EXPECT_EQ(apple.calendarTitle, QStringLiteral("Work"));
    EXPECT_EQ(apple.calendarColor, 0xff34c759u);
    const CC::UnifiedCalendarEvent fromApple = CC::UnifiedCalendarEvent::fromApple(apple);
    EXPECT_EQ(fromApple.calendarColor, 0xff34c759u);
    EXPECT_EQ(fromApple.location, QStringLiteral("Room 4"));
    // The id is built from the title after it was filled in, and not from the device's identifier
    // ev-1. The expected value comes from the application's makeID, so both layers must arrive at
    // the same id for an untitled event.
    EXPECT_EQ(fromApple.id, UnifiedCalendarEvent::makeID(CalendarSource::apple, QStringLiteral("No title"), start));

    // A start with a date and no time makes the event last all day. With no hangoutLink and no
    // conference data, the location serves both as the location and as the meeting link.
    const auto google = CC::GoogleCalendarEvent::decode(
        JsonReader::parse(R"({"id":"g","location":"https://zoom.us/j/7","start":{"date":"2026-03-02"}})"));
    const CC::UnifiedCalendarEvent fromGoogle = CC::UnifiedCalendarEvent::fromGoogle(google);
    EXPECT_EQ(fromGoogle.title, QStringLiteral("No title"));
    EXPECT_EQ(fromGoogle.location, QStringLiteral("https://zoom.us/j/7"));
    EXPECT_EQ(fromGoogle.meetingLink, QStringLiteral("https://zoom.us/j/7"));
    EXPECT_TRUE(fromGoogle.isAllDay);
    EXPECT_FALSE(fromGoogle.endDate.has_value());
    // The Google item brings no colour of its own and gets the one of its source, whereas the
    // Apple event above kept its calendar's colour.
    EXPECT_EQ(fromGoogle.calendarColor, CC::color(CalendarSource::google));
    EXPECT_EQ(fromGoogle.source, CalendarSource::google);

    // Both layers give one event the same id.
    EXPECT_EQ(CC::UnifiedCalendarEvent::makeID(CalendarSource::google, QStringLiteral("Standup"), std::nullopt),
        QStringLiteral("google_7937281746986611450"));
    EXPECT_EQ(CC::UnifiedCalendarEvent::makeID(CalendarSource::apple, QStringLiteral("abc"), start),
        UnifiedCalendarEvent::makeID(CalendarSource::apple, QStringLiteral("abc"), start));

    EXPECT_EQ(CC::iconName(CalendarSource::apple), QStringLiteral("apple.logo"));
    EXPECT_EQ(CC::iconName(CalendarSource::google), QStringLiteral("g.circle.fill"));
    EXPECT_EQ(CC::color(CalendarSource::apple), 0xff8e8e93u);
    // This is also the colour that the event made from the Google item received above.
    EXPECT_EQ(CC::color(CalendarSource::google), 0xff007affu);
}

TEST(CoreCalendarRecords, AppleRecordsTakeTheStructuredLocationsLinkAndFillWhatIsMissing)
{
    struct Case {
        const char* name;
        std::optional<const char*> structuredTitle;
        std::optional<const char*> url;
        std::optional<const char*> structuredURL;
        std::optional<const char*> link;
    };
    // The structured location's URL is cut out of its title, without the semicolon that ends the
    // first one. It is recorded even where the event's own URL wins. That URL takes precedence as
    // long as it is a meeting link; example.com/agenda is none, so the structured location's link
    // is used instead.
    const Case cases[] = {
        { "only the structured location holds a link", "Zoom Room https://zoom.us/j/99;", std::nullopt,
            "https://zoom.us/j/99", "https://zoom.us/j/99" },
        { "the event's own URL comes first", "https://zoom.us/j/99", "https://meet.google.com/own",
            "https://zoom.us/j/99", "https://meet.google.com/own" },
        { "a URL that is no meeting link gives way", "https://zoom.us/j/99", "https://example.com/agenda",
            "https://zoom.us/j/99", "https://zoom.us/j/99" },
        { "a place without a link", "Room 4", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Identifier, dates and calendar stay unset, so each round also covers how the record
        // fills in or leaves out what is missing.
        DeviceCalendarEvent device;
        device.title = QStringLiteral("Sync");
        if (c.structuredTitle)
            device.structuredLocationTitle = QString::fromUtf8(*c.structuredTitle);
        if (c.url)
            device.url = QUrl(QString::fromUtf8(*c.url));
        const CC::AppleCalendarEvent record = CC::AppleCalendarEvent::fromDeviceEvent(device);
        EXPECT_EQ(record.structuredLocationURL,
            c.structuredURL ? std::optional<QUrl>(QUrl(QString::fromUtf8(*c.structuredURL))) : std::nullopt);
        EXPECT_EQ(record.meetingLink(), c.link ? std::optional<QString>(QString::fromUtf8(*c.link)) : std::nullopt);
        // A fresh upper-case UUID stands in for a missing identifier; no
        // calendar, no colour.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$")).match(record.id).hasMatch());
        EXPECT_FALSE(record.calendarColor.has_value());
        EXPECT_FALSE(record.calendarTitle.has_value());
    }
}

TEST(CoreCalendarRecords, ErrorsDescribeThemselvesInEnglish)
{
    using E = CC::GoogleAuthError::Case;
    EXPECT_EQ(CC::AppleCalendarError(CC::AppleCalendarError::Case::accessDenied).errorDescription(),
        QStringLiteral(
            "Calendar access denied. Please grant access in System Settings > Privacy & Security > Calendars"));
    EXPECT_EQ(CC::AppleCalendarError(CC::AppleCalendarError::Case::noEvents).errorDescription(),
        QStringLiteral("No events found"));
    // Two errors built separately from the same case compare equal.
    EXPECT_EQ(CC::AppleCalendarError(CC::AppleCalendarError::Case::noEvents),
        CC::AppleCalendarError(CC::AppleCalendarError::Case::noEvents));

    struct Case {
        CC::GoogleAuthError error;
        const char* text;
    };
    // The status stands in brackets and the message follows the colon. With an empty message the
    // text keeps the colon and the space after it, as in the 403 case. The cases from
    // notConfigured on are built without message or status and have fixed texts.
    const Case cases[] = {
        { CC::GoogleAuthError(E::tokenExchangeFailed, QStringLiteral("invalid_grant"), 400),
            "Token exchange failed (400): invalid_grant" },
        { CC::GoogleAuthError(E::calendarError, QString(), 403), "Calendar API error (403): " },
        { CC::GoogleAuthError(E::sessionError, QStringLiteral("boom")), "Authentication error: boom" },
        { CC::GoogleAuthError(E::authorizationError, QStringLiteral("access_denied")),
            "Authorization error: access_denied" },
        { CC::GoogleAuthError(E::notConfigured),
            "Google Sign-In not configured. Waiting for credentials from Google Cloud Console." },
        { CC::GoogleAuthError(E::notAuthenticated), "Not authenticated with Google. Please sign in first." },
        { CC::GoogleAuthError(E::cancelled), "Sign-in was cancelled" },
        { CC::GoogleAuthError(E::failedToStart), "Failed to start authentication session" },
        { CC::GoogleAuthError(E::noCallback), "No callback received from Google" },
        { CC::GoogleAuthError(E::invalidCallback), "Invalid callback URL" },
        { CC::GoogleAuthError(E::noAuthorizationCode), "No authorization code received" },
        { CC::GoogleAuthError(E::invalidResponse), "Invalid response from Google" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
        // what() must give the same text as errorDescription(), here as a plain C string.
        EXPECT_STREQ(c.error.what(), c.text);
    }
    // The application's failure keeps its case and payload.
    const CC::GoogleAuthError carried(GoogleAuthError::calendarError(500, QByteArray("\xff\xfe", 2)));
    EXPECT_EQ(carried.errorCase(), E::calendarError);
    EXPECT_EQ(carried.statusCode(), 500);
    EXPECT_EQ(carried.errorDescription(), QStringLiteral("Calendar API error (500): no body"));
}

} // namespace
} // namespace corvane
