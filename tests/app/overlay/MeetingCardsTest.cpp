// The meeting cards on the offscreen platform: their texts, layouts and
// colours in both schemes, the reminder take-notes control, the recording
// light's pulse and the meeting-ended countdown on a fake clock.
#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/overlay/AudioSilenceConfirmationOverlayView.h"
#include "app/overlay/AutoRecordingStartedOverlayView.h"
#include "app/overlay/CombinedMeetingReminderOverlayView.h"
#include "app/overlay/MeetingEndedOverlayView.h"
#include "app/overlay/MeetingReminderOverlayView.h"
#include "app/overlay/OverlayBadge.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/OverlayTintedButton.h"
#include "app/overlay/RecordingPulseIndicator.h"
#include "app/overlay/ReminderTakeNotesButton.h"
#include "app/overlay/TranscriptionReadyOverlayView.h"
#include "core/util/Localized.h"
#include "platform/desktop/DesktopAnimations.h"
#include "tests/support/FakeClock.h"

#include <QLayout>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

const QString kCardsLongTitle = QStringLiteral(
    "Quarterly business review with the northern region sales leadership and the product marketing group");

// A desktop whose motion setting a test can flip while a card already holds a pointer to it.
class CardsStillDesktop final : public DesktopAnimations {
public:
    bool reduceMotion() override { return reduce; }
    bool reduce = false;
};

// Gives the card its preferred size and places its children at once. A widget that has not been
// shown puts off its layout, so without activate() the label widths and positions read by the
// tests would be stale. The same card is returned.
template <typename Card> Card& cardsLaidOut(Card& card)
{
    card.resize(card.sizeHint());
    card.layout()->activate();
    return card;
}

