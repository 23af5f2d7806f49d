/*
 * Feeds previews to the presentation model and checks both what it shows and which properties
 * notify. `begin` binds the model to a recording and clears the earlier content, `apply` takes a
 * preview if it passes the rules, and `reset` unbinds it. Revisions start over at -1 with each
 * `begin`, so tests can reuse low numbers after it. Signals pile up in `fired` until they are
 * taken, which is why many tests call `take` just to discard those of the setup.
 */
#include "realtime/ui/RealtimePresentation.h"

#include "tests/realtime/ui/PresentationFixture.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class RealtimePresentationTest : public ::testing::Test {
protected:
    // Declared before `fired`, whose initializer connects to it; members are built in the order of
    // their declaration.
    RealtimePresentation model;
    PresentationSignals fired { model };
    QUuid a = presentationRecording(1);
    QUuid b = presentationRecording(2);

    // Everything the model shows, to compare before and after.
    struct Shown {
        std::optional<QUuid> recordingID;
        RealtimeStreamPhase phase;
        bool isPaused;
        std::optional<RealtimeStreamFailure> failure;
        qint64 receivedWordCount;
        QList<RealtimePresentedTurn> turns;
        qint64 revision;
        bool hasOlderText;
        // Compares all fields, so a property added to the struct takes part without further code.
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    // Returns values rather than a view, so that a snapshot can be held against the model after a
    // later `apply`.
    Shown shown() const
    {
        return { model.recordingID(), model.phase(), model.isPaused(), model.failure(), model.receivedWordCount(),
            model.turns(), model.revision(), model.hasOlderText() };
    }
    // Flattens the turns into one list, oldest shown word first, for checks that do not care who
    // spoke.
    QStringList wordTexts() const
    {
        QStringList out;
        for (const auto& turn : model.turns())
            for (const auto& word : turn.words)
                out << word.text;
        return out;
    }
    qsizetype wordCount() const { return wordTexts().size(); }
};

// Walks the model from unbound through two recordings and back. A property that is written with
// the value it already had must stay silent, so each expected list shows exactly what differed
// before the call.
TEST_F(RealtimePresentationTest, BeginAndResetWriteEveryPropertyAndNotifyOnlyRealChanges)
{
    model.apply(makePreview(1, wordRun(0, 3, 0)), std::nullopt);
    // -1 stands for no preview applied yet.
    EXPECT_EQ(model.revision(), -1) << "an unbound model ignores previews";
    EXPECT_FALSE(model.isActive());
    EXPECT_TRUE(fired.take().isEmpty());

    model.reset();
    EXPECT_TRUE(fired.take().isEmpty()) << "reset of an unbound model notifies nobody";

    model.begin(a);
    // The revision is missing here because it was -1 before `begin` as well.
    EXPECT_EQ(fired.take(), QStringList({ "isActive", "phase", "recordingID" }));
    EXPECT_EQ(model.phase(), RealtimeStreamPhase::connecting);
    EXPECT_TRUE(model.isActive());

    model.apply(makePreview(1, wordRun(0, 3, 0)), a);
    model.setPaused(true);
    // Drops the signals of the preview and the pause, leaving those of the next `begin`.
    fired.take();
    model.begin(b);
    EXPECT_EQ(model.recordingID(), b);
    EXPECT_FALSE(model.isPaused());
    EXPECT_TRUE(model.turns().isEmpty());
    EXPECT_EQ(model.revision(), -1);
    EXPECT_EQ(model.receivedWordCount(), 0);
    // `isActive` is absent because the model goes from one shown recording straight to another,
    // and `hasOlderText` because all three words fitted.
    EXPECT_EQ(
        fired.take(), QStringList({ "isPaused", "phase", "receivedWordCount", "recordingID", "revision", "turns" }));

    model.reset();
    EXPECT_FALSE(model.recordingID());
    EXPECT_EQ(model.phase(), RealtimeStreamPhase::idle);
    // The content was already cleared by `begin(b)`, so unbinding changes just these three.
    EXPECT_EQ(fired.take(), QStringList({ "isActive", "phase", "recordingID" }));
}

