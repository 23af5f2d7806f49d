/*
 * Exercises the recording timeline as a bare logic object fed numbers, as a widget that is
 * rendered to images and sent input events, and as a widget wired to a player over fake media.
 * Most interaction checks use recordingInputs, whose callbacks append text to a list that is then
 * compared with the expected order of calls. Those callbacks never write back, so a value stays as
 * given until the test changes it and calls setInputs again. In the player test the loop is
 * closed: the player's changes come back as new inputs.
 */
#include "app/screen-recording/ScreenRecordingEditorTime.h"
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/screen-recording/ScreenRecordingTimelineImageDecoder.h"
#include "app/ui/screen-recording/ScreenRecordingTimelineView.h"

#include "tests/support/FakeScreenRecordingEditorMedia.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace corvane::test {
namespace {

using Logic = ScreenRecordingTimelineLogic;
using Control = Logic::Control;
// One shared not-a-number, fed in as a time, a duration and a gap, to check that each falls back
// to a defined result instead of spreading through the arithmetic.
const double timelineNaN = std::nan("");

// Inputs whose callbacks write what they heard into `calls`.
ScreenRecordingTimelineInputs recordingInputs(QStringList& calls, double duration = 10, double trimStart = 0,
    double trimEnd = 10)
{
    // The callbacks keep a reference to the caller's list, not a copy, so the list has to exist
    // whenever one of them fires.
    ScreenRecordingTimelineInputs in;
    in.duration = duration;
    in.trimStart = trimStart;
    in.trimEnd = trimEnd;
    const auto put = [&calls](const char* name) {
        // arg prints a double with six significant digits, so results such as 7.99 or 5.145
        // compare as plain text and rounding noise in the last bits does not fail a test.
        return [&calls, name](double t) { calls << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(t); };
    };
    in.onCutSelectionChange = [&calls](double a, double b) { calls << QStringLiteral("sweep %1 %2").arg(a).arg(b); };
    in.onCutStartChange = put("cutStart");
    in.onCutEndChange = put("cutEnd");
    in.onTrimStartChange = put("trimStart");
    in.onTrimEndChange = put("trimEnd");
    in.onScrub = put("scrub");
    in.onTrimBegin = [&calls] { calls << QStringLiteral("begin"); };
    in.onTrimEnd = [&calls] { calls << QStringLiteral("end"); };
    return in;
}

TEST(ScreenRecordingEditorTime, ReadsMinutesAndRoundedSeconds)
{
    // Rounding to hundredths comes before the split into minutes: 59.996 becomes 60.00 and carries
    // to 01:00.00, while 59.994 stays at 59.99. Minutes do not roll into hours, so 3725.25 s reads
    // 62:05.25. Negative, not-a-number and infinite times read as zero.
    const std::pair<double, const char*> rows[] = {{0, "00:00.00"}, {65.25, "01:05.25"}, {75.5, "01:15.50"},
        {-3, "00:00.00"}, {timelineNaN, "00:00.00"}, {std::numeric_limits<double>::infinity(), "00:00.00"},
        {3725.25, "62:05.25"}, {59.996, "01:00.00"}, {119.999, "02:00.00"}, {59.994, "00:59.99"}};
    for (const auto& [seconds, text] : rows)
        EXPECT_EQ(formatEditorTime(seconds), QLatin1String(text)) << seconds;
}

TEST(ScreenRecordingTimelineLogic, GeometryDrawsOddInputsAtTheEdges)
{
    QStringList calls;
    Logic logic;
    // 22 points stay free at either side, so time t sits at 22 + 200 * t / duration. The expected
    // positions in this test follow from that.
    logic.setWidth(244); // usable 200
    // A duration that is zero, negative or not a number counts as 0.01 s, which keeps the division
    // defined. 0.01 then lands on the right edge, and 5, far beyond it, is held there too.
    for (double duration : {0.0, -1.0, timelineNaN}) {
        logic.setInputs(recordingInputs(calls, duration, 0, 0));
        EXPECT_EQ(logic.effectiveDuration(), 0.01);
        EXPECT_EQ(logic.xPosition(0), 22);
        EXPECT_EQ(logic.xPosition(0.01), 222);
        EXPECT_EQ(logic.xPosition(5), 222);
    }
    // 40 minus the two margins of 22 would be -4, so the usable width is held at 1.
    logic.setWidth(40);
    EXPECT_EQ(logic.usableWidth(), 1);
    EXPECT_EQ(logic.filmstripRect().width(), 1);

    logic.setWidth(244);
    // Trims outside the clip, even an infinite one, are drawn at the nearest edge, and
    // not-a-number goes to the left edge. With both trims on the edges nothing is left to dim.
    auto in = recordingInputs(calls, 10, -std::numeric_limits<double>::infinity(), 30);
    logic.setInputs(in);
    EXPECT_EQ(logic.xPosition(in.trimStart), 22);
    EXPECT_EQ(logic.xPosition(-2), 22);
    EXPECT_EQ(logic.xPosition(timelineNaN), 22);
    EXPECT_EQ(logic.xPosition(in.trimEnd), 222);
    EXPECT_EQ(logic.leftDimRect().width(), 0);
    EXPECT_EQ(logic.rightDimRect().width(), 0);

    in = recordingInputs(calls, 10, 5, 5);
    // Equal trims put both handles at 5 s, x = 22 + 100 = 122. The handles lie outside the trimmed
    // span, so they touch there without overlapping, and the outline keeps a width of 1 so that it
    // does not vanish.
    logic.setInputs(in);
    EXPECT_EQ(logic.trimOutlineRect().width(), 1);
    EXPECT_EQ(logic.handleRect(Control::start).right(), logic.handleRect(Control::end).left());
    EXPECT_EQ(logic.handleRect(Control::start).right(), 122);
    EXPECT_EQ(logic.playheadRect().top(), 1);
    EXPECT_EQ(logic.filmstripRect(), QRectF(22, 6, 200, 60));

    // Cut mode with one mark: no selection, one handle on its mark and one on its bound.
    in = recordingInputs(calls, 10, 1, 9);
    in.isSelectingCut = true;
    in.markedStart = 4;
    logic.setInputs(in);
    EXPECT_FALSE(logic.cutSelectionRect());
    // The start handle shows its mark at 4, while the end has no mark and falls back to the trim
    // end at 9.
    EXPECT_EQ(logic.shownValue(Control::start), 4);
    EXPECT_EQ(logic.shownValue(Control::end), 9);
    EXPECT_EQ(logic.leftDimRect().width(), 20); // dims follow the trims
    // Marks in reverse order, at x 142 and 102, do not give a negative width: the selection is
    // drawn 2 wide around their midpoint, 122. A reversed removed range collapses to zero width
    // instead.
    in.markedStart = 6;
    in.markedEnd = 4;
    in.removedRanges = {{7, 3}};
    logic.setInputs(in);
    ASSERT_TRUE(logic.cutSelectionRect());
    EXPECT_EQ(logic.cutSelectionRect()->width(), 2);
    EXPECT_EQ(logic.cutSelectionRect()->center().x(), 122);
    EXPECT_EQ(logic.cutSelectionRect()->height(), 52);
    EXPECT_EQ(logic.removedRangeRect(0).width(), 0);

    // Hatch lines from −h every 9 pt, one exactly at w included.
    const QList<double> starts = Logic::hatchStarts(21, 60);
    // From -60 in steps of 9 the tenth line falls on 21 exactly and is kept. At a width of 20.9
    // that line would start past the edge, so nine remain.
    EXPECT_EQ(starts.first(), -60);
    EXPECT_EQ(starts.last(), 21);
    EXPECT_EQ(starts.size(), 10);
    EXPECT_EQ(Logic::hatchStarts(20.9, 60).size(), 9);
}

TEST(ScreenRecordingTimelineLogic, SetValueClampsAndStepsFollowTheGap)
{
    QStringList calls;
    Logic logic;
    logic.setWidth(244);
    auto in = recordingInputs(calls, 10, 2, 6);
    in.minimumTrimDuration = 0.5;
    logic.setInputs(in);
    // Each handle stops one gap short of the other: 9 becomes 6 - 0.5 = 5.5, and 1 becomes 2 + 0.5
    // = 2.5. Both work from the inputs 2 and 6, since the recorded calls change nothing.
    // Not-a-number is dropped without a call.
    logic.setValue(Control::start, 9);
    logic.setValue(Control::end, 1);
    logic.setValue(Control::start, timelineNaN);
    EXPECT_EQ(calls, (QStringList {"trimStart 5.5", "trimEnd 2.5"}));
    calls.clear();
    logic.setFocusedControl(Control::end);
    // An arrow moves the focused handle by the minimum gap, 6 + 0.5, and is a whole gesture in
    // itself, with begin and end around the change. setValue above sends no such pair.
    EXPECT_TRUE(logic.pressArrow(true));
    EXPECT_EQ(calls, (QStringList {"begin", "trimEnd 6.5", "end"}));

    // The gap never goes below 0.01, whatever is asked for, unless the clip itself is shorter, as
    // in the next block.
    const std::pair<double, double> gaps[] = {{0.001, 0.01}, {timelineNaN, 0.01}, {0.5, 0.5}, {-1, 0.01}};
    for (const auto& [given, gap] : gaps) {
        in.minimumTrimDuration = given;
        logic.setInputs(in);
        EXPECT_EQ(logic.minimumGap(), gap) << given;
    }
    in = recordingInputs(calls, 0.005, 0, 0.005);
    // In a clip of 0.005 s the gap is cut to the whole duration, both for a request above the 0.01
    // floor and for one below it.
    for (double given : {0.5, 0.001}) {
        in.minimumTrimDuration = given;
        logic.setInputs(in);
        EXPECT_EQ(logic.minimumGap(), 0.005);
    }
    // An end before the start stops at the start plus the gap, never past the end.
    in = recordingInputs(calls, 1, 0.995, 1);
    logic.setInputs(in);
    calls.clear();
    // The start plus even the smallest gap is 0.995 + 0.01 = 1.005, past the clip, so the duration
    // has the last word and the end stays at 1.
    logic.setValue(Control::end, 0);
    EXPECT_EQ(calls, (QStringList {"trimEnd 1"}));
}

TEST(ScreenRecordingTimelineLogic, HandleDragsAreBracketedAndNeverJump)
{
    QStringList calls;
    Logic logic;
    logic.setWidth(244); // 200 pt for 10 s: 20 pt a second
    auto in = recordingInputs(calls, 10, 2, 8);
    logic.setInputs(in);

    // The distance passed is measured from the press, so 0 is the press itself: it opens the
    // gesture, reports the value unchanged and takes the focus.
    logic.handleDragChanged(Control::start, 0);
    logic.handleDragEnded(Control::start);
    EXPECT_EQ(calls, (QStringList {"begin", "trimStart 2", "end"}));
    EXPECT_EQ(logic.focusedControl(), Control::start);

    calls.clear();
    logic.handleDragChanged(Control::start, 0); // the press
    logic.handleDragChanged(Control::start, 20);
    // 400 points would be 2 + 20 = 22 s; the value stops 0.01 short of the end at 8.
    logic.handleDragChanged(Control::start, 400); // past the end
    // Its end event lost, the other handle is pressed.
    logic.handleDragChanged(Control::end, 0);
    // Pressing the other handle first closes the open pair, so begin and end stay balanced. The
    // new drag counts from 8, and -10 points make 7.5.
    logic.handleDragChanged(Control::end, -10);
    EXPECT_EQ(calls,
        (QStringList {"begin", "trimStart 2", "trimStart 3", "trimStart 7.99", "end", "begin", "trimEnd 8",
            "trimEnd 7.5"}));
    calls.clear();
    // Cancelling closes the pair that is still open and drops the anchor, so the next drag starts
    // afresh.
    logic.dragCancelled();
    EXPECT_EQ(calls, (QStringList {"end"}));
    EXPECT_FALSE(logic.dragAnchor());

    // Cut mode: unclamped marks, no brackets, a missing mark from the trim bound.
    in.isSelectingCut = true;
    in.markedStart = 3;
    logic.setInputs(in);
    calls.clear();
    // The end has no mark, so the drag starts from the trim end at 8. 100 points give 13, beyond
    // the 10 s clip, and further down the start reaches -2: whoever receives cut marks has to
    // bound them.
    logic.handleDragChanged(Control::end, 0);
    logic.handleDragChanged(Control::end, 60);
    logic.handleDragChanged(Control::end, 100);
    logic.handleDragEnded(Control::end);
    logic.handleDragChanged(Control::start, 0);
    logic.handleDragChanged(Control::start, -100);
    logic.handleDragEnded(Control::start);
    EXPECT_EQ(calls, (QStringList {"cutEnd 8", "cutEnd 11", "cutEnd 13", "cutStart 3", "cutStart -2"}));

    // The mode switched mid-drag: the pair closes and the handle goes on from where it is.
    in = recordingInputs(calls, 10, 2, 8);
    logic.setInputs(in);
    calls.clear();
    logic.handleDragChanged(Control::start, 0);
    logic.handleDragChanged(Control::start, 20);
    in.trimStart = 3; // the editor applied it
    in.isSelectingCut = true;
    logic.setInputs(in);
    // The drag is anchored again here, at value 3 and distance 40, so the first cut call repeats
    // 3. The next 20 points add one second and give 4; counting from the original press would have
    // made the handle jump.
    logic.handleDragChanged(Control::start, 40);
    logic.handleDragChanged(Control::start, 60);
    logic.handleDragEnded(Control::start);
    EXPECT_EQ(calls, (QStringList {"begin", "trimStart 2", "trimStart 3", "end", "cutStart 3", "cutStart 4"}));

    // Hiding ends a drag.
    in.isSelectingCut = false;
    logic.setInputs(in);
    calls.clear();
    logic.handleDragChanged(Control::end, 0);
    logic.hidden();
    EXPECT_EQ(calls, (QStringList {"begin", "trimEnd 8", "end"}));
}

TEST(ScreenRecordingTimelineLogic, FilmstripScrubsAndSweepsAfterThreePoints)
{
    QStringList calls;
    Logic logic;
    logic.setWidth(244);
    auto in = recordingInputs(calls, 10, 0, 10);
    logic.setInputs(in);
    // The arguments are the press position and the current position. Outside cut mode both the
    // press and the movement scrub, here at 5 s and 6 s, and the focus goes to the playhead.
    logic.filmstripDragChanged(122, 122);
    logic.filmstripDragChanged(122, 142);
    logic.filmstripDragEnded();
    EXPECT_EQ(calls, (QStringList {"scrub 5", "scrub 6"}));
    EXPECT_EQ(logic.focusedControl(), Control::playhead);

    in.isSelectingCut = true;
    logic.setInputs(in);
    calls.clear();
    logic.filmstripDragChanged(122, 122); // a click scrubs
    // 2 and 2.9 points of travel are below the threshold of 3, so these still scrub, to 5.1 and
    // 5.145.
    logic.filmstripDragChanged(122, 124);
    logic.filmstripDragChanged(122, 124.9); // only sideways travel counts
    logic.filmstripDragChanged(122, 102); // leftwards: press first
    // Once the sweep has begun it stays a sweep until the drag ends, even though the pointer is
    // back within 1 point of the press.
    logic.filmstripDragChanged(122, 123); // the threshold holds
    logic.filmstripDragEnded();
    // The previous drag has ended, so the threshold applies anew and this press scrubs to 2 s.
    logic.filmstripDragChanged(62, 62);
    EXPECT_EQ(calls, (QStringList {"scrub 5", "scrub 5.1", "scrub 5.145", "sweep 5 4", "sweep 5 5.05", "scrub 2"}));
    logic.filmstripDragEnded();

    // Arrows on the focused filmstrip scrub by a step.
    in.isSelectingCut = false;
    in.playhead = 0;
    logic.setInputs(in);
    calls.clear();
    // At either end of the clip the step is clamped, yet the scrub is still reported with the
    // unchanged time.
    EXPECT_TRUE(logic.pressArrow(false));
    in.playhead = 10;
    logic.setInputs(in);
    EXPECT_TRUE(logic.pressArrow(true));
    EXPECT_EQ(calls, (QStringList {"scrub 0", "scrub 10"}));

    logic.setFocusedControl(Control::start);
    in.trimStart = 0;
    logic.setInputs(in);
    calls.clear();
    // The same holds for a handle already at its limit: the value stays 0, but the gesture is
    // still sent in full.
    logic.pressArrow(false);
    EXPECT_EQ(calls, (QStringList {"begin", "trimStart 0", "end"}));
}

// The filmstrip is kept between paints: a thumbnail that arrives, or a new
// width, must still reach the screen.
TEST(ScreenRecordingTimelineView, ArrivingThumbnailsAndResizesRepaintTheFilmstrip)
{
    QStringList calls;
    ScreenRecordingTimelineView view;
    view.resize(600, 72);
    auto in = recordingInputs(calls, 16, 0, 16);
    in.frames = ScreenRecordingTimelineImageDecoder::plannedFrames(16);
    view.setInputs(in);
    // Samples the middle of the first cell, where a plain coloured thumbnail shows its exact
    // colour, away from the cell's edges.
    const auto pixelOfFirstCell = [&view] {
        QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        view.render(&painter);
        painter.end();
        return shot.pixelColor(view.logic().cellRect(0).center().toPoint());
    };
    const QColor empty = pixelOfFirstCell();
    // The second round swaps one picture for another of the same size, so a kept filmstrip that
    // only noticed whether a thumbnail is present would still show red.
    for (const QColor colour : { QColor(Qt::red), QColor(Qt::blue) }) {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(colour);
        in.frames[0].image = picture;
        view.setInputs(in);
        EXPECT_EQ(pixelOfFirstCell(), colour) << qPrintable(colour.name());
    }
    view.resize(300, 72);
    EXPECT_EQ(pixelOfFirstCell(), QColor(Qt::blue));
    // Taking the thumbnail away has to bring back the empty cell, so the kept picture must follow
    // removals as well as arrivals.
    in.frames[0].image.reset();
    view.setInputs(in);
    EXPECT_EQ(pixelOfFirstCell(), empty);
}

// Gathers the regions a widget repaints.
class TimelinePaintRecorder : public QObject {
public:
    explicit TimelinePaintRecorder(QRegion& painted)
        : m_painted(painted)
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the event go on to the widget, which still paints; the filter only
        // watches.
        return false;
    }

private:
    QRegion& m_painted;
};

