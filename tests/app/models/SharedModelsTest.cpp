/*
 * Checks the small value types used around meetings and notes: the platform found from a link, the
 * note templates with their texts, and the raw values of two enumerations. Most checks are tables
 * of input and expected result run through one lookup. The default locale is the one piece of
 * global state touched, and the template test sets it again before it ends.
 */
#include "app/models/CaptureMethod.h"
#include "app/models/MeetingItem.h"
#include "app/models/MeetingPlatform.h"
#include "app/models/NoteTemplate.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(MeetingPlatform, DetectsTheFirstKnownHostAnywhereInTheLink)
{
    // The search ignores case and covers the whole link, query included, so the example.org
    // redirect counts as Webex. A link without a known host is generic, not an error.
    const QList<std::pair<QString, MeetingPlatform>> cases = {
        { "https://meet.google.com/abc-defg-hij", MeetingPlatform::googleMeet },
        { "https://US02WEB.ZOOM.US/j/123456789?pwd=x", MeetingPlatform::zoom },
        { "https://agency.zoomgov.com/j/1", MeetingPlatform::zoom },
        { "https://teams.microsoft.com/l/meetup-join/19%3ameeting", MeetingPlatform::teams },
        { "https://teams.microsoft.us/l/meetup-join/x", MeetingPlatform::teams },
        { "https://teams.live.com/meet/9999", MeetingPlatform::teams },
        { "https://company.webex.com/meet/someone", MeetingPlatform::webex },
        { "https://example.org/redirect?to=https://x.webex.com/j", MeetingPlatform::webex },
        // Both a Zoom domain and the Meet host: the earlier test wins.
        { "https://zoom.us/redirect?next=meet.google.com/abc", MeetingPlatform::googleMeet },
        { "https://whereby.com/room", MeetingPlatform::generic },
        { "", MeetingPlatform::generic },
    };
    for (const auto& [url, platform] : cases)
        EXPECT_EQ(MeetingPlatforms::detect(url), platform) << url.toStdString();
}

TEST(MeetingPlatform, NamesAndHostLabels)
{
    EXPECT_EQ(MeetingPlatforms::displayName(MeetingPlatform::googleMeet), "Google Meet");
    EXPECT_EQ(MeetingPlatforms::displayName(MeetingPlatform::teams), "Teams");
    EXPECT_EQ(MeetingPlatforms::displayName(MeetingPlatform::generic), "model.video_call");
    EXPECT_EQ(toRaw(MeetingPlatform::googleMeet), "googleMeet");

    EXPECT_EQ(MeetingPlatforms::genericHostLabel("https://www.whereby.com/room"), "whereby.com");
    EXPECT_EQ(MeetingPlatforms::genericHostLabel("https://call.example.org/x"), "call.example.org");
    // No label for a link whose platform is recognised, nor for text without a host, such as plain
    // words or a mailto address.
    EXPECT_EQ(MeetingPlatforms::genericHostLabel("https://meet.google.com/abc"), std::nullopt);
    EXPECT_EQ(MeetingPlatforms::genericHostLabel("not a link"), std::nullopt);
    EXPECT_EQ(MeetingPlatforms::genericHostLabel("mailto:someone@example.org"), std::nullopt);
}

TEST(NoteTemplate, BodiesTitlesAndOrder)
{
    const auto all = allCases<NoteTemplate>();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front(), NoteTemplate::blank);
    EXPECT_EQ(toRaw(NoteTemplate::oneOnOne), "1:1 Notes");
    EXPECT_EQ(NoteTemplates::name(NoteTemplate::meeting), "Meeting Notes");
    EXPECT_EQ(NoteTemplates::subtitle(NoteTemplate::blank), "model.start_fresh");

    // Sizes are UTF-8 bytes, not characters, so an emoji counts for several. Editing a template's
    // text usually means updating its number here.
    const QList<std::pair<NoteTemplate, qsizetype>> sizes = {
        { NoteTemplate::blank, 0 },
        { NoteTemplate::meeting, 550 },
        { NoteTemplate::oneOnOne, 482 },
        { NoteTemplate::brainstorm, 524 },
        { NoteTemplate::weeklyReview, 693 },
        { NoteTemplate::actionItems, 543 },
    };
    for (const auto& [t, bytes] : sizes)
        EXPECT_EQ(NoteTemplates::body(t).toUtf8().size(), bytes) << toRaw(t).toStdString();
    // The blank line at the end belongs to the body; trimming it would fail here and change the
    // byte count.
    EXPECT_TRUE(NoteTemplates::body(NoteTemplate::weeklyReview).endsWith("*Anything else on your mind?*\n\n"));
    EXPECT_TRUE(NoteTemplates::body(NoteTemplate::brainstorm).contains(QString::fromUtf8("⚖️ Evaluation Matrix")));

    EXPECT_EQ(NoteTemplates::defaultTitle(NoteTemplate::blank), "");
    EXPECT_EQ(NoteTemplates::defaultTitle(NoteTemplate::meeting), "model.meeting_notes");
    // The month's short name follows the default locale, so it is pinned before the titles are
    // compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The date is used as given, not moved to the start of its week: 5 March 2026 is a Thursday
    // and still gives "Mar 5", without a leading zero.
    EXPECT_EQ(NoteTemplates::defaultTitle(NoteTemplate::weeklyReview, QDate(2026, 3, 5)), "Week of Mar 5");
    EXPECT_EQ(NoteTemplates::defaultTitle(NoteTemplate::weeklyReview, QDate(2026, 11, 23)), "Week of Nov 23");
    // Later tests in the same process would otherwise run with the pinned locale.
    QLocale::setDefault(QLocale::system());
}

TEST(SharedModels, RecordingTypeAndCaptureMethodAcceptOnlyTheirRawValues)
{
    EXPECT_EQ(fromRaw<RecordingType>(u"meeting"), RecordingType::meeting);
    EXPECT_EQ(fromRaw<RecordingType>(u"dictation"), RecordingType::dictation);
    EXPECT_EQ(fromRaw<RecordingType>(u"Meeting"), std::nullopt);
    EXPECT_EQ(fromRaw<CaptureMethod>(u"CoreAudioTap"), CaptureMethod::coreAudioTap);
    // The raw value begins with a capital letter, unlike the enumerator, so the enumerator's
    // spelling is refused.
    EXPECT_EQ(fromRaw<CaptureMethod>(u"coreAudioTap"), std::nullopt);
    EXPECT_EQ(allCases<CaptureMethod>().size(), 1u);

    // A default-constructed item already counts as a meeting and has no summary.
    MeetingItem meeting;
    EXPECT_EQ(meeting.recordingType, RecordingType::meeting);
    EXPECT_FALSE(meeting.summary);
}

} // namespace
} // namespace corvane
