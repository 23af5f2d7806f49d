#include "app/ui/dashboard/DictationDiscoveryBanner.h"
#include "app/ui/dashboard/DictationAttentionIcon.h"
#include "app/ui/dashboard/DictationDiscoveryBannerContent.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "platform/persistence/LiveQuery.h"
#include "tests/app/ui/shell/ShellStatusFixture.h"
#include "tests/support/RecordingAnalytics.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

namespace corvane::test {
namespace {

// A real store with its watcher, the defaults file of the test home, a
// recording analytics client and a home page holding the gate; the hotkey,
// the recorder and the dictation count are the test's to set.
class DictationDiscoveryBannerTest : public ShellStatusFixture {
protected:
    DictationDiscoveryBannerTest()
    {
        watcher = std::make_unique<StoreChangeWatcher>(context(), 50);
        analytics = makeRecordingAnalytics(lines);
    }
    ~DictationDiscoveryBannerTest() override { page.reset(); }

    DictationDiscoveryBannerModel::Dependencies deps(qint64 dictations = 0)
    {
        DictationDiscoveryBannerModel::Dependencies d;
        d.watcher = watcher.get();
        d.defaults = &defaults();
        d.analytics = analytics.get();
        d.clock = &clock;
        d.successfulDictationCount = dictations;
        d.hotkeyText = QStringLiteral("⌃⌥Space");
        return d;
    }

    DictationDiscoveryBanner& showPage(qint64 dictations = 0, int width = 900)
    {
        page = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(page.get());
        banner = new DictationDiscoveryBanner(deps(dictations), {}, page.get());
        column->addWidget(banner);
        column->addStretch();
        page->resize(width, 500);
        page->show();
        drawn();
        return *banner;
    }

    // The card is drawn, and the event its drawing holds back goes out.
    void drawn()
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->repaint();
        // The paint may come in one turn; the event it releases, the next.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<Note> addTranscribedNote(const QString& title)
    {
        auto note = addNote(title);
        note->setTranscriptionText(QStringLiteral("We agreed to ship on Friday."));
        context().save();
        return note;
    }

    void settle()
    {
        watcher->poll();
        QTest::qWait(80);
    }

    // What a save brings comes after the watcher's read, which a loaded
    // machine can hold past any fixed wait.
    bool settleUntil(const std::function<bool()>& done)
    {
        watcher->poll();
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QTest::qWait(10);
        return done();
    }

    // The events sent so far, by name without the common prefix, with the
    // properties the test names.
    QStringList events() const
    {
        QStringList out;
        for (const QString& line : lines) {
            if (!line.startsWith(QStringLiteral("track Dictation Discovery Banner - ")))
                continue;
            // Without the global properties every event carries.
            out << line.mid(int(qstrlen("track Dictation Discovery Banner - ")))
                       .remove(QRegularExpression(QStringLiteral("platform=[^,}]*,?")));
        }
        return out;
    }