// A rejected preview must leave no trace at all: if its revision were stored, later valid previews
// with lower numbers would be lost. The model therefore has to check a preview completely before
// it writes anything.
TEST_F(RealtimePresentationTest, PreviewsThatBreakARuleChangeNothingRevisionIncluded)
{
    model.begin(a);
    model.apply(makePreview(0, wordRun(0, 2, 0)), std::nullopt);
    ASSERT_EQ(model.revision(), 0) << "after begin a revision 0 preview applies; an absent tag passes";
    ASSERT_EQ(wordCount(), 2);
    fired.take();
    const Shown before = shown();

    // Uses revision 5 and is otherwise acceptable, so nothing but the negative start can cause the
    // rejection: 2 received minus -1 leaves room for its two words.
    RealtimeStreamPreview negativeStart = makePreview(5, wordRun(0, 2, 0));
    negativeStart.startingWordIndex = -1;
    // Four segments from word 0 would need four received words, but three are claimed.
    RealtimeStreamPreview fewerReceived = makePreview(5, wordRun(0, 4, 0));
    fewerReceived.receivedWordCount = 3;
    // Has no segments at all, so the fault lies in the counts alone: 2 received with a start at 3.
    RealtimeStreamPreview receivedBelowStart = makePreview(5, {}, 2);
    receivedBelowStart.startingWordIndex = 3;
    // The rows carry other words, counts or phases than the model shows, so applying one by
    // mistake would be noticed.
    const struct {
        const char* name;
        RealtimeStreamPreview preview;
        std::optional<QUuid> tag;
    } ignored[] = {
        { "tag of another recording", makePreview(5, wordRun(0, 4, 1), std::nullopt, RealtimeStreamPhase::draining),
            b },
        { "revision 0 again", makePreview(0, wordRun(0, 4, 1)), a },
        { "a lower revision", makePreview(-3, wordRun(0, 4, 1)), a },
        { "starting word index -1", negativeStart, a },
        { "more segments than words received past the start", fewerReceived, a },
        { "received below the start", receivedBelowStart, a },
    };
    // The rows share one bound model; this works because none of them may change it.
    for (const auto& c : ignored) {
        model.apply(c.preview, c.tag);
        EXPECT_TRUE(shown() == before) << c.name;
        EXPECT_TRUE(fired.take().isEmpty()) << c.name;
    }
}

// Completed and incomplete streams refuse further previews, whatever their revision. A new `begin`
// lifts this, even for the same recording, and the revision count starts afresh with it.
TEST_F(RealtimePresentationTest, ATerminalPhaseIsFinalUntilTheNextBegin)
{
    model.begin(a);
    model.apply(makePreview(1, wordRun(0, 3, 0)), a);
    model.apply(makePreview(2, wordRun(0, 4, 0), std::nullopt, RealtimeStreamPhase::completed), a);
    EXPECT_EQ(model.phase(), RealtimeStreamPhase::completed) << "the preview that brings the final phase applies";
    EXPECT_EQ(wordCount(), 4);
    fired.take();

    // Revision 9 is newer and the counts are valid, so the final phase is the reason for refusing
    // it.
    model.apply(makePreview(9, wordRun(0, 6, 0), std::nullopt, RealtimeStreamPhase::streaming), a);
    EXPECT_EQ(model.revision(), 2);
    EXPECT_EQ(wordCount(), 4);
    EXPECT_TRUE(fired.take().isEmpty());

    model.begin(a);
    // Revision 1 is accepted although this recording had reached 2 before, because `begin` has
    // reset the revision.
    model.apply(makePreview(1, wordRun(0, 1, 0), std::nullopt, RealtimeStreamPhase::incomplete,
                    RealtimeStreamFailure::startupTimeout),
        a);
    EXPECT_EQ(model.failure(), RealtimeStreamFailure::startupTimeout);
    EXPECT_TRUE(model.isActive()) << "a finished stream stays shown";
    model.apply(makePreview(1, {}, 0, RealtimeStreamPhase::cancelled), std::nullopt);
    EXPECT_EQ(model.phase(), RealtimeStreamPhase::incomplete);

    model.begin(b);
    model.apply(makePreview(1, {}, 0, RealtimeStreamPhase::cancelled), b);
    // The model is still bound to the recording; it is the phase that makes it inactive.
    EXPECT_FALSE(model.isActive()) << "a cancelled stream is not shown";
    EXPECT_TRUE(fired.take().contains(QStringLiteral("isActive")));
}