// The timeline keeps what lies under the playhead as one picture: whatever
// changes must still show as a freshly drawn timeline would, and a playhead
// step alone repaints two narrow strips.
TEST(ScreenRecordingTimelineView, KeptLayerFollowsEveryChangeAndThePlayheadRepaintsItsStrips)
{
    QStringList calls;
    const auto shot = [](ScreenRecordingTimelineView& view) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        view.render(&painter);
        return image;
    };
    ScreenRecordingTimelineView view;
    view.resize(244, 72); // 20 pt a second
    auto in = recordingInputs(calls, 10, 0, 10);
    in.frames = ScreenRecordingTimelineImageDecoder::plannedFrames(10);
    in.playhead = 1;
    view.setInputs(in);
    // Painting once up front builds the kept picture, so the changes below meet an existing one
    // rather than a first draw.
    shot(view);

    QImage green(64, 36, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The changes add up on the same inputs and their order matters: a range has to be added
    // before it can be moved, and the marks are moved while cut mode is on.
    const std::pair<const char*, std::function<void(ScreenRecordingTimelineInputs&)>> changes[] = {
        {"trim start", [](auto& i) { i.trimStart = 2; }},
        {"trim end", [](auto& i) { i.trimEnd = 8; }},
        {"range added", [](auto& i) { i.removedRanges = {{3, 4}}; }},
        {"range moved", [](auto& i) { i.removedRanges = {{5, 6.5}}; }},
        {"range restored", [](auto& i) { i.removedRanges.clear(); }},
        {"cut marks", [](auto& i) {
             i.isSelectingCut = true;
             i.markedStart = 4;
             i.markedEnd = 6;
         }},
        {"marks moved", [](auto& i) { i.markedEnd = 7; }},
        {"cut left", [](auto& i) { i.isSelectingCut = false; }},
        {"thumbnail", [&green](auto& i) { i.frames[3].image = green; }},
        {"first thumbnail, by the rounded edge", [&green](auto& i) { i.frames[0].image = green; }},
        {"last thumbnail, by the rounded edge", [&green](auto& i) { i.frames[15].image = green; }},
        {"thumbnail beside another", [](auto& i) {
             QImage red(64, 36, QImage::Format_RGB32);
             red.fill(Qt::red);
             i.frames[4].image = red;
         }},
        {"playhead", [](auto& i) { i.playhead = 6.5; }},
    };
    // Each step is checked twice: the picture must differ from the one before, so the change is
    // visible at all, and must equal that of a new widget which has nothing kept from earlier.
    for (const auto& [name, change] : changes) {
        const QImage before = shot(view);
        change(in);
        view.setInputs(in);
        ScreenRecordingTimelineView fresh;
        fresh.resize(view.size());
        fresh.setInputs(in);
        const QImage after = shot(view);
        EXPECT_NE(after, before) << name;
        EXPECT_EQ(after, shot(fresh)) << name;
    }
    // A change taken back before the next paint shows what the inputs say.
    {
        const QImage before = shot(view);
        auto changed = in;
        changed.trimStart = 1;
        // Two updates with no paint between them: comparing only the last two inputs must not
        // leave the picture out of step with what was last painted.
        view.setInputs(changed);
        view.setInputs(in);
        EXPECT_EQ(shot(view), before);
        view.setInputs(changed);
        EXPECT_NE(shot(view), before);
        view.setInputs(in);
        EXPECT_EQ(shot(view), before);
    }
    // Only the size changes here, with no new inputs, so the resize alone has to renew what is
    // kept.
    view.resize(300, 72);
    ScreenRecordingTimelineView wider;
    wider.resize(300, 72);
    wider.setInputs(in);
    EXPECT_EQ(shot(view), shot(wider));

    // On screen: a playhead step repaints around its old and new place only,
    // and what shows then is what a whole repaint draws.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QRegion painted;
    TimelinePaintRecorder recorder(painted);
    view.installEventFilter(&recorder);
    for (double playhead : {7.0, 7.05, 2.0}) {
        // The old position has to be read before the playhead is overwritten. The view is now 300
        // wide, 256 points for 10 s, so the steps run from about x 188 to 201, 202 and 73.
        const double from = view.logic().xPosition(in.playhead);
        in.playhead = playhead;
        if (playhead == 7.05)
            view.setPlayhead(playhead); // as playback moves it
        else
            view.setInputs(in);
        const double to = view.logic().xPosition(in.playhead);
        // Updates are only scheduled until events are processed, so clearing here leaves just the
        // repaint caused by this step.
        painted = QRegion();
        QCoreApplication::processEvents();
        ASSERT_FALSE(painted.isEmpty()) << playhead;
        // The allowed area is 16 points wide around each position. For the small step from 7 to
        // 7.05 the two strips overlap almost entirely.
        const QRegion strips = QRegion(QRect(int(from) - 8, 0, 16, 72)) + QRegion(QRect(int(to) - 8, 0, 16, 72));
        EXPECT_TRUE((painted - strips).isEmpty()) << playhead;
        // Staying inside the strips is not enough: both the old place, to erase the line, and the
        // new one must be painted.
        EXPECT_TRUE(painted.contains(QPoint(int(from), 36)) && painted.contains(QPoint(int(to), 36))) << playhead;
    }
    // The screen content was built up from partial repaints, while grab draws the widget as a
    // whole. Both go to one format so that only the colours are compared.
    const QImage screen = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen, view.grab().toImage().convertToFormat(QImage::Format_RGB32));

    // The handles are kept as a picture too: the focus ring moves with the
    // focus and goes with it.
    view.activateWindow();
    // Keyboard focus needs an active window, which not every platform grants a test, so this part
    // is skipped when activation does not come.
    if (QTest::qWaitForWindowActive(&view)) {
        const QImage unfocused = shot(view);
        view.focusControl(ScreenRecordingTimelineView::Control::end);
        const QImage onEnd = shot(view);
        view.focusControl(ScreenRecordingTimelineView::Control::start);
        const QImage onStart = shot(view);
        EXPECT_NE(onEnd, unfocused);
        EXPECT_NE(onStart, unfocused);
        EXPECT_NE(onStart, onEnd);
        view.clearFocus();
        EXPECT_EQ(shot(view), unfocused);
    }

    // Anything else repaints the whole timeline.
    in.trimEnd = 9;
    view.setInputs(in);
    // The trim change has only been scheduled at this point, so the region recorded next belongs
    // to it alone.
    painted = QRegion();
    QCoreApplication::processEvents();
    EXPECT_EQ(painted.boundingRect(), view.rect());
}