    std::unique_ptr<StoreChangeWatcher> watcher;
    QStringList lines;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<QWidget> page;
    DictationDiscoveryBanner* banner = nullptr;
};

TEST_F(DictationDiscoveryBannerTest, TheShowRuleKeepsTheCardFromThoseItIsNotFor)
{
    // No note with a transcript, or only a deleted one: nothing, no impression.
    addNote(QStringLiteral("Plain note"));
    auto deleted = addTranscribedNote(QStringLiteral("Old call"));
    deleted->softDelete(clock);
    context().save();
    showPage();
    ASSERT_NE(banner->model(), nullptr);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(events().isEmpty());

    // Someone who has dictated before never sees it.
    addTranscribedNote(QStringLiteral("Standup"));
    showPage(3);
    EXPECT_FALSE(banner->model()->isShown());

    // Dismissed or tried-and-left from an earlier visit: the gate builds nothing.
    for (const char* key :
        { DictationDiscoveryBannerModel::dismissedKey, DictationDiscoveryBannerModel::triedAndLeftPageKey }) {
        defaults().setBool(QString::fromLatin1(key), true);
        showPage();
        EXPECT_FALSE(banner->isVisible()) << key;
        defaults().remove(QString::fromLatin1(key));
    }
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(DictationDiscoveryBannerTest, ANoteGainingATranscriptBringsTheCardWithOneShownPerVisit)
{
    auto note = addNote(QStringLiteral("Interview"));
    addNote(QStringLiteral("Another"));
    showPage();
    EXPECT_FALSE(banner->isVisible());

    // A finished transcription of a recording, written by another container.
    ModelContainer other(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    {
        auto notes = other.mainContext().fetch(FetchDescriptor<Note>());
        auto mine = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n->id() == note->id(); });
        ASSERT_NE(mine, notes.end());
        auto recording = std::make_shared<NoteRecording>(60, 0, std::nullopt, clock);
        (*mine)->addToRecordings(recording);
        auto transcription = std::make_shared<LocalTranscription>(QStringLiteral("Hello everyone"), clock);
        transcription->setStatus(TranscriptionStatus::completed);
        recording->setTranscription(transcription);
        other.mainContext().save();
    }
    EXPECT_TRUE(settleUntil([&] { return banner->isVisible() && !events().isEmpty(); }));
    EXPECT_EQ(events(), QStringList { "Shown {shown_count=1,source=dashboard,transcription_note_count=1}" });

    // Repaints and store changes within the visit count nothing more.
    addTranscribedNote(QStringLiteral("Second"));
    settle();
    banner->repaint();
    EXPECT_EQ(events().size(), 1);

    // A new visit is a new impression, counting both transcribed notes,
    // sent once the card has been drawn.
    page->hide();
    page->show();
    EXPECT_EQ(events().size(), 1);
    drawn();
    EXPECT_EQ(events().last(), QStringLiteral("Shown {shown_count=2,source=dashboard,transcription_note_count=2}"));
    EXPECT_EQ(defaults().integer(DictationDiscoveryBannerModel::impressionCountKey), 2);
}

// Saves made here are read for transcripts only when they may bring one: a
// text edit leaves the card as it is, a finished transcription brings it.
TEST_F(DictationDiscoveryBannerTest, OwnSavesOfTranscriptsBringTheCardAndTextEditsDoNot)
{
    auto note = addNote(QStringLiteral("Interview"));
    showPage();
    EXPECT_FALSE(banner->isVisible());
    note->setUserNotes(QStringLiteral("Questions for the candidate"));
    note->setTitle(QStringLiteral("Interview, round two"));
    context().save();
    settle();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(events().isEmpty());

    auto recording = std::make_shared<NoteRecording>(60, 0, std::nullopt, clock);
    note->addToRecordings(recording);
    auto transcription = std::make_shared<LocalTranscription>(QStringLiteral("Tell me about yourself"), clock);
    transcription->setStatus(TranscriptionStatus::completed);
    recording->setTranscription(transcription);
    context().save();
    EXPECT_TRUE(settleUntil([&] { return banner->isVisible() && !events().isEmpty(); }));
    EXPECT_EQ(events(), QStringList { "Shown {shown_count=1,source=dashboard,transcription_note_count=1}" });
}

// The count reads the library's candidates a page at a time: every
// transcribed note counts once, however many pages they fill, an insert
// not saved yet too, and the candidates without a usable transcript or in
// the bin count not at all.
TEST_F(DictationDiscoveryBannerTest, TheImpressionCountsEveryTranscribedNoteOfALargeLibraryOnce)
{
    const auto make = [&](int i) {
        auto note = std::make_shared<Note>(QStringLiteral("Call %1").arg(i), QString(), std::nullopt, QString(),
            std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context().insert(note);
        return note;
    };
    const auto transcribeRecording = [&](Note& note, const QString& text) {
        auto recording = std::make_shared<NoteRecording>(60, 0, std::nullopt, clock);
        note.addToRecordings(recording);
        auto transcription = std::make_shared<LocalTranscription>(text, clock);
        transcription->setStatus(TranscriptionStatus::completed);
        recording->setTranscription(transcription);
    };
    int expected = 0;
    for (int i = 0; i < 230; ++i) {
        auto note = make(i);
        if (i % 10 == 9) {
            note->setTranscriptionText(QStringLiteral("   ")); // a candidate with nothing to read
            if (i % 30 == 29) {
                // ...of its own: its recording's transcript counts it, once.
                transcribeRecording(*note, QStringLiteral("Hello"));
                ++expected;
            }
            continue;
        }
        note->setTranscriptionText(QStringLiteral("Call %1: we agreed on the plan.").arg(i));
        if (i % 20 == 0) {
            note->softDelete(clock);
            continue;
        }
        if (i % 7 == 0)
            transcribeRecording(*note, QStringLiteral("Hello")); // its recording's too: still one note
        ++expected;
    }
    // Transcribed by their recordings alone.
    for (int i = 0; i < 5; ++i) {
        transcribeRecording(*make(1000 + i), QStringLiteral("Good morning"));
        ++expected;
    }
    context().save();
    make(2000)->setTranscriptionText(QStringLiteral("Notes from the hallway"));
    ++expected;
    ASSERT_GT(expected, 3 * 64);

    showPage();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(events(),
        QStringList {
            QStringLiteral("Shown {shown_count=1,source=dashboard,transcription_note_count=%1}").arg(expected) });
}

// The rule looks at the first few candidates first; blank transcripts
// there must not hide a transcript further on, nor pass for one.
TEST_F(DictationDiscoveryBannerTest, TheShowRuleLooksPastBlankTranscripts)
{
    struct Case {
        const char* name;
        int blanks;
        enum { none, ownText, recording, blankWithRecording } then;
        bool shown;
    };
    const Case cases[] = {
        { "many blanks, then a transcript", 40, Case::ownText, true },
        { "many blanks, then a recording's transcript", 40, Case::recording, true },
        { "a few blanks, one with a recording's transcript", 3, Case::blankWithRecording, true },
        { "many blanks, one with a recording's transcript", 40, Case::blankWithRecording, true },
        { "only blanks", 40, Case::none, false },
    };
    for (const Case& c : cases) {
        // The last case's notes go to the bin, where nothing counts.
        for (const auto& note : context().fetch(FetchDescriptor<Note> {}))
            if (!note->deletedAt())
                note->softDelete(clock);
        for (int i = 0; i < c.blanks; ++i)
            addNote(QStringLiteral("Blank %1").arg(i))->setTranscriptionText(QStringLiteral(" \n\t"));
        std::shared_ptr<Note> last;
        if (c.then == Case::ownText)
            last = addTranscribedNote(QStringLiteral("Standup"));
        if (c.then == Case::recording || c.then == Case::blankWithRecording) {
            last = addNote(QStringLiteral("Call"));
            if (c.then == Case::blankWithRecording)
                last->setTranscriptionText(QStringLiteral("  "));
            auto recording = std::make_shared<NoteRecording>(60, 0, std::nullopt, clock);
            last->addToRecordings(recording);
            auto transcription = std::make_shared<LocalTranscription>(QStringLiteral("Good morning"), clock);
            transcription->setStatus(TranscriptionStatus::completed);
            recording->setTranscription(transcription);
        }
        context().save();
        lines.clear();
        showPage();
        EXPECT_EQ(banner->model()->isShown(), c.shown) << c.name;
        EXPECT_EQ(events().size(), c.shown ? 1 : 0) << c.name;
        if (c.shown) {
            EXPECT_TRUE(events().value(0).contains(QStringLiteral("transcription_note_count=1")))
                << c.name << events().value(0).toStdString();
        }
    }
}

// The impression's event waits for the card to be drawn, but never falls
// behind a later event of the card.
TEST_F(DictationDiscoveryBannerTest, TheImpressionIsSentWhenDrawnAndBeforeAnythingLater)
{
    addTranscribedNote(QStringLiteral("Planning"));
    DictationDiscoveryBannerModel m(deps());
    m.beginVisit();
    ASSERT_TRUE(m.isShown());
    QCoreApplication::processEvents();
    EXPECT_TRUE(events().isEmpty());
    m.startPractice();
    ASSERT_EQ(events().size(), 2);
    EXPECT_EQ(events()[0], QStringLiteral("Shown {shown_count=1,source=dashboard,transcription_note_count=1}"));
    EXPECT_TRUE(events()[1].startsWith(QStringLiteral("Practice"))) << events()[1].toStdString();
    // Drawn later: nothing is left to send.
    m.cardDrawn();
    QCoreApplication::processEvents();
    EXPECT_EQ(events().size(), 2);
}

TEST_F(DictationDiscoveryBannerTest, AFullRunSendsEachStepOnceAndEndsTheCardForGood)
{
    addTranscribedNote(QStringLiteral("Planning"));
    DictationDiscoveryBannerModel& m = *showPage().model();
    auto* content = banner->content();
    ASSERT_TRUE(m.isShown());
    EXPECT_TRUE(content->invitationBlock()->isVisible());

    // The hotkey while the field lacks the focus is no attempt.
    m.setHotkeyHeld(true);
    m.setHotkeyHeld(false);

    QTest::mouseClick(content->practiceButton(), Qt::LeftButton);
    EXPECT_TRUE(content->practiceBlock()->isVisible());
    EXPECT_FALSE(m.isTestFieldFocused());
    clock.advance(DictationDiscoveryBannerModel::focusDelayMs);
    EXPECT_TRUE(m.isTestFieldFocused());
    EXPECT_EQ(content->hotkeyCap()->text(), QStringLiteral("⌃⌥Space"));

    // Held twice in the field: one attempt; the listening look while held.
    m.setHotkeyHeld(true);
    EXPECT_TRUE(m.isPracticeListening());
    EXPECT_FALSE(content->listeningBadge()->isHidden());
    EXPECT_EQ(content->attentionIcon()->accentColor(), systemRed(currentColorScheme()));
    m.setHotkeyHeld(false);
    EXPECT_TRUE(content->listeningBadge()->isHidden());
    m.setRecording(true);
    EXPECT_TRUE(m.isPracticeListening());
    m.setRecording(false);
    m.setHotkeyHeld(true);
    m.setHotkeyHeld(false);
    // The first dictation, made in the field, leaves the card in place.
    m.setSuccessfulDictationCount(1);
    EXPECT_TRUE(m.isShown());
    // Focus again later: no second Field Focused.
    m.setTestFieldFocused(false);
    m.setTestFieldFocused(true);

    page->hide();
    EXPECT_EQ(events(),
        (QStringList { "Shown {shown_count=1,source=dashboard,transcription_note_count=1}",
            "Practice Clicked {shown_count=1,source=dashboard}", "Field Focused {shown_count=1,source=dashboard}",
            "Hotkey Attempted {hotkey=⌃⌥Space,shown_count=1,source=dashboard}",
            "Completed {completion_reason=tried_and_left_page,shown_count=1,source=dashboard}" }));
    EXPECT_EQ(defaults().boolValue(DictationDiscoveryBannerModel::triedAndLeftPageKey), true);

    // The next visit shows nothing.
    page->show();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(events().size(), 5);
}

TEST_F(DictationDiscoveryBannerTest, DismissingOrLosingTheLastTranscriptEndsTheVisit)
{
    auto note = addTranscribedNote(QStringLiteral("Retro"));
    DictationDiscoveryBannerModel& m = *showPage().model();
    m.startPractice();
    clock.advance(DictationDiscoveryBannerModel::focusDelayMs);
    m.setHotkeyHeld(true);
    // The last transcribed note goes while the card is up: Completed.
    note->softDelete(clock);
    context().save();
    EXPECT_TRUE(settleUntil([&] { return !banner->isVisible(); }));
    EXPECT_TRUE(events().last().startsWith(QStringLiteral("Completed")));

    // Another user, another run: dismissed after an attempt sends Dismissed only.
    defaults().remove(DictationDiscoveryBannerModel::triedAndLeftPageKey);
    m.setHotkeyHeld(false);
    addTranscribedNote(QStringLiteral("Kickoff"));
    lines.clear();
    DictationDiscoveryBannerModel& again = *showPage().model();
    again.startPractice();
    clock.advance(DictationDiscoveryBannerModel::focusDelayMs);
    again.setHotkeyHeld(true);
    QTest::mouseClick(banner->content()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    page->hide();
    EXPECT_EQ(events(),
        (QStringList { "Shown {shown_count=2,source=dashboard,transcription_note_count=1}",
            "Practice Clicked {shown_count=2,source=dashboard}", "Field Focused {shown_count=2,source=dashboard}",
            "Hotkey Attempted {hotkey=⌃⌥Space,shown_count=2,source=dashboard}",
            "Dismissed {shown_count=2,source=dashboard}" }));
    EXPECT_FALSE(defaults().contains(DictationDiscoveryBannerModel::triedAndLeftPageKey));
}

TEST_F(DictationDiscoveryBannerTest, ThePracticeFieldIsAPlainFieldAndTheCardFollowsTheWidth)
{
    addTranscribedNote(QStringLiteral("Sync"));
    showPage(0, 900);
    auto* content = banner->content();
    EXPECT_TRUE(content->isWide());
    content->model().startPractice();
    clock.advance(DictationDiscoveryBannerModel::focusDelayMs);
    // Typing (as dictation does) goes into the field; the card keeps nothing.
    QTest::keyClicks(content->practiceField(), QStringLiteral("hello"));
    EXPECT_EQ(content->practiceField()->text(), QStringLiteral("hello"));
    EXPECT_FALSE(defaults().keys().join(u' ').contains(QStringLiteral("hello")));
    page->resize(560, 500);
    QTest::qWait(20);
    EXPECT_FALSE(content->isWide());
    // A new visit starts with the invitation and an empty field.
    page->hide();
    page->show();
    EXPECT_TRUE(content->invitationBlock()->isVisible());
    EXPECT_TRUE(content->practiceField()->text().isEmpty());
}

} // namespace
} // namespace corvane::test