// The model shows at most 80 words and 2,000 characters, choosing from the newest word backwards.
// A word too long for what is left is cut at its front, so its end stays visible. Older text is
// reported when words lie before the window, when something was dropped, and also when the
// character budget is used up exactly.
TEST_F(RealtimePresentationTest, TheWindowKeepsTheNewestWordsWithinItsBudgets)
{
    const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const QString family
        = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // The pair of 2,000 and 1,999 characters marks the edge: both show two words, but the exact
    // fit reports older text. In the row with "old" the newest word takes the whole budget, so the
    // walk ends before the older one. An empty word after 1,999 characters still counts as shown.
    // With 5 words received and no segments the window starts at word 5, so older text exists
    // though nothing is visible.
    const struct {
        const char* name;
        QList<PreviewWord> words;
        std::optional<qint64> received;
        qsizetype shownWords;
        bool hasOlderText;
    } cases[] = {
        { "100 short words show the newest 80", wordRun(0, 100, 0), std::nullopt, 80, true },
        { "one word of 2,500 characters keeps its last 2,000", { { QString(2500, QLatin1Char('x')), 0 } }, std::nullopt,
            1, true },
        { "exactly 2,000 characters exhaust the budget",
            { { QString(1000, QLatin1Char('a')), 0 }, { QString(1000, QLatin1Char('b')), 0 } }, std::nullopt, 2, true },
        { "1,999 characters leave it",
            { { QString(999, QLatin1Char('a')), 0 }, { QString(1000, QLatin1Char('b')), 0 } }, std::nullopt, 2, false },
        { "no segments of 5 received", {}, 5, 0, true },
        { "the 2,000th character ends the walk",
            { { QStringLiteral("old"), 0 }, { QString(2000, QLatin1Char('n')), 0 } }, std::nullopt, 1, true },
        { "an empty word costs nothing", { { QString(), 0 }, { QString(1999, QLatin1Char('n')), 0 } }, std::nullopt, 2,
            false },
    };
    for (const auto& c : cases) {
        model.begin(a);
        model.apply(makePreview(1, c.words, c.received), a);
        EXPECT_EQ(wordCount(), c.shownWords) << c.name;
        EXPECT_EQ(model.hasOlderText(), c.hasOlderText) << c.name;
        qsizetype characters = 0;
        for (const QString& text : wordTexts())
            characters += text.size();
        EXPECT_LE(characters, 2000) << c.name;
    }

    model.begin(a);
    model.apply(makePreview(1, wordRun(0, 100, 0)), a);
    // 100 words minus the 80 kept leaves word 20 as the first. Identities use the index in the
    // whole transcript, not the position in the window, so they run from 20 to 99.
    EXPECT_EQ(wordTexts().first(), QStringLiteral(" w20"));
    EXPECT_EQ(model.turns().first().words.first().id, (RealtimePresentedWord::ID { a, 20 }));
    EXPECT_EQ(model.turns().last().words.last().id, (RealtimePresentedWord::ID { a, 99 }));

    // Cut by characters, never through one: a family of joined emoji counts
    // as one character.
    const struct {
        QString oldWord;
        qsizetype newLength;
        QString kept;
    } cuts[] = {
        { grinning + family + grinning, 1998, family + grinning },
        { grinning + family + grinning, 1997, grinning + family + grinning },
        { grinning + family, 1999, family },
    };
    // The newer word is taken first and the older one gets the rest. A length of 1998 leaves 2
    // characters, so the last two of three survive; 1997 leaves 3 and keeps all; 1999 leaves 1,
    // which still holds the whole family.
    for (const auto& c : cuts) {
        model.begin(a);
        model.apply(makePreview(1, { { c.oldWord, 0 }, { QString(c.newLength, QLatin1Char('z')), 0 } }), a);
        EXPECT_EQ(wordTexts().first(), c.kept) << c.newLength;
    }

    model.begin(a);
    model.apply(makePreview(1, { { QStringLiteral("early"), 0, -250 } }), a);
    // A start of -250 ms is raised to 0, for the turn as well as for its word.
    EXPECT_EQ(model.turns().first().startMilliseconds, 0);
    EXPECT_EQ(model.turns().first().words.first().startMilliseconds, 0);
}