// Draws the widget on a clear image at one pixel per unit, so widget coordinates serve as pixel
// coordinates. The window background is left out, which makes the alpha that is read back the
// widget's own painting.
QImage drawnCard(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// One line, cut short with an ellipsis.
void expectOneCutLine(const OverlayTextLabel& label, const char* what)
{
    // Measures at the label's present width, so the card must have been through cardsLaidOut
    // first. A failed ASSERT leaves just this helper; the calling test goes on.
    const QStringList lines = label.linesAt(label.width());
    ASSERT_EQ(lines.size(), 1) << what;
    EXPECT_TRUE(lines.first().endsWith(QChar(0x2026))) << what << ": " << lines.first().toStdString();
}

// Each reminder gets a fresh id, so two with the same title and minutes still differ.
PendingMeetingReminder reminderOf(QString title, int minutes, std::optional<QString> link = std::nullopt)
{
    return { QUuid::createUuid(), std::move(title), minutes, std::move(link) };
}

// One flat opaque colour, so a single pixel from the middle of a drawn badge shows whether the
// icon was used.
QIcon cardsSolidIcon(const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// ---- Texts

TEST(MeetingCardTextsTest, TheMinutesPhraseOfTheSingleReminder)
{
    // 0 and 1 have texts of their own; other numbers go through the format as they are. A meeting
    // already begun is not folded into the "now" text: -2 gives "Meeting in -2 min".
    const struct {
        int minutes;
        QString expected;
    } cases[] = {
        { 0, localized("overlay.meeting_starting_now", "Meeting starting now") },
        { 1, localized("overlay.meeting_in_1_minute", "Meeting in 1 minute") },
        { 5, localizedFormat("Meeting in %lld min", { QStringLiteral("5") }) },
        { -2, localizedFormat("Meeting in %lld min", { QStringLiteral("-2") }) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingReminderOverlayView::minutesPhrase(c.minutes), c.expected) << c.minutes;
    // The table builds its expectations with the same localizing calls as the cards, so these
    // literals pin the finished English words, with the number in place of %lld.
    EXPECT_EQ(MeetingReminderOverlayView::minutesPhrase(5), QStringLiteral("Meeting in 5 min"));
    EXPECT_EQ(MeetingReminderOverlayView::minutesPhrase(-2), QStringLiteral("Meeting in -2 min"));
}

TEST(MeetingCardTextsTest, TheCombinedHeadingRowPhrasesAndJoinLabels)
{
    // The time is named when all reminders share it: 15, 15, 15 gives "3 meetings in 15 min". With
    // 15 and 5 there is no common time, so the heading falls back to the count alone, and an empty
    // list takes that path too.
    const struct {
        const char* name;
        QList<int> minutes;
        QString expected;
    } headings[] = {
        { "three at 15", { 15, 15, 15 }, QStringLiteral("3 meetings in 15 min") },
        { "three starting now", { 0, 0, 0 }, QStringLiteral("3 meetings starting now") },
        { "mixed", { 15, 5 }, QStringLiteral("2 upcoming meetings") },
        { "none", {}, QStringLiteral("0 upcoming meetings") },
    };
    for (const auto& h : headings) {
        QList<PendingMeetingReminder> reminders;
        for (int m : h.minutes)
            reminders << reminderOf(QStringLiteral("Meeting"), m);
        EXPECT_EQ(CombinedMeetingReminderOverlayView::heading(reminders), h.expected) << h.name;
    }
    // The row wording is separate from the single card's: 1 needs no special text here, as "min"
    // serves for both one and many, while 0 becomes "starting".
    EXPECT_EQ(CombinedMeetingReminderOverlayView::rowMinutesPhrase(1), QStringLiteral("in 1 min"));
    EXPECT_EQ(CombinedMeetingReminderOverlayView::rowMinutesPhrase(0), QStringLiteral("starting"));
    EXPECT_EQ(CombinedMeetingReminderOverlayView::rowMinutesPhrase(12), QStringLiteral("in 12 min"));

    // The flag is the compact form, which takes the shorter label; the last check keeps the two
    // from becoming the same text.
    EXPECT_EQ(ReminderTakeNotesButton::joinLabel(false), localized("overlay.join_take_notes", "Join & Take Notes"));
    EXPECT_EQ(ReminderTakeNotesButton::joinLabel(true), localized("overlay.join_notes", "Join & Notes"));
    EXPECT_NE(ReminderTakeNotesButton::joinLabel(false), ReminderTakeNotesButton::joinLabel(true));
}

TEST(MeetingCardTextsTest, HelpTextAndFormattedDuration)
{
    // With no excerpt the title is returned bare. An excerpt is put in quotes and gets three dots
    // even when it is as short as "abc".
    EXPECT_EQ(TranscriptionReadyOverlayView::helpText(QStringLiteral("Weekly sync"), QString()),
        QStringLiteral("Weekly sync"));
    EXPECT_EQ(TranscriptionReadyOverlayView::helpText(QStringLiteral("Weekly sync"), QStringLiteral("abc")),
        QStringLiteral("\"abc...\""));

    // Seconds are cut, not rounded, and minutes do not roll over into hours: 3725.9 becomes 3725,
    // which is 62 * 60 + 5, so "62:05". 59.999 stays at "0:59". Negative, NaN and infinite input
    // gives "0:00"; converting the last two straight to an integer would be undefined in C++.
    const struct {
        double seconds;
        const char* expected;
    } durations[] = {
        { 3725.9, "62:05" },
        { 59, "0:59" },
        { 4503, "75:03" },
        { 0, "0:00" },
        { 60, "1:00" },
        { 59.999, "0:59" },
        { -3, "0:00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
    };
    for (const auto& d : durations)
        EXPECT_EQ(MeetingEndedOverlayView::formattedDuration(d.seconds), QString::fromLatin1(d.expected))
            << d.seconds;
}

// ---- The reminder cards

TEST(MeetingReminderCardTest, TheSingleCardShowsTheBellThePhraseAndTheTitleOnOneLine)
{
    // The card is made without a link, so its four callbacks stay unused here; the full-size
    // take-notes control is what the last check of this block expects.
    MeetingReminderOverlayView card(kCardsLongTitle, 5, std::nullopt, [] {}, [] {}, [] {}, [] {});
    cardsLaidOut(card);
    EXPECT_EQ(card.bell()->size(), QSize(32, 32));
    EXPECT_TRUE(card.bell()->isCircle());
    EXPECT_EQ(card.bell()->symbol(), QStringLiteral("bell.fill"));
    EXPECT_EQ(card.minutesLabel()->text(), QStringLiteral("Meeting in 5 min"));
    EXPECT_EQ(card.titleLabel()->text(), kCardsLongTitle);
    expectOneCutLine(*card.titleLabel(), "single title");
    EXPECT_FALSE(card.takeNotes()->isCompact());

    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        // The scheme is switched on a living card, which proves that the accent and the bell are
        // recoloured and not just set at construction.
        card.setColorScheme(scheme);
        EXPECT_EQ(card.accent(), systemBlue(scheme));
        EXPECT_EQ(card.bell()->symbolColor(), systemBlue(scheme));
        EXPECT_EQ(card.bell()->fill(), withOpacity(systemBlue(scheme), 0.15));
    }
    // Names from outside stay text.
    MeetingReminderOverlayView markup(QStringLiteral("<b>Budget</b>"), 0, std::nullopt, [] {}, [] {}, [] {}, [] {});
    EXPECT_EQ(markup.titleLabel()->text(), QStringLiteral("<b>Budget</b>"));
}

TEST(MeetingReminderCardTest, TheTakeNotesControlWithAndWithoutALink)
{
    // The counters live inside the loop, so both forms start from zero. Within one pass they are
    // shared by the plain and the split control.
    for (bool compact : { false, true }) {
        int starts = 0;
        int joinsAndStarts = 0;
        int joins = 0;
        // The callbacks come in the order start, join and start, join. Without a link there is
        // nothing to join: the main button runs the first, and the menu parts are null, so callers
        // must test those pointers before use.
        ReminderTakeNotesButton plain(
            std::nullopt, [&] { ++starts; }, [&] { ++joinsAndStarts; }, [&] { ++joins; }, compact);
        EXPECT_EQ(plain.mainButton()->text(), localized("meeting.button_take_notes", "Take Notes")) << compact;
        EXPECT_FALSE(plain.menuButton()) << compact;
        EXPECT_FALSE(plain.menu()) << compact;
        EXPECT_FALSE(plain.separator()) << compact;
        plain.mainButton()->click();
        EXPECT_EQ(starts, 1) << compact;

        // With a link the main button runs the second callback, and the other two move into the
        // menu.
        ReminderTakeNotesButton split(QStringLiteral("https://meet.example/x"), [&] { ++starts; },
            [&] { ++joinsAndStarts; }, [&] { ++joins; }, compact);
        EXPECT_EQ(split.mainButton()->text(), ReminderTakeNotesButton::joinLabel(compact)) << compact;
        ASSERT_TRUE(split.separator());
        EXPECT_EQ(split.separator()->size(), QSize(1, compact ? 12 : 16)) << compact;
        ASSERT_TRUE(split.menuButton());
        EXPECT_EQ(split.menuButton()->accessibleName(), localized("More actions"));
        EXPECT_EQ(split.menuButton()->symbol(), QStringLiteral("chevron.down"));
        // The order of the actions matters below, where they are triggered by index: first the one
        // that starts notes, then the one that joins.
        const QList<QAction*> actions = split.menu()->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions[0]->text(), localized("meeting.button_take_notes_only", "Take Notes Only"));
        EXPECT_EQ(actions[1]->text(), localized("meeting.button_join_only", "Join Only"));
        EXPECT_FALSE(actions[0]->icon().isNull());
        EXPECT_FALSE(actions[1]->icon().isNull());
        split.mainButton()->click();
        // trigger() runs the action without opening the menu, which would otherwise wait for a
        // user.
        actions[0]->trigger();
        actions[1]->trigger();
        EXPECT_EQ(joinsAndStarts, 1) << compact;
        // Two, because the plain control's click above already counted one start; the split
        // control's first menu action adds the second.
        EXPECT_EQ(starts, 2) << compact;
        EXPECT_EQ(joins, 1) << compact;

        split.resize(split.sizeHint());
        const QImage image = drawnCard(split);
        // Three pixels in from the left at half height lies on the button's background, clear of
        // the label. rgb() leaves the alpha out of the comparison.
        EXPECT_EQ(image.pixelColor(3, split.height() / 2).rgb(), overlayGreen().rgb()) << compact;
        // The compact form is smaller.
        if (compact) {
            ReminderTakeNotesButton full(QStringLiteral("https://meet.example/x"), [] {}, [] {}, [] {}, false);
            EXPECT_LT(split.sizeHint().height(), full.sizeHint().height());
        }
    }
    EXPECT_TRUE(IconRegistry::contains(QStringLiteral("arrow.up.forward")));
    EXPECT_TRUE(IconRegistry::contains(QStringLiteral("note.text")));
}

TEST(MeetingReminderCardTest, TheCombinedCardShowsEveryRowAndGrows)
{
    // Minutes of 15, 1 and 0 cover the three row phrases, and the missing link in the middle row
    // covers a row without a menu. As the times differ, the heading names just the count.
    QList<PendingMeetingReminder> three = {
        reminderOf(kCardsLongTitle, 15, QStringLiteral("https://meet.example/a")),
        reminderOf(QStringLiteral("Roadmap"), 1),
        reminderOf(QStringLiteral("Hiring sync"), 0, QStringLiteral("https://meet.example/c")),
    };
    CombinedMeetingReminderOverlayView card(three, [](auto&) {}, [](auto&) {}, [](auto&) {}, [] {});
    cardsLaidOut(card);
    EXPECT_EQ(card.headingLabel()->text(), QStringLiteral("3 upcoming meetings"));
    EXPECT_EQ(card.bell()->size(), QSize(28, 28));
    ASSERT_EQ(card.rows().size(), 3);
    const QStringList phrases { QStringLiteral("in 15 min"), QStringLiteral("in 1 min"), QStringLiteral("starting") };
    for (int i = 0; i < 3; ++i) {
        const auto& row = card.rows()[i];
        EXPECT_EQ(row.title->text(), three[i].title) << i;
        EXPECT_EQ(row.minutes->text(), phrases[i]) << i;
        EXPECT_TRUE(row.takeNotes->isCompact()) << i;
        EXPECT_EQ(row.dot->size(), QSize(5, 5)) << i;
        // A row has a menu exactly when its reminder has a link: here rows 0 and 2, not row 1.
        EXPECT_EQ(bool(row.takeNotes->menu()), bool(three[i].meetingLink)) << i;
        // Rows top to bottom in arrival order.
        if (i > 0) {
            // Positions are mapped to the card first; a title's own y is relative to its parent
            // and would say nothing about the order of rows.
            EXPECT_GT(row.title->mapTo(&card, QPoint()).y(), card.rows()[i - 1].title->mapTo(&card, QPoint()).y());
        }
    }
    expectOneCutLine(*card.rows()[0].title, "row title");

    QList<PendingMeetingReminder> ten;
    // Ten reminders at the same minute also take the heading's shared-time path.
    for (int i = 0; i < 10; ++i)
        ten << reminderOf(QStringLiteral("Meeting %1").arg(i + 1), 10);
    CombinedMeetingReminderOverlayView tall(ten, [](auto&) {}, [](auto&) {}, [](auto&) {}, [] {});
    cardsLaidOut(tall);
    EXPECT_EQ(tall.rows().size(), 10);
    EXPECT_EQ(tall.headingLabel()->text(), QStringLiteral("10 meetings in 10 min"));
    // Seven rows more than the card above. The bound asks for over 120 pixels of growth, which a
    // height limit or a scrolling list would miss.
    EXPECT_GT(tall.cardSizeHint().height(), card.cardSizeHint().height() + 6 * 20) << "no limit, no scrolling";
    const auto& last = tall.rows().last();
    // Maps the bottom-left corner of the last control and holds it to the card rectangle, since
    // the widget goes on past that rectangle for the shadow.
    EXPECT_LE(last.takeNotes->mapTo(&tall, QPoint(0, last.takeNotes->height())).y(), int(tall.cardRect().bottom()));
}

// ---- The auto-recording notice

TEST(AutoRecordingCardTest, TheBadgeTheTitlesAndTheStopButton)
{
    // An absent title and an empty one are different cases: std::nullopt leaves the meeting title
    // label out, while QString() makes an optional with a value, so the label exists with no text.
    // The label pointer is therefore null in the first case alone.
    const struct {
        const char* name;
        std::optional<QString> title;
    } titles[] = { { "no title", std::nullopt }, { "empty title", QString() }, { "long title", kCardsLongTitle } };
    for (const auto& t : titles) {
        // Declared ahead of the card, so it is destroyed after the card that holds its address.
        CardsStillDesktop desktop;
        AutoRecordingStartedOverlayView card(QStringLiteral("Zoom"), QIcon(), t.title, [] {}, [] {}, &desktop);
        cardsLaidOut(card);
        EXPECT_EQ(card.titleLabel()->text(),
            fillPlaceholders(localized("overlay.label_recording %@", "Recording %@"), { QStringLiteral("Zoom") }))
            << t.name;
        EXPECT_EQ(bool(card.meetingTitleLabel()), bool(t.title)) << t.name;
        if (t.title) {
            EXPECT_EQ(card.meetingTitleLabel()->text(), *t.title) << t.name;
        }
    }
    CardsStillDesktop desktop;
    // A null icon makes the badge fall back to the camera symbol on a tinted square; the card
    // further down has a real icon.
    AutoRecordingStartedOverlayView card(QStringLiteral("Zoom"), QIcon(), kCardsLongTitle, [] {}, [] {}, &desktop);
    cardsLaidOut(card);
    expectOneCutLine(*card.meetingTitleLabel(), "meeting title");
    EXPECT_EQ(card.badge()->size(), QSize(24, 24));
    EXPECT_FALSE(card.badge()->isCircle());
    EXPECT_EQ(card.badge()->symbol(), QStringLiteral("video.fill"));
    EXPECT_EQ(card.badge()->symbolColor(), overlayGreen());
    EXPECT_EQ(card.badge()->fill(), withOpacity(overlayGreen(), 0.15));
    EXPECT_EQ(card.accent(), overlayGreen());
    EXPECT_DOUBLE_EQ(card.accentShadowOpacity(), 0.15);
    EXPECT_EQ(card.stopButton()->symbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(card.stopButton()->text(), localized("common.button_stop", "Stop"));
    // The stop button and the light use the system red, which depends on the scheme, so they are
    // checked in both. The green of the badge and accent takes no scheme and is checked once
    // above.
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        card.setColorScheme(scheme);
        const QColor red = systemRed(scheme);
        EXPECT_EQ(card.stopButton()->foreground(), red);
        EXPECT_EQ(card.stopButton()->fill(), withOpacity(red, 0.12));
        EXPECT_EQ(card.stopButton()->border(), withOpacity(red, 0.25));
        EXPECT_EQ(card.indicator()->color(), red);
    }

    AutoRecordingStartedOverlayView withIcon(
        QStringLiteral("Zoom"), cardsSolidIcon(QColor(40, 90, 200)), std::nullopt, [] {}, [] {}, &desktop);
    EXPECT_TRUE(withIcon.badge()->hasImage());
    cardsLaidOut(withIcon);
    const QImage image = drawnCard(withIcon);
    // The badge's centre is mapped into the card because the picture is of the whole card. The
    // icon's blue there shows that the image was painted, not just stored.
    const QPoint centre = withIcon.badge()->mapTo(&withIcon, withIcon.badge()->rect().center());
    EXPECT_EQ(image.pixelColor(centre).rgb(), QColor(40, 90, 200).rgb());

    int stops = 0;
    int dismissals = 0;
    AutoRecordingStartedOverlayView clicks(
        QStringLiteral("Zoom"), QIcon(), std::nullopt, [&] { ++stops; }, [&] { ++dismissals; }, &desktop);
    // The card does not disable its button after the first click, so whoever handles the stop must
    // accept a repeated call.
    clicks.stopButton()->click();
    clicks.stopButton()->click();
    clicks.closeButton()->click();
    EXPECT_EQ(stops, 2) << "every click is reported";
    EXPECT_EQ(dismissals, 1);
}

// Runs on real time, since the pulse is a Qt animation and is not driven by the fake clock. The
// waits add up to more than a second.
TEST(AutoRecordingCardTest, TheLightPulsesWhileOnScreenAndStandsStillWithReduceMotion)
{
    CardsStillDesktop desktop;
    AutoRecordingStartedOverlayView card(QStringLiteral("Zoom"), QIcon(), std::nullopt, [] {}, [] {}, &desktop);
    RecordingPulseIndicator* light = card.indicator();
    // Rest means phase 0: a ring at its natural size and half opacity, the values the formulas
    // below give for that phase.
    EXPECT_FALSE(light->isPulsing()) << "at rest until on screen";
    EXPECT_DOUBLE_EQ(light->ringScale(), 1.0);
    EXPECT_DOUBLE_EQ(light->ringOpacity(), 0.5);
    // Showing the card is what starts the pulse; no separate start call is made.
    card.show();
    EXPECT_TRUE(light->isPulsing());
    EXPECT_TRUE(light->showsRing());
    EXPECT_EQ(light->animation().duration(), 1000);
    EXPECT_EQ(light->animation().easingCurve().type(), QEasingCurve::BezierSpline);
    // Half a second in: slow at the ends, so about halfway.
    QTest::qWait(500);
    // The bounds are wide because a real wait can overrun. What must hold exactly is the link
    // between the phase and the ring: at phase 0.5 the scale is 1.2 and the opacity 0.25.
    EXPECT_GT(light->phase(), 0.2);
    EXPECT_LT(light->phase(), 0.9);
    EXPECT_NEAR(light->ringScale(), 1.0 + 0.4 * light->phase(), 1e-9);
    EXPECT_NEAR(light->ringOpacity(), 0.5 * (1 - light->phase()), 1e-9);
    // Past the second it comes back.
    QTest::qWait(700);
    EXPECT_TRUE(light->isPulsing());
    // About 1200 ms have passed in all, so the first run of 1000 ms is over and the animation is
    // on its way back. A wait that reached 2000 ms would find it running forward again.
    EXPECT_EQ(light->animation().direction(), QAbstractAnimation::Backward);
    card.hide();
    EXPECT_FALSE(light->isPulsing());

    // Changed while the card is hidden and picked up at the next show, so the setting is not fixed
    // at construction. The phase must also return to 0 and not stay where the hidden pulse
    // stopped.
    desktop.reduce = true;
    card.show();
    EXPECT_FALSE(light->isPulsing());
    EXPECT_FALSE(light->showsRing());
    EXPECT_DOUBLE_EQ(light->phase(), 0);
}

// ---- The silence question

TEST(SilenceCardTest, TheQuestionItsButtonsAndTheirColours)
{
    int keeps = 0;
    int stops = 0;
    int dismissals = 0;
    // The callbacks come in the order keep, stop, dismiss. All three have the same type, so a swap
    // would compile; the separate counters are what would show it.
    AudioSilenceConfirmationOverlayView card(
        QStringLiteral("Google Meet"), [&] { ++keeps; }, [&] { ++stops; }, [&] { ++dismissals; });
    cardsLaidOut(card);
    EXPECT_EQ(card.titleLabel()->text(), localized("overlay.label_no_audio", "No audio from the call"));
    EXPECT_EQ(card.questionLabel()->text(),
        fillPlaceholders(
            localized("overlay.label_keep_recording %@", "Keep recording %@?"), { QStringLiteral("Google Meet") }));
    EXPECT_EQ(card.keepButton()->text(), localized("common.button_keep", "Keep"));
    EXPECT_EQ(card.stopButton()->text(), localized("common.button_stop", "Stop"));
    EXPECT_EQ(card.icon()->symbol(), QStringLiteral("waveform.badge.exclamationmark"));
    EXPECT_EQ(card.icon()->size(), QSize(32, 32));
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        // Orange marks the question, while green and red mark the two answers, and all of them
        // follow the scheme.
        card.setColorScheme(scheme);
        EXPECT_EQ(card.accent(), systemOrange(scheme));
        EXPECT_EQ(card.icon()->symbolColor(), systemOrange(scheme));
        EXPECT_EQ(card.keepButton()->foreground(), systemGreen(scheme));
        EXPECT_NE(card.keepButton()->foreground(), overlayGreen()) << "the system green, not the overlay's";
        EXPECT_EQ(card.stopButton()->foreground(), systemRed(scheme));
    }
    card.keepButton()->click();
    card.stopButton()->click();
    card.closeButton()->click();
    EXPECT_EQ(keeps, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(dismissals, 1) << "the card reports close as close; the controller makes it Keep";
}

// ---- The meeting-ended card

class MeetingEndedCardTest : public ::testing::Test {
protected:
    // Builds a laid-out card on the fake clock. The card asks for its timeout through a callback
    // that reads autoStop, so a test can change the value after the card is made. The recorded
    // length is fixed at 3725.9 seconds, shown as 62:05.
    std::unique_ptr<MeetingEndedOverlayView> make(bool recording, qint64 timeout,
        std::optional<QString> title = QStringLiteral("Weekly sync"), QIcon icon = QIcon())
    {
        autoStop = timeout;
        auto card = std::make_unique<MeetingEndedOverlayView>(
            QStringLiteral("Zoom"), std::move(icon), std::move(title), recording, 3725.9, [this] { ++stops; },
            [this] { ++continues; }, [this] { ++dismissals; }, [this] { return autoStop; }, clock);
        cardsLaidOut(*card);
        return card;
    }
    // Builds the button text for n from the same key and fallback as the plain English "Stop (5)",
    // so the checks do not depend on the language.
    static QString countdownText(int n)
    {
        return fillPlaceholders(localized("meeting.button_stop_countdown", "Stop (%@)"), { QString::number(n) });
    }

    // The cards call back into these fields and use this clock. They are locals of the test
    // bodies, so they are gone before the fixture is destroyed.
    FakeClock clock;
    qint64 autoStop = 5;
    int stops = 0;
    int continues = 0;
    int dismissals = 0;
};

TEST_F(MeetingEndedCardTest, TheCountdownRunsFromTheTimeoutToOneAndStays)
{
    auto card = make(true, 5);
    EXPECT_FALSE(card->isCountingDown()) << "idle until on screen";
    card->show();
    // The first entry is read before any tick: the full timeout must show as soon as the card
    // appears.
    QStringList shown { card->stopButton()->text() };
    // Six ticks for a timeout of 5: four bring the number from 5 to 1, the fifth stops the timer
    // with 1 still showing, and the sixth proves that nothing moves any more.
    for (int tick = 0; tick < 6; ++tick) {
        clock.advance(MeetingEndedOverlayView::tickMs);
        shown << card->stopButton()->text();
    }
    EXPECT_EQ(shown,
        (QStringList { countdownText(5), countdownText(4), countdownText(3), countdownText(2), countdownText(1),
            countdownText(1), countdownText(1) }));
    EXPECT_FALSE(card->isCountingDown()) << "the tick after 1 stops the timer";
    // Nothing is left on the clock although the card is still on screen, so the timer has really
    // ended and is not just being ignored.
    EXPECT_EQ(clock.pendingTimers(), 0);

    // The shortest count: 1 is both the first and the last number. The timer still runs for one
    // tick, and 0 is not shown.
    auto one = make(true, 1);
    one->show();
    EXPECT_EQ(one->stopButton()->text(), countdownText(1));
    EXPECT_TRUE(one->isCountingDown());
    clock.advance(MeetingEndedOverlayView::tickMs);
    EXPECT_FALSE(one->isCountingDown());
    EXPECT_EQ(one->countdown(), 1);
}

TEST_F(MeetingEndedCardTest, NoTimeoutOrNoRecordingStartsNoTimer)
{
    // Zero and negative timeouts both mean no automatic stop: the button has no number, but the
    // choice to stop or continue remains.
    for (qint64 timeout : { qint64(0), qint64(-1) }) {
        auto card = make(true, timeout);
        card->show();
        EXPECT_EQ(card->stopButton()->text(), localized("common.button_stop", "Stop")) << timeout;
        EXPECT_FALSE(card->isCountingDown()) << timeout;
        EXPECT_TRUE(card->continueButton()) << timeout;
    }
    // The line under the heading takes the title whenever there is one, even an empty one; the
    // app's name steps in just for an absent title.
    const struct {
        const char* name;
        std::optional<QString> title;
        QString expected;
    } idle[] = {
        { "title", QStringLiteral("Weekly sync"), QStringLiteral("Weekly sync") },
        { "empty title", QString(), QString() },
        { "no title", std::nullopt, QStringLiteral("Zoom") },
    };
    for (const auto& c : idle) {
        // Without a recording there is nothing to stop or continue, so both button pointers are
        // null and the timeout of 5 is not used.
        auto card = make(false, 5, c.title);
        card->show();
        EXPECT_FALSE(card->stopButton()) << c.name;
        EXPECT_FALSE(card->continueButton()) << c.name;
        EXPECT_FALSE(card->isCountingDown()) << c.name;
        EXPECT_EQ(card->detailLabel()->text(), c.expected) << c.name;
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
    auto longTitle = make(false, 5, kCardsLongTitle);
    expectOneCutLine(*longTitle->detailLabel(), "meeting title");
}

TEST_F(MeetingEndedCardTest, StopFreezesTheNumberAndLeavingTheScreenStopsTheTimer)
{
    auto card = make(true, 5);
    card->show();
    // Two ticks bring 5 down to 3. The click must then hold that number, so the five further
    // ticks, more than enough to finish the count, change nothing.
    clock.advance(2 * MeetingEndedOverlayView::tickMs);
    EXPECT_EQ(card->countdown(), 3);
    card->stopButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(card->isCountingDown());
    clock.advance(5 * MeetingEndedOverlayView::tickMs);
    EXPECT_EQ(card->stopButton()->text(), countdownText(3));

    auto other = make(true, 5);
    other->show();
    // Continue ends the count just as Stop does, so the choice cannot be followed by a number that
    // keeps falling.
    other->continueButton()->click();
    EXPECT_EQ(continues, 1);
    EXPECT_FALSE(other->isCountingDown());

    // Close reports only; going off screen stops the count, and a new
    // showing counts from the timeout again.
    auto closed = make(true, 5);
    closed->show();
    clock.advance(MeetingEndedOverlayView::tickMs);
    closed->closeButton()->click();
    EXPECT_EQ(dismissals, 1);
    // Close does not end the count by itself; the owner has to take the card off the screen for
    // that.
    EXPECT_TRUE(closed->isCountingDown());
    closed->hide();
    EXPECT_FALSE(closed->isCountingDown());
    // Changed between the two showings: 8, and not the 4 left over or the earlier 5, shows that
    // the callback is asked again at each show.
    autoStop = 8;
    closed->show();
    EXPECT_EQ(closed->countdown(), 8);
    EXPECT_TRUE(closed->isCountingDown());
}

TEST_F(MeetingEndedCardTest, TheRecordingLineTheIconAndTheColours)
{
    // The recording form puts the length in the detail line, in place of the meeting's title:
    // 3725.9 seconds read as 62:05.
    auto card = make(true, 5);
    EXPECT_EQ(card->titleLabel()->text(), localized("meeting.label_ended", "Meeting ended"));
    EXPECT_EQ(card->detailLabel()->text(),
        fillPlaceholders(localized("meeting.label_recording_duration %@", "Recording: %@"), { QStringLiteral("62:05") }));
    EXPECT_EQ(card->continueButton()->text(), localized("meeting.button_continue", "Continue"));
    EXPECT_EQ(card->icon()->symbol(), QStringLiteral("video.slash.fill"));
    EXPECT_TRUE(IconRegistry::contains(QStringLiteral("video.slash.fill")));
    EXPECT_EQ(card->icon()->size(), QSize(32, 32));
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        card->setColorScheme(scheme);
        // The neutral colours come from a theme made for the same scheme. Building it inside the
        // loop keeps the expected values in step with the card.
        const OverlayTheme theme { scheme };
        EXPECT_EQ(card->accent(), systemOrange(scheme));
        EXPECT_EQ(card->detailLabel()->color(), systemOrange(scheme));
        EXPECT_EQ(card->icon()->fill(), theme.controlFill());
        EXPECT_EQ(card->icon()->symbolColor(), theme.secondaryText());
        EXPECT_EQ(card->stopButton()->fill(), withOpacity(systemRed(scheme), 0.15));
        EXPECT_EQ(card->stopButton()->border(), withOpacity(systemRed(scheme), 0.30));
        EXPECT_EQ(card->continueButton()->fill(), theme.controlFill());
        // No value means no outline at all, unlike the stop button, which has a red one at 30 %.
        EXPECT_EQ(card->continueButton()->border(), std::nullopt);
    }
    // Orange is kept for the recording line; an idle card shows its detail in the ordinary
    // secondary colour.
    auto idle = make(false, 5);
    idle->setColorScheme(ColorScheme::dark);
    EXPECT_EQ(idle->detailLabel()->color(), OverlayTheme { ColorScheme::dark }.secondaryText());

    // The app's icon replaces the crossed-out camera and is drawn at 0.6 opacity.
    auto withIcon = make(false, 5, std::nullopt, cardsSolidIcon(QColor(200, 30, 30)));
    EXPECT_TRUE(withIcon->icon()->hasImage());
    EXPECT_DOUBLE_EQ(withIcon->icon()->imageOpacity(), 0.6);
}

// ---- The transcription toast

TEST(TranscriptionCardTest, TheTitleTheTooltipAndTheButtons)
{
    int views = 0;
    int dismissals = 0;
    // The angle brackets are there for the tooltip checks: Qt can read a tooltip as rich text, and
    // an unescaped tag would vanish from it.
    TranscriptionReadyOverlayView card(
        kCardsLongTitle, QStringLiteral("We agreed to ship <the beta>"), [&] { ++views; }, [&] { ++dismissals; });
    cardsLaidOut(card);
    EXPECT_EQ(card.titleLabel()->text(), localized("transcription.label_ready", "Transcription ready"));
    EXPECT_EQ(card.noteTitleLabel()->text(), kCardsLongTitle);
    expectOneCutLine(*card.noteTitleLabel(), "note title");
    // The heading keeps its line whole beside a long note title.
    EXPECT_EQ(card.titleLabel()->linesAt(card.titleLabel()->width()), QStringList { card.titleLabel()->text() });
    // helpText() keeps the raw characters; the escaping belongs to the tooltip alone. Escaping in
    // helpText() as well would show the entities themselves to the user.
    EXPECT_EQ(card.helpText(), QStringLiteral("\"We agreed to ship <the beta>...\""));
    // Markup in the excerpt is shown, not read.
    EXPECT_TRUE(card.textColumn()->toolTip().contains(QStringLiteral("&lt;the beta&gt;")));
    EXPECT_EQ(card.viewNoteButton()->text(), localized("transcription.button_view_note", "View Note"));
    EXPECT_EQ(card.viewNoteButton()->symbol(), QStringLiteral("doc.text"));
    EXPECT_EQ(card.icon()->symbol(), QStringLiteral("checkmark.circle.fill"));
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        // The accent and the button share one blue, the button's fill and outline being the same
        // colour at 12 % and 25 %.
        card.setColorScheme(scheme);
        const QColor blue = systemBlue(scheme);
        EXPECT_EQ(card.accent(), blue);
        EXPECT_EQ(card.viewNoteButton()->foreground(), blue);
        EXPECT_EQ(card.viewNoteButton()->fill(), withOpacity(blue, 0.12));
        EXPECT_EQ(card.viewNoteButton()->border(), withOpacity(blue, 0.25));
    }
    card.viewNoteButton()->click();
    card.closeButton()->click();
    EXPECT_EQ(views, 1);
    EXPECT_EQ(dismissals, 1);

    // An empty excerpt falls back to the note's title, without the quotes and dots.
    TranscriptionReadyOverlayView bare(QStringLiteral("Weekly sync"), QString(), [] {}, [] {});
    EXPECT_EQ(bare.helpText(), QStringLiteral("Weekly sync"));
}

// ---- The card's shadow

class ShadowTestCard final : public OverlayCard {
public:
    // A card without content, so the picture holds nothing but the base class's own painting and
    // any unevenness comes from there.
    explicit ShadowTestCard(QSize card)
        : OverlayCard(QColor(0, 122, 255))
        , m_card(card)
    {
    }
    QSize sizeHint() const override
    {
        // The hint covers the card and its shadow margin on both sides, so resizing to it leaves a
        // card of the requested size in the middle.
        return m_card + QSize(2 * OverlayCard::shadowMargin, 2 * OverlayCard::shadowMargin);
    }

private:
    QSize m_card;
};

// A large card's shadow is drawn from a small blurred tile: no seams where
// its pieces meet, the same on both sides, darker below than above.
TEST(OverlayCardShadowTest, TheShadowIsEvenAlongTheEdgesAndSymmetric)
{
    // The sizes reach different cases: 600 by 300 has long edges both ways, 340 by 44 is too low
    // for the upright scan, and 120 by 90 leaves short stretches of 40 and 10 pixels between the
    // corners.
    for (QSize size : { QSize(600, 300), QSize(340, 44), QSize(120, 90) }) {
        ShadowTestCard card(size);
        card.resize(card.sizeHint());
        const QImage image = drawnCard(card);
        const QRect r = card.cardRect().toRect();
        // The picture starts out clear, so outside the card the alpha is the strength of the
        // shadow itself.
        auto alphaAt = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };
        const int below = r.y() + r.height() + 5;
        const int right = r.x() + r.width() + 4;
        // Starts at the opposite ends of the alpha range, so the first pixel read sets both.
        int lowest = 255;
        int highest = 0;
        // Forty pixels are left out at both ends, because the shadow rightly changes as it rounds
        // a corner; only the straight part has to be even.
        for (int x = r.x() + 40; x < r.x() + r.width() - 40; ++x) {
            lowest = std::min(lowest, alphaAt(x, below));
            highest = std::max(highest, alphaAt(x, below));
        }
        if (r.width() > 80) {
            EXPECT_GT(highest, 0) << size.width();
            // One step of alpha is allowed for rounding. A seam between two pieces would show as a
            // larger jump along the line.
            EXPECT_LE(highest - lowest, 1) << size.width() << "x" << size.height();
        }
        // Compares columns equally far outside the left and right edges. For a card covering
        // columns 40 to 639, a distance of 1 reads columns 39 and 640; the -1 is there because x +
        // width is already the first column outside.
        for (int d = 1; d < 16; ++d) {
            const int y = r.center().y();
            EXPECT_NEAR(alphaAt(r.x() - d, y), alphaAt(r.x() + r.width() - 1 + d, y), 2)
                << size.width() << "x" << size.height() << " at " << d;
        }
        // Reset, or the values from the line below the card would leak into the scan beside it.
        lowest = 255;
        highest = 0;
        for (int y = r.y() + 40; y < r.y() + r.height() - 40; ++y) {
            lowest = std::min(lowest, alphaAt(right, y));
            highest = std::max(highest, alphaAt(right, y));
        }
        // A card 80 pixels high or less has no rows left after the corners are skipped. The loop
        // then does not run, and the two limits say nothing.
        if (r.height() > 80) {
            EXPECT_LE(highest - lowest, 1) << size.width() << "x" << size.height();
        }
        // The row below is one pixel farther from the card than the row above, since y + height is
        // itself already outside. It must be darker even so, which shows that the shadow is
        // shifted down.
        EXPECT_GT(alphaAt(r.center().x(), r.y() + r.height() + 6), alphaAt(r.center().x(), r.y() - 6));
    }
}

