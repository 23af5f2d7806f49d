/*
 * Drives the transcript panel, its viewport and its expanded sheet through one presentation model
 * and checks what the widgets then show. Tests build a widget on the model, open a recording with
 * begin(), push previews into it and read the widget's state back, mostly at once, since the
 * changes arrive synchronously. Two modes of the list recur: following, where it keeps to the
 * newest words, and reading, where a user action has frozen it on a snapshot. Events are pumped or
 * awaited where layout, window exposure, closing or an animation has to finish before a check.
 */
#include "realtime/ui/RealtimeTranscriptPanel.h"

#include "realtime/ui/RealtimeExpandedTranscript.h"
#include "realtime/ui/RealtimeScrollIntent.h"
#include "realtime/ui/RealtimeStatusHeader.h"
#include "realtime/ui/RealtimeText.h"
#include "realtime/ui/RealtimeTranscriptViewport.h"
#include "tests/realtime/ui/PresentationFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Motion is reduced by default, so a scroll to the newest words lands at once and a test can
// compare positions right after a feed. Tests about fades or scroll animation pass false
// themselves.
RealtimeStyle panelTestStyle(double textScale = 1.0, bool reduceMotion = true)
{
    RealtimeStyle style = RealtimeStyle::fromPalette();
    style.textScale = textScale;
    style.reduceMotion = reduceMotion;
    return style;
}