// A turn ends where the speaker changes, and an absent speaker counts as a speaker of its own. The
// second half moves the window over the transcript to show that a turn's identity outlives the
// word it was taken from.
TEST_F(RealtimePresentationTest, WordsOfOneSpeakerInARowMakeATurnThatKeepsItsIdentity)
{
    model.begin(a);
    model.apply(makePreview(1,
                    { { QStringLiteral("Hi"), 1 }, { QStringLiteral(" there"), 1 }, { QStringLiteral(" Yes"), 2 },
                        { QStringLiteral(" um"), std::nullopt }, { QStringLiteral(" so"), std::nullopt },
                        { QStringLiteral(" OK"), 1 } }),
        a);
    const QList<RealtimePresentedTurn>& turns = model.turns();
    // Six words make four turns: two by 1, one by 2, two without a speaker, one by 1. The last is
    // not joined to the first, since other turns lie between them.
    ASSERT_EQ(turns.size(), 4);
    EXPECT_EQ(turns[0].speaker, 1);
    EXPECT_EQ(turns[0].text(), QStringLiteral("Hi there")) << "words run together as they came";
    EXPECT_EQ(turns[1].speaker, 2);
    EXPECT_EQ(turns[2].speaker, std::nullopt);
    EXPECT_EQ(turns[2].words.size(), 2);
    // The turn is named after the sixth word, which has index 5.
    EXPECT_EQ(turns[3].id, (RealtimePresentedWord::ID { a, 5 }));

    // The window slides past the oldest turn's first word: the turn keeps
    // the identity it was first shown with.
    model.begin(a);
    QList<PreviewWord> words = wordRun(0, 50, 3) + wordRun(50, 40, 4);
    // `mid(10)` leaves 80 of 90 words, so the window starts at word 10 and the first turn is named
    // after it.
    model.apply(makePreview(1, words.mid(10), 90), a);
    ASSERT_EQ(model.turns().size(), 2);
    const RealtimePresentedWord::ID first = model.turns().first().id;
    EXPECT_EQ(first, (RealtimePresentedWord::ID { a, 10 }));
    words += wordRun(90, 5, 4);
    // Now 80 of 95 words are shown and the window starts at 15, still inside the turn of speaker
    // 3.
    model.apply(makePreview(2, words.mid(15), 95), a);
    EXPECT_EQ(model.turns().first().id, first);
    EXPECT_EQ(model.turns().first().words.first().id.index, 15);
    // The start time follows the first visible word, 15 * 400 = 6000 ms, while the identity
    // remains that of word 10.
    EXPECT_EQ(model.turns().first().startMilliseconds, 15 * 400);
    words += wordRun(95, 1, 5);
    // The window covers words 16 to 95, and the single word of speaker 5 at its end opens a turn.
    model.apply(makePreview(3, words.mid(16), 96), a);
    EXPECT_EQ(model.turns().last().id, (RealtimePresentedWord::ID { a, 95 }))
        << "a new turn is named after its first word";
}

// Repeated content must not disturb listeners of `turns`, so the model has to compare the new
// window with the old one before notifying.
TEST_F(RealtimePresentationTest, AnUnchangedWindowNotifiesOnlyItsRevision)
{
    model.begin(a);
    // 80 of 120 words put the start at 40, so `hasOlderText` is true from here on and stays silent
    // in the later steps.
    model.apply(makePreview(1, wordRun(0, 80, 0), 120), a);
    fired.take();
    model.apply(makePreview(2, wordRun(0, 80, 0), 120), a);
    EXPECT_EQ(fired.take(), QStringList({ "revision" }));
    // One more word received moves the window to 41 and changes the count and the turns; phase and
    // older text remain as they were.
    model.apply(makePreview(3, wordRun(1, 80, 0), 121), a);
    EXPECT_EQ(fired.take(), QStringList({ "receivedWordCount", "revision", "turns" }));
}

// `setPaused` takes effect while the stream connects or streams and is ignored otherwise, in both
// directions. A preview does not clear the flag, so a pause set earlier lasts through draining
// until the next `begin`.
TEST_F(RealtimePresentationTest, PauseFollowsTheRecordingOnlyWhileTheStreamConnectsOrStreams)
{
    model.setPaused(true);
    EXPECT_FALSE(model.isPaused()) << "unbound";
    model.begin(a);
    model.setPaused(true);
    EXPECT_TRUE(model.isPaused()) << "connecting";
    model.apply(makePreview(1, wordRun(0, 3, 0), std::nullopt, RealtimeStreamPhase::draining), a);
    EXPECT_TRUE(model.isPaused()) << "a recording paused while streaming stays paused as it drains";
    fired.take();
    // Ignored because the stream is draining: the model stays paused and sends no signal.
    model.setPaused(false);
    EXPECT_TRUE(model.isPaused()) << "draining";
    EXPECT_TRUE(fired.take().isEmpty());
    model.begin(b);
    model.apply(makePreview(1, wordRun(0, 3, 0), std::nullopt, RealtimeStreamPhase::draining), b);
    model.setPaused(true);
    // The same rule the other way round: `begin(b)` cleared the pause, and a draining stream does
    // not accept a new one.
    EXPECT_FALSE(model.isPaused());
}

} // namespace