// ---- Every card in both schemes

TEST(MeetingCardSchemesTest, EveryCardIsLightWithBlackTextInDarkAndDarkWithWhiteInLight)
{
    // The clock and the desktop come before the table, whose factories capture them by reference,
    // so they outlive the cards.
    FakeClock clock;
    CardsStillDesktop desktop;
    const struct {
        const char* name;
        std::function<std::unique_ptr<OverlayCard>()> make;
        // Fetches the heading through a static_cast that checks nothing at run time. It is valid
        // because a getter is called just on cards from the factory in its own row; keep the two
        // types the same when adding a row.
        std::function<OverlayTextLabel*(OverlayCard&)> title;
    } cards[] = {
        { "reminder",
            [] {
                return std::make_unique<MeetingReminderOverlayView>(
                    kCardsLongTitle, 5, QStringLiteral("https://meet.example/x"), [] {}, [] {}, [] {}, [] {});
            },
            [](OverlayCard& c) { return static_cast<MeetingReminderOverlayView&>(c).minutesLabel(); } },
        { "combined",
            [] {
                return std::make_unique<CombinedMeetingReminderOverlayView>(
                    QList<PendingMeetingReminder> { reminderOf(QStringLiteral("A"), 5), reminderOf(QStringLiteral("B"), 5) },
                    [](auto&) {}, [](auto&) {}, [](auto&) {}, [] {});
            },
            [](OverlayCard& c) { return static_cast<CombinedMeetingReminderOverlayView&>(c).headingLabel(); } },
        { "auto-recording",
            [&] {
                return std::make_unique<AutoRecordingStartedOverlayView>(
                    QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync"), [] {}, [] {}, &desktop);
            },
            [](OverlayCard& c) { return static_cast<AutoRecordingStartedOverlayView&>(c).titleLabel(); } },
        { "silence",
            [] {
                return std::make_unique<AudioSilenceConfirmationOverlayView>(
                    QStringLiteral("Zoom"), [] {}, [] {}, [] {});
            },
            [](OverlayCard& c) { return static_cast<AudioSilenceConfirmationOverlayView&>(c).titleLabel(); } },
        { "meeting ended",
            [&] {
                // Made as a recording with a timeout of 5, but the card is not shown in this test,
                // so its countdown stays idle.
                return std::make_unique<MeetingEndedOverlayView>(QStringLiteral("Zoom"), QIcon(), std::nullopt, true,
                    62.0, [] {}, [] {}, [] {}, [] { return qint64(5); }, clock);
            },
            [](OverlayCard& c) { return static_cast<MeetingEndedOverlayView&>(c).titleLabel(); } },
        { "transcription",
            [] {
                return std::make_unique<TranscriptionReadyOverlayView>(
                    QStringLiteral("Weekly sync"), QStringLiteral("abc"), [] {}, [] {});
            },
            [](OverlayCard& c) { return static_cast<TranscriptionReadyOverlayView&>(c).titleLabel(); } },
    };
    for (const auto& c : cards) {
        auto card = c.make();
        cardsLaidOut(*card);
        EXPECT_GE(card->cardSizeHint().height(), 40) << c.name;
        // One card goes through both schemes, so the second pass also checks that a switch
        // repaints the card in full.
        for (ColorScheme scheme : { ColorScheme::dark, ColorScheme::light }) {
            card->setColorScheme(scheme);
            // The cards contrast with the desktop: the dark scheme has the light card with black
            // text, the light scheme the dark card with white text.
            const bool lightCard = scheme == ColorScheme::dark;
            EXPECT_EQ(c.title(*card)->color(), lightCard ? QColor(Qt::black) : QColor(Qt::white)) << c.name;
            const QImage image = drawnCard(*card);
            // Six pixels in from the left at half height is past the outline and still before the
            // content, so the pixel shows the plain fill.
            const QPoint inside(int(card->cardRect().left() + 6), int(card->cardRect().center().y()));
            const QColor fill = image.pixelColor(inside);
            EXPECT_EQ(fill.lightness() > 128, lightCard) << c.name << " " << fill.name().toStdString();
            // The card is slightly see-through, a little less so when light. One step of 8-bit
            // alpha is about 0.004, so 0.01 allows for rounding but still tells 0.92 from 0.88.
            EXPECT_NEAR(fill.alphaF(), lightCard ? 0.92 : 0.88, 0.01) << c.name;
            // The accent edge, at 30 %, on the card's top edge.
            const QColor edge = image.pixelColor(int(card->cardRect().center().x()), int(card->cardRect().top()));
            // Checks that something is painted on the topmost row of the card; the colour itself
            // is not compared.
            EXPECT_GT(edge.alpha(), 0) << c.name;
        }
    }
}

} // namespace
} // namespace corvane::test