// Sends real widget events and checks that they reach the same logic: 20 points are again one
// second, and the callbacks record without applying anything.
TEST(ScreenRecordingTimelineView, MouseKeysAndAccessibilityGoThroughTheWidget)
{
    QStringList calls;
    ScreenRecordingTimelineView view;
    view.resize(244, 72);
    auto in = recordingInputs(calls, 10, 2, 8);
    view.setInputs(in);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.height(), 72);

    // The end handle sits right of 8 s (x 182): press and release on it.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(190, 36));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(190, 36));
    EXPECT_EQ(calls, (QStringList {"begin", "trimEnd 8", "end"}));
    EXPECT_EQ(view.logic().focusedControl(), Control::end);
    calls.clear();
    in.trimEnd = 10;
    view.setInputs(in);
    // The trim end is already at the clip's end, so the right arrow reports 10 again. The up arrow
    // adds no call.
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Up); // not ours
    EXPECT_EQ(calls, (QStringList {"begin", "trimEnd 10", "end"}));

    // A drag whose grab is lost is closed.
    calls.clear();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 36));
    // Built by hand so that the left button counts as held during the move. From 50 to 70 is 20
    // points, which takes the trim start from 2 to 3.
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 36), view.mapToGlobal(QPointF(70, 36)), Qt::NoButton,
        Qt::LeftButton, {});
    QCoreApplication::sendEvent(&view, &move);
    QEvent ungrab(QEvent::UngrabMouse);
    QCoreApplication::sendEvent(&view, &ungrab);
    EXPECT_EQ(calls, (QStringList {"begin", "trimStart 2", "trimStart 3", "end"}));
    EXPECT_FALSE(view.logic().dragAnchor());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(70, 36));

    // The accessible parts: names, values, identifiers and the adjustments.
    QAccessibleInterface* timeline = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->text(QAccessible::Help), view.hint());
    EXPECT_EQ(view.toolTip(), view.hint());
    ASSERT_EQ(timeline->childCount(), 3);
    QStringList ids;
    // The order of the accessible children is fixed as playhead, start, end, and the checks below
    // address them by that index.
    for (int i = 0; i < 3; ++i)
        ids << timeline->child(i)->object()->objectName();
    EXPECT_EQ(ids, (QStringList {"screenRecording.gifEditor.playhead", "screenRecording.gifEditor.trimStart",
                       "screenRecording.gifEditor.trimEnd"}));
    EXPECT_EQ(timeline->child(2)->text(QAccessible::Value), QStringLiteral("00:10.00"));
    calls.clear();
    QAccessibleInterface* start = timeline->child(1);
    // Both adjustments start from 2, because the first one was recorded but never applied: 2.01
    // and then 1.99. Each is a complete gesture, while the playhead below sends a bare scrub.
    start->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    start->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(calls, (QStringList {"begin", "trimStart 2.01", "end", "begin", "trimStart 1.99", "end"}));
    calls.clear();
    timeline->child(0)->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(calls, (QStringList {"scrub 0.01"}));
    EXPECT_EQ(timeline->indexOfChild(start), 1);

    in.isSelectingCut = true;
    view.setInputs(in);
    // Entering cut mode gives the two handle children new identifiers in the same positions.
    EXPECT_EQ(timeline->child(1)->object()->objectName(), QStringLiteral("screenRecording.gifEditor.cutStart"));
    EXPECT_EQ(timeline->child(2)->object()->objectName(), QStringLiteral("screenRecording.gifEditor.cutEnd"));
    EXPECT_EQ(timeline->text(QAccessible::Help), view.hint());
}