// A wheel turn over `widget`'s middle, as the window system delivers it.
void wheelOver(QWidget* widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    // An angle delta of 120 is one wheel notch, and positive means up, towards older text. A list
    // already at its top therefore gets the event but has no room to move.
    QWheelEvent event(
        at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers before it returns and does not take ownership, so the event can live on
    // the stack and callers can check the outcome on their next line.
    QApplication::sendEvent(widget, &event);
}

class RealtimeTranscriptPanelTest : public ::testing::Test {
protected:
    // Widgets under test are locals of the test bodies and take this model in their constructors.
    // As a fixture member it is destroyed after them.
    RealtimePresentation model;
    QUuid a = presentationRecording(1);
    QUuid b = presentationRecording(2);
    // Number of the last preview that went through feed(). Tests that call makePreview() with a
    // literal number leave it alone, and it keeps rising across begin() unless a test sets it
    // back.
    qint64 revision = 0;

    // Three turns of a transcript of `received` words, the last of them
    // shown, each word long enough that the list scrolls.
    void feed(qint64 received, RealtimeStreamPhase phase = RealtimeStreamPhase::streaming)
    {
        // At most 80 words are passed on, however many were received: feed(90) hands over words 10
        // to 89 together with the total of 90. That gap is what makes older words missing from the
        // list.
        const qint64 shown = std::min<qint64>(received, 80);
        QList<PreviewWord> words;
        // The second value splits the words in three by integer division. With 40 received, words
        // 0 to 13 give 0, 14 to 26 give 1 and 27 to 39 give 2, hence three turns. Zero received
        // never reaches the division, because the loop does not run.
        for (qint64 i = received - shown; i < received; ++i)
            words.append({ QStringLiteral(" word%1 and some more").arg(i), i * 3 / received, i * 700 });
        // The number goes up before use, so successive feeds carry 1, 2, 3 and so on. No recording
        // is named here, unlike in the direct apply() calls, so begin() has to come first.
        model.apply(makePreview(++revision, words, received, phase), std::nullopt);
    }
    static QString shownText(RealtimeTranscriptViewport* viewport)
    {
        return viewport->textView()->document()->toPlainText();
    }
};

TEST_F(RealtimeTranscriptPanelTest, DrawsNothingWhileInactiveAndTheEmptyMessageOfItsStateWithoutTurns)
{
    RealtimeTranscriptPanel panel(model, false, true, panelTestStyle());
    panel.resize(480, 300);
    panel.show();
    EXPECT_FALSE(panel.isDrawn());
    // A zero height hint means the inactive panel asks its layout for no room, even though show()
    // has been called on it.
    EXPECT_EQ(panel.sizeHint().height(), 0);
    EXPECT_EQ(panel.objectName(), QStringLiteral("recording.realtime.transcript"));
    EXPECT_EQ(panel.accessibleName(), realtimeText("realtime.title"));

    model.begin(a);
    EXPECT_TRUE(panel.isDrawn());
    // isVisibleTo() tells whether the button would show if the panel did, so the check does not
    // depend on the state of the panel's own window.
    EXPECT_FALSE(panel.expandButton()->isVisibleTo(&panel)) << "no expand button without turns";
    EXPECT_EQ(shownText(panel.viewport()), realtimeText("realtime.empty_connecting"));
    // An empty preview arrives before the pause, so the paused wording is checked on a stream that
    // has already delivered something and not on one still connecting.
    model.apply(makePreview(++revision, {}, 0), a);
    model.setPaused(true);
    EXPECT_EQ(shownText(panel.viewport()), realtimeText("realtime.empty_paused"));
    EXPECT_EQ(panel.header()->wording(), realtimeText("realtime.paused"));
    model.setPaused(false);
    feed(6);
    EXPECT_TRUE(panel.expandButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.expandButton()->objectName(), QStringLiteral("recording.realtime.expand"));
    EXPECT_GE(panel.expandButton()->minimumWidth(), 44);
    EXPECT_GE(panel.expandButton()->minimumHeight(), 44);

    model.begin(b);
    // Numbering starts over with a new recording: this preview is number 1 although the previous
    // recording had reached 2, and its state still has to show up.
    model.apply(makePreview(1, {}, 0, RealtimeStreamPhase::incomplete, RealtimeStreamFailure::transportFailure), b);
    EXPECT_EQ(shownText(panel.viewport()), realtimeText("realtime.empty_recovery"));
    EXPECT_EQ(panel.header()->wording(), realtimeText("realtime.file_recovery"));
    EXPECT_EQ(panel.header()->symbolName(), QStringLiteral("doc.text"));
    EXPECT_EQ(panel.viewport()->hintLabel()->text(), realtimeText("realtime.recovery_hint"));

    model.begin(a);
    // A cancelled stream without words takes the panel away altogether, where the failed one above
    // kept it with a recovery message.
    model.apply(makePreview(1, {}, 0, RealtimeStreamPhase::cancelled), a);
    EXPECT_FALSE(panel.isDrawn());
    EXPECT_EQ(panel.sizeHint().height(), 0);
    model.reset();
    EXPECT_FALSE(panel.isDrawn());
}

TEST_F(RealtimeTranscriptPanelTest, HeaderColoursAndHintFollowTheStream)
{
    RealtimeStyle style = panelTestStyle();
    // Three clearly different colours replace those of the palette, so a symbol that picked the
    // wrong role cannot pass by chance on a palette where two roles look alike.
    style.accent = QColor(10, 20, 200);
    style.green = QColor(0, 180, 0);
    style.secondary = QColor(120, 120, 120);
    RealtimeTranscriptPanel panel(model, false, true, style);
    panel.show();
    model.begin(a);
    feed(40);
    EXPECT_EQ(panel.header()->symbolName(), QStringLiteral("waveform"));
    EXPECT_EQ(panel.header()->symbolColor(), style.accent);
    EXPECT_FALSE(panel.viewport()->hintLabel()->isVisibleTo(&panel)) << "streaming with nothing older: no hint";
    // With 90 received and 80 handed over, 10 older words are not in the list, which brings up the
    // hint. The 40 before were all shown, so there was none.
    feed(90);
    EXPECT_EQ(panel.viewport()->hintLabel()->text(), realtimeText("realtime.recent_hint"));
    EXPECT_TRUE(panel.viewport()->hintLabel()->isVisibleTo(&panel));
    // From here the phase decides the hint: words are still missing from the list, as at 90, but
    // the finishing text takes the place of the one about recent words.
    feed(91, RealtimeStreamPhase::draining);
    EXPECT_EQ(panel.header()->wording(), realtimeText("realtime.finishing"));
    EXPECT_EQ(panel.header()->symbolName(), QStringLiteral("clock"));
    EXPECT_EQ(panel.header()->symbolColor(), style.secondary);
    EXPECT_EQ(panel.viewport()->hintLabel()->text(), realtimeText("realtime.finishing_hint"));
    feed(92, RealtimeStreamPhase::completed);
    EXPECT_EQ(panel.header()->symbolColor(), style.green);
    EXPECT_EQ(panel.header()->statusLine()->objectName(), QStringLiteral("recording.realtime.status"));
    EXPECT_EQ(panel.header()->statusLine()->accessibleName(), realtimeText("realtime.completed"));
}

TEST_F(RealtimeTranscriptPanelTest, TheWordingCrossFadesUnlessMotionIsReduced)
{
    for (bool reduceMotion : { false, true }) {
        RealtimeTranscriptPanel panel(model, false, true, panelTestStyle(1.0, reduceMotion));
        panel.show();
        model.begin(a);
        feed(3);
        EXPECT_EQ(panel.header()->wording(), realtimeText("realtime.listening"));
        // Read straight after the feed without running the event loop, so a fade that has begun
        // cannot have ended yet.
        EXPECT_EQ(panel.header()->wordingLabel()->isFading(), !reduceMotion);
        // Takes the model back to inactive, so the second pass goes through the same change of
        // wording as the first.
        model.reset();
    }
}

TEST_F(RealtimeTranscriptPanelTest, BorderOpacityAndCompactHeight)
{
    // The first argument switches the border on. Without it the opacity is 0 at either contrast,
    // and with it increased contrast raises 0.08 to 0.25.
    EXPECT_EQ(RealtimeTranscriptPanel::borderOpacity(true, RealtimeContrast::increased), 0.25);
    EXPECT_EQ(RealtimeTranscriptPanel::borderOpacity(true, RealtimeContrast::standard), 0.08);
    EXPECT_EQ(RealtimeTranscriptPanel::borderOpacity(false, RealtimeContrast::increased), 0.0);
    EXPECT_EQ(RealtimeTranscriptPanel::borderOpacity(false, RealtimeContrast::standard), 0.0);

    model.begin(a);
    feed(40);
    const struct {
        double textScale;
        int height;
    } heights[] = { { 1.0, 132 }, { 1.5, 198 }, { 2.0, 260 }, { 3.0, 260 } };
    for (const auto& c : heights) {
        RealtimeTranscriptPanel panel(model, false, true, panelTestStyle(c.textScale));
        // 600 leaves more room than the 260 cap, so the measured height comes from the fixed list
        // height and not from a lack of space.
        panel.resize(480, 600);
        panel.show();
        // Layout runs from posted events, so the text view's real height can be read only after
        // they are handled.
        QApplication::processEvents();
        EXPECT_EQ(panel.viewport()->fixedListHeight(), c.height) << c.textScale;
        EXPECT_EQ(panel.viewport()->textView()->height(), c.height) << c.textScale;
    }
    RealtimeExpandedTranscript sheet(model, panelTestStyle());
    sheet.resize(540, 560);
    sheet.show();
    QApplication::processEvents();
    EXPECT_FALSE(sheet.viewport()->fixedListHeight()) << "the sheet's list takes the height offered";
    // 260 is the most a panel's list gets, so anything above it shows that the cap does not hold
    // in the sheet.
    EXPECT_GT(sheet.viewport()->textView()->height(), 260);
    EXPECT_EQ(sheet.minimumSize(), QSize(420, 380));
    EXPECT_EQ(sheet.windowTitle(), realtimeText("realtime.expanded_title"));

    RealtimeTranscriptPanel filling(model, true, false, panelTestStyle());
    EXPECT_EQ(filling.accessibleName(), realtimeText("realtime.recording_title"));
    EXPECT_EQ(filling.header()->title(), realtimeText("realtime.recording_title"));
    EXPECT_EQ(filling.layout()->contentsMargins(), QMargins()) << "no card: no padding";
}

TEST_F(RealtimeTranscriptPanelTest, AUserScrollHoldsTheListAndCountsWhatArrives)
{
    RealtimeTranscriptPanel panel(model, false, true, panelTestStyle());
    panel.resize(480, 400);
    panel.show();
    // Scroll ranges depend on the final geometry, so the test waits until the window is really on
    // screen before it looks at the bar.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    RealtimeTranscriptViewport* viewport = panel.viewport();
    QScrollBar* bar = viewport->textView()->verticalScrollBar();
    model.begin(a);
    feed(40);
    ASSERT_EQ(model.turns().size(), 3);
    EXPECT_EQ(bar->value(), bar->maximum()) << "following shows the newest words";
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(viewport->textView()->objectName(), QStringLiteral("recording.realtime.words"));

    // setValue() moves the bar without emitting actionTriggered, while triggerAction(), used
    // further down, does emit it. That difference separates a scroll by the program from one by
    // the user.
    bar->setValue(0);
    EXPECT_TRUE(viewport->followsLatest()) << "a scroll by the program is no reading";

    // Copies taken before the wheel turn, to prove that reading freezes exactly what was on show
    // at that moment.
    const QList<RealtimePresentedTurn> held = model.turns();
    const QString heldText = shownText(viewport);
    // The bar stands at 0 here, so turning the wheel up moves nothing. The attempt alone has to
    // start reading.
    wheelOver(viewport->textView()->viewport());
    EXPECT_FALSE(viewport->followsLatest());
    ASSERT_TRUE(viewport->readingSnapshot());
    EXPECT_EQ(*viewport->readingSnapshot(), held);
    EXPECT_EQ(viewport->wordCountAtReading(), 40);
    EXPECT_TRUE(viewport->backToLiveButton()->isVisibleTo(&panel));
    EXPECT_TRUE(viewport->newWordCountText().isEmpty()) << "at 40 words no count";

    // The count is the received total less the total when reading began: 52 - 40 = 12. It works on
    // received words and not on the rows in the list, which stay frozen.
    feed(52);
    EXPECT_EQ(viewport->newWordCountText(), QStringLiteral("+12"));
    EXPECT_EQ(shownText(viewport), heldText) << "the list holds still";
    const int readingAt = bar->value();
    feed(53);
    EXPECT_EQ(bar->value(), readingAt) << "new revisions no longer scroll";

    // Further scrolling while reading must not take a new snapshot. If it did, the count would
    // start again from 53 and the words that arrived meanwhile would drop out of it.
    wheelOver(viewport->textView()->viewport());
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(viewport->wordCountAtReading(), 40) << "a second scroll changes nothing";
    EXPECT_EQ(*viewport->readingSnapshot(), held);

    QTest::mouseClick(viewport->backToLiveButton(), Qt::LeftButton);
    EXPECT_TRUE(viewport->followsLatest());
    EXPECT_FALSE(viewport->readingSnapshot());
    EXPECT_FALSE(viewport->backToLiveButton()->isVisibleTo(&panel));
    EXPECT_NE(shownText(viewport), heldText);
    EXPECT_EQ(bar->value(), bar->maximum()) << "with reduce motion the list jumps to the newest words";

    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_FALSE(viewport->followsLatest()) << "a user action on the scroll bar starts reading too";
}

TEST_F(RealtimeTranscriptPanelTest, ScrollingWatchesOnlyTheVisibleListAndLetsEventsThrough)
{
    QWidget window;
    window.resize(480, 400);
    // The window is the parent and deletes the panel, so there is no delete here. It also lets the
    // test hide the list through an ancestor later on.
    auto* panel = new RealtimeTranscriptPanel(model, false, true, panelTestStyle(), &window);
    panel->resize(480, 400);
    window.show();
    model.begin(a);
    feed(40);
    RealtimeTranscriptViewport* viewport = panel->viewport();
    QWidget* list = viewport->textView()->viewport();
    QScrollBar* bar = viewport->textView()->verticalScrollBar();

    int reports = 0;
    QTextEdit plain;
    // Each of the 400 characters becomes a line of its own, far more than a widget 100 pixels high
    // can show, so there is something to scroll.
    plain.setPlainText(QString(400, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("line\n")));
    plain.resize(200, 100);
    plain.show();
    // Declared after the counter and the text edit it refers to, so it is destroyed before them.
    RealtimeScrollIntent intent(&plain, [&] { ++reports; });
    // Moves to the end so the upward wheel turn has room. The single report expected below also
    // proves that this scroll by the program was not reported.
    plain.verticalScrollBar()->setValue(plain.verticalScrollBar()->maximum());
    const int before = plain.verticalScrollBar()->value();
    wheelOver(plain.viewport());
    EXPECT_EQ(reports, 1);
    EXPECT_LT(plain.verticalScrollBar()->value(), before) << "the wheel still scrolls the content";
    plain.hide();
    // A direct send reaches a hidden widget too, so the silence comes from the visibility check
    // and not from an event that never arrived.
    wheelOver(plain.viewport());
    EXPECT_EQ(reports, 1) << "a hidden list reports nothing";
    // Adds 10 where the old callback added 1. From 1 the next turn must give 11; 12 would mean
    // that both had run.
    intent.setOnScroll([&] { reports += 10; });
    plain.show();
    wheelOver(plain.viewport());
    EXPECT_EQ(reports, 11) << "a new callback takes the reports";

    // Only the ancestor is hidden, not the list itself. Visibility has to be judged for the whole
    // chain of parents.
    window.hide();
    wheelOver(list);
    EXPECT_TRUE(viewport->followsLatest()) << "not over a visible list";
    window.show();
    bar->setValue(bar->maximum());
    wheelOver(list);
    EXPECT_FALSE(viewport->followsLatest());
    EXPECT_LT(bar->value(), bar->maximum()) << "the list scrolled as usual";
}

TEST_F(RealtimeTranscriptPanelTest, HoldTextStartsReadingOnlyWithTurns)
{
    RealtimeTranscriptPanel panel(model, false, true, panelTestStyle());
    panel.show();
    model.begin(a);
    RealtimeTranscriptViewport* viewport = panel.viewport();
    QAction* hold = viewport->textView()->holdTextAction();
    EXPECT_EQ(hold->text(), realtimeText("realtime.hold_text"));
    // Without turns there is no text to freeze, so the action must leave the list following. The
    // same action works once feed() has supplied turns.
    hold->trigger();
    EXPECT_TRUE(viewport->followsLatest()) << "nothing to hold";
    feed(5);
    hold->trigger();
    EXPECT_FALSE(viewport->followsLatest());
}

TEST_F(RealtimeTranscriptPanelTest, TheSheetReadsApartAndANewRecordingStartsAfresh)
{
    QWidget window;
    window.resize(600, 500);
    auto* panel = new RealtimeTranscriptPanel(model, false, true, panelTestStyle(), &window);
    window.show();
    model.begin(a);
    feed(40);

    QTest::mouseClick(panel->expandButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->isExpanded());
    // QPointer turns null if the sheet is deleted, so closing it cannot leave a dangling pointer
    // in the test.
    QPointer<RealtimeExpandedTranscript> sheet = panel->expandedTranscript();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    // Sheet and panel share the model, but each viewport has its own reading state. Reading starts
    // at 40 words here, so 45 gives "+5" in the sheet while the card moves on.
    sheet->viewport()->beginReading();
    feed(45);
    EXPECT_FALSE(sheet->viewport()->followsLatest());
    EXPECT_EQ(sheet->viewport()->newWordCountText(), QStringLiteral("+5"));
    EXPECT_TRUE(panel->viewport()->followsLatest()) << "reading in the sheet leaves the card following";
    EXPECT_NE(shownText(panel->viewport()), shownText(sheet->viewport())) << "the card shows the newest words";

    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(panel->isExpanded());
    QTest::mouseClick(panel->expandButton(), Qt::LeftButton);
    ASSERT_TRUE(panel->isExpanded()) << "the sheet opens again";
    // Fetched again after reopening, because the sheet need not be the same object as the one that
    // was closed.
    sheet = panel->expandedTranscript();
    QTest::keyClick(sheet, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(panel->isExpanded()) << "Esc closes it too";

    panel->setExpanded(true);
    // Puts the card into reading at 45 words and then feeds 50, so the state that begin(b) has to
    // clear is not the default one: a snapshot, a start count and a new-word count all exist by
    // then.
    panel->viewport()->beginReading();
    feed(50);
    ASSERT_FALSE(panel->viewport()->followsLatest());
    model.begin(b);
    QApplication::processEvents();
    EXPECT_FALSE(panel->isExpanded()) << "a new recording closes the sheet";
    EXPECT_TRUE(panel->viewport()->followsLatest());
    EXPECT_FALSE(panel->viewport()->readingSnapshot());
    EXPECT_EQ(panel->viewport()->wordCountAtReading(), 0);
    EXPECT_TRUE(panel->viewport()->newWordCountText().isEmpty());
}

TEST_F(RealtimeTranscriptPanelTest, RowsShowWordsVerbatimAndDrawTheTimeBesideTheText)
{
    RealtimeTranscriptPanel panel(model, false, true, panelTestStyle());
    panel.show();
    model.begin(a);
    // Holds Markdown, HTML, a text key, a link and an arg() placeholder, each of which would come
    // out changed if the words were parsed, looked up or formatted. The leading space has to
    // survive as well.
    const QString tricky = QStringLiteral(" **bold** <b>tag</b> realtime.speaker [link](x) %1");
    model.apply(
        makePreview(1,
            { { QStringLiteral("Hello"), 0, 1999 }, { QStringLiteral(" world"), 0, 2500 }, { tricky, 32, 3600000 } }),
        a);
    const QString text = shownText(panel.viewport());
    const QString speaker = realtimeText("realtime.speaker");
    // Joined with + and not with arg(), which would replace the %1 inside the words. Speaker 0 is
    // shown as 1, and 32 falls under the unknown speaker.
    const QString expected = speaker + QStringLiteral(" 1\nHello world\n") + realtimeText("realtime.unknown_speaker")
        + QStringLiteral("\n") + tricky;
    EXPECT_EQ(text, expected) << "one block per turn, the words as they came, no time in the text";
    // The text has four lines but only two blocks: the break between speaker and words is a line
    // separator inside the block, which toPlainText() also returns as a newline.
    EXPECT_EQ(panel.viewport()->textView()->document()->blockCount(), 2);
    // A turn takes the time of its first word, rounded down to whole seconds: 1999 ms gives 0:01,
    // and the 2500 ms of the second word plays no part. 3600000 ms brings in the hour field.
    EXPECT_EQ(panel.viewport()->textView()->timeLabels(), QStringList({ "0:01", "1:00:00" }));
}

TEST_F(RealtimeTranscriptPanelTest, ScrollingToTheNewestAnimatesUnlessMotionIsReducedOrTextIsLarge)
{
    const struct {
        double textScale;
        bool reduceMotion;
        bool animates;
    } cases[] = { { 1.0, false, true }, { 1.0, true, false }, { 1.8, false, false } };
    for (const auto& c : cases) {
        RealtimeTranscriptViewport viewport(model, false, false, panelTestStyle(c.textScale, c.reduceMotion));
        viewport.resize(400, 300);
        viewport.show();
        model.begin(a);
        // Each pass begins the recording again, so its previews count from 1 again.
        revision = 0;
        feed(10);
        QScrollBar* bar = viewport.textView()->verticalScrollBar();
        // Moves the list off its end without leaving following mode, so the next feed has a
        // distance to scroll.
        bar->setValue(0);
        feed(60);
        EXPECT_EQ(viewport.isScrollAnimating(), c.animates) << c.textScale << c.reduceMotion;
        if (c.animates) {
            // The bar reaches its maximum only when the animation ends. Waiting at most 2 seconds
            // keeps an animation that never stops from hanging the test.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !viewport.isScrollAnimating(); }, 2000));
        }
        EXPECT_EQ(bar->value(), bar->maximum());
    }
}

} // namespace
