#include "core/calendar/MeetingLinkDetector.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(MeetingLinkRules, WhatCountsAsAMeetingLink)
{
    struct Case {
        const char* text;
        bool meeting;
    };
    const Case cases[] = {
        { "facetime://user@example.com", true },
        { "facetime-audio://+15551234", true },
        // The scheme test minds case; the lower-cased text then needs a host or path.
        { "FaceTime://user@example.com", false },
        { "FaceTime://facetime.apple.com/join", true },
        { "https://meet.google.com/abc-defg-hij", true },
        { "https://US02WEB.ZOOM.US/j/123", true },
        { "https://teams.microsoft.com/l/meetup-join/x", true },
        { "https://acme.webex.com/meet/pr123", true },
        { "https://www.loom.com/share/abc", true },
        { "https://www.loom.com/looms/abc", false },
        { "https://app.slack.com/call/T1", true },
        // A plain substring test: a host in a query string counts.
        { "https://example.org/redirect?to=zoom.us", true },
        { "https://tutors.example/room/42", true },
        { "https://example.org/classroom/", true },
        { "https://example.org/rooms/42", false },
        { "https://example.org/", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingLinkDetector::isMeetingLink(QString::fromUtf8(c.text)), c.meeting) << c.text;
    EXPECT_EQ(MeetingLinkDetector::meetingLinkHosts.size(), 24u);
    EXPECT_EQ(MeetingLinkDetector::meetingLinkPaths.size(), 12u);
}

TEST(MeetingLinkRules, LinksAreFoundInFreeText)
{
    struct Case {
        const char* text;
        std::optional<const char*> link;
    };
    const Case cases[] = {
        // A path-only match before the sentence's period, which is left out.
        { "Join us at https://tutors.example/room/42.", "https://tutors.example/room/42" },
        { "Dial in: https://zoom.us/j/1?pwd=x;,.", "https://zoom.us/j/1?pwd=x" },
        { "(https://meet.google.com/abc-defg-hij)", "https://meet.google.com/abc-defg-hij" },
        { "[https://meet.google.com/abc-defg-hij] and more", "https://meet.google.com/abc-defg-hij" },
        { "<https://zoom.us/j/9>", "https://zoom.us/j/9" },
        // Case-insensitive schemes; the text is returned as written.
        { "HTTPS://Zoom.us/j/5 now", "HTTPS://Zoom.us/j/5" },
        // The web pattern runs over the whole text before FaceTime's.
        { "facetime://me@example.com or https://meet.google.com/abc", "https://meet.google.com/abc" },
        { "call facetime://me@example.com", "facetime://me@example.com" },
        // A first web link that is no meeting link is passed over.
        { "See https://example.org/agenda then https://zoom.us/j/7", "https://zoom.us/j/7" },
        // Scheme-less links in an href attribute, in either quotes.
        { R"(<a href="meet.google.com/abc-defg-hij">Join</a>)", "meet.google.com/abc-defg-hij" },
        { R"(<a href='zoom.us/j/3'>Join</a>)", "zoom.us/j/3" },
        // Only the first href is looked at.
        { R"(<a href="example.org/agenda">x</a> <a href="zoom.us/j/3">y</a>)", std::nullopt },
        { "nothing here", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = MeetingLinkDetector::extractMeetingLink(QString::fromUtf8(c.text));
        ASSERT_EQ(found.has_value(), c.link.has_value()) << found.value_or(QString()).toStdString();
        if (found) {
            EXPECT_EQ(*found, QString::fromUtf8(*c.link));
        }
    }
}

} // namespace
} // namespace corvane