// Closes the loop between view and player: a handle drag changes the player's plan, the plan comes
// back as inputs while the drag goes on, and the result must still follow the pointer and count as
// one undo step.
TEST(ScreenRecordingTimelineView, DrivesTheRealPlayer)
{
    auto fake = std::make_unique<FakeScreenRecordingEditorMedia>();
    // The player takes ownership below; this plain pointer is kept to set up the fake and is valid
    // only while the player holds it.
    FakeScreenRecordingEditorMedia* media = fake.get();
    media->completeSeeksAtOnce = true;
    ScreenRecordingGIFEditorPlayer player(std::move(fake));
    runTask(player.load(QUrl::fromLocalFile(QStringLiteral("/r.mp4")), 10, ScreenRecordingFormat::gif,
        std::nullopt, nullptr));
    ScreenRecordingTimelineView view;
    view.resize(264, 72); // 220 pt for 12 s
    // Builds a complete set of inputs from the player's present state. It runs once by hand and
    // then again each time the player reports a change.
    const auto wire = [&] {
        ScreenRecordingTimelineInputs in;
        const auto& plan = player.plan();
        in.frames = player.timelineFrames();
        in.duration = plan.sourceDuration;
        in.trimStart = plan.trimStart;
        in.trimEnd = plan.trimEnd;
        in.playhead = player.playhead();
        // At least 0.01 s or one frame, whichever is longer, but never more than the clip itself.
        in.minimumTrimDuration = std::min(std::max(player.frameDuration(), 0.01), plan.sourceDuration);
        in.removedRanges = plan.removedRanges;
        in.markedStart = player.markedStart();
        in.markedEnd = player.markedEnd();
        in.onCutSelectionChange = [&](double a, double b) { player.setCutSelection(a, b); };
        in.onCutStartChange = [&](double t) { player.setMarkedStart(t); };
        in.onCutEndChange = [&](double t) { player.setMarkedEnd(t); };
        in.onTrimStartChange = [&](double t) { player.setTrimStart(t); };
        in.onTrimEndChange = [&](double t) { player.setTrimEnd(t); };
        in.onScrub = [&](double t) { player.scrub(t); };
        in.onTrimBegin = [&] { player.beginTrimGesture(); };
        in.onTrimEnd = [&] { player.endTrimGesture(); };
        view.setInputs(in);
    };
    QObject::connect(&player, &ScreenRecordingGIFEditorPlayer::changed, &view, wire);
    wire();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(15, 36));
    // Many small moves make many trim changes, with new inputs in between. The drag has to keep
    // counting from the value at the press, or the distances would add up more than once.
    for (int x = 20; x <= 75; x += 5)
        QTest::mouseMove(&view, QPoint(x, 36));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(75, 36));
    // From x 15 to 75 is 60 points of the 220 that stand for 12 s, about 3.27 s. The tolerance
    // covers floating-point rounding.
    EXPECT_NEAR(player.plan().trimStart, 60.0 / 220 * 12, 1e-9);
    // The changes of the drag share one begin and end pair, so they make a single undo step.
    EXPECT_EQ(player.undoDepth(), 1);
    EXPECT_EQ(player.playhead(), player.plan().trimStart);
}

// Produces a picture for people to look at, with a trim view above a cut view. It fails only if
// the clip cannot be written, the window does not appear or the image cannot be saved; how it
// looks is not checked.
TEST(ScreenRecordingTimelineGallery, StripWithTrimsCutsAndFocus)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    // 90 frames at 30 a second make the 3 s used as the duration further down.
    ColourVideoSpec spec {.width = 320, .height = 180, .fps = 30, .frames = 90};
    spec.picture = [](int frame) {
        QImage image(320, 180, QImage::Format_RGB888);
        // Four degrees of hue per frame take the 90 frames once round the colour circle, and the
        // time is printed on each, so a thumbnail in the wrong place stands out.
        image.fill(QColor::fromHsv(frame * 4 % 360, 160, 200));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Sans"), 60, QFont::Bold));
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(frame / 30.0, 'f', 1));
        return image;
    };
    ASSERT_TRUE(writeColourVideo(path, spec));
    QList<ScreenRecordingTimelineFrame> frames = ScreenRecordingTimelineImageDecoder::plannedFrames(3);
    // The id given to the callback is used as an index into the planned list, so both calls must
    // be given the same duration.
    runTask(ScreenRecordingTimelineImageDecoder::loadFrames(QUrl::fromLocalFile(path), 3,
        [&](int id, double, std::optional<QImage> image) { frames[id].image = std::move(image); }));

    QWidget host;
    host.setStyleSheet(QStringLiteral("background: #1a1b1d;"));
    auto* layout = new QVBoxLayout(&host);
    QStringList calls;
    auto* trim = new ScreenRecordingTimelineView;
    auto* cut = new ScreenRecordingTimelineView;
    // Adding the views to the layout makes them children of the host, which deletes them.
    layout->addWidget(trim);
    layout->addWidget(cut);
    auto in = recordingInputs(calls, 3, 0.4, 2.6);
    in.frames = frames;
    in.playhead = 1.2;
    in.removedRanges = {{0.9, 1.3}, {1.9, 2.2}};
    trim->setInputs(in);
    in.isSelectingCut = true;
    in.markedStart = 1.4;
    in.markedEnd = 1.8;
    in.playhead = 1.4;
    cut->setInputs(in);
    host.resize(1200, 180);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    (void)QTest::qWaitForWindowActive(&host); // the ring shows only with focus
    trim->focusControl(Control::end);
    QCoreApplication::processEvents();
    // The environment variable picks the output folder; otherwise a folder under the system's
    // temporary directory is used, and mkpath creates it if needed.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    EXPECT_TRUE(host.grab().save(QDir(folder).filePath(QStringLiteral("screen-recording-timeline.png"))));
}

} // namespace
} // namespace corvane::test
