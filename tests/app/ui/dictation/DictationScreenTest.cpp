/*
 * Checks the logic behind the dictation screen: searching, copying, retrying and clearing the
 * history, editing replacement rules, and the timing and repaint cost of the typing demo. The two
 * fixtures put view models on top of real services whose settings live in a temporary home, and
 * callbacks record what would reach the clipboard or the retry code. Most tests read the models
 * alone and step a FakeClock, so nothing has to wait. The last two show a real demo widget and
 * count its paints and layout requests, and there the transitions take real time while the letters
 * follow the fake clock.
 */
#include "app/ui/dictation/DictationDemoAnimation.h"
#include "app/ui/dictation/DictationDemoAnimationModel.h"
#include "app/ui/dictation/DictationViewModel.h"
#include "app/ui/dictation/ReplacementRulesViewModel.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {

using Button = DictationRecordRowModel::Button;
using Tab = DictationViewModel::Tab;

namespace {

DictationRecord record(
    const QString& text, std::optional<QString> error = std::nullopt, std::optional<QString> audio = std::nullopt)
{
    DictationRecord r;
    r.text = text;
    r.errorMessage = std::move(error);
    r.audioFilePath = std::move(audio);
    // A fixed time, one hour before the "now" of the row test, which is why that test can expect
    // "1 hr. ago".
    r.createdAt = QDateTime(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC);
    return r;
}

} // namespace

// Builds the history stack bottom up: defaults, logger, service, view model. Member order matters,
// since the later ones hold pointers to the earlier ones and members are destroyed in reverse.
class DictationScreenTest : public ::testing::Test {
protected:
    DictationScreenTest()
    {
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(QString(), info), std::nullopt, o);
        DictationService::Dependencies h;
        h.defaults = &defaults;
        h.clock = &clock;
        h.remoteLogger = logger.get();
        h.recoveryDirectory = QDir(home.path()).filePath(QStringLiteral("Recovery"));
        history = std::make_unique<DictationService>(h);
        DictationViewModel::Dependencies d;
        d.history = history.get();
        d.clock = &clock;
        // Reads the member at the time of the call, so a test can change the hotkey after the
        // model has been built.
        d.hotkeyText = [this] { return hotkey; };
        // Appends instead of replacing, so a test can check the order and number of copies as well
        // as the last text.
        d.setClipboardText = [this](const QString& text) { clipboard << text; };
        d.retry = [this](const DictationRecord& r) { retried << r.text; };
        model = std::make_unique<DictationViewModel>(d);
    }

    TestHome home;
    FakeClock clock;
    // Takes its path from home, so home has to be declared above it.
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<DictationService> history;
    std::unique_ptr<DictationViewModel> model;
    QString hotkey = QStringLiteral("Alt Space");
    QStringList clipboard;
    QStringList retried;
};

TEST_F(DictationScreenTest, SearchIgnoresLetterCaseButNotAccents)
{
    // Added in this order, they come back reversed, newest first, as the empty search below shows.
    for (const char* text : { "Send the café menu", "lunch at noon", "Cafe opens", "nospace" })
        history->addRecord(record(QString::fromUtf8(text)));
    // "CAFE" finds "Cafe opens" but not "café", while "CAFÉ" finds only the accented one. A single
    // space is a real search and is not trimmed away: it drops just "nospace".
    const struct {
        QString search;
        QStringList found;
    } cases[] = {
        { "", { "nospace", "Cafe opens", "lunch at noon", "Send the café menu" } },
        { "CAFE", { "Cafe opens" } },
        { QString::fromUtf8("CAFÉ"), { "Send the café menu" } },
        { " ", { "Cafe opens", "lunch at noon", "Send the café menu" } },
        { "zebra", {} },
    };
    for (const auto& c : cases) {
        model->setSearchText(c.search);
        QStringList texts;
        for (const auto& r : model->filteredRecords())
            texts << r.text;
        EXPECT_EQ(texts, c.found) << c.search.toStdString();
    }
    // The other tab keeps the search.
    model->setSelectedTab(Tab::replacements);
    model->setSelectedTab(Tab::history);
    // The last case left "zebra" in the field, which matches nothing, so the empty state is the
    // one for a search without results and carries no hint about the hotkey.
    EXPECT_EQ(model->searchText(), QStringLiteral("zebra"));
    EXPECT_EQ(model->emptyState().symbol, QStringLiteral("magnifyingglass"));
    EXPECT_FALSE(model->emptyState().hint);
}

TEST_F(DictationScreenTest, TheEmptyStateAndSubtitleShowTheCurrentHotkey)
{
    EXPECT_EQ(model->subtitle(), QStringLiteral("Alt Space to start dictating"));
    EXPECT_EQ(model->emptyState().symbol, QStringLiteral("mic.slash"));
    hotkey = QStringLiteral("Ctrl Alt D");
    // Changing the string alone tells the model nothing; this call is its notice that the text
    // from the callback is now different.
    model->hotkeyChanged();
    EXPECT_EQ(model->subtitle(), QStringLiteral("Ctrl Alt D to start dictating"));
    EXPECT_EQ(model->emptyState().hint,
        QStringLiteral("Press Ctrl Alt D to start dictating.\nYour transcriptions will appear here."));
    EXPECT_EQ(DictationViewModel::tabIcon(Tab::history), QStringLiteral("clock.arrow.circlepath"));
    EXPECT_EQ(DictationViewModel::tabLabel(Tab::replacements), QStringLiteral("Auto-Replace"));
}

// Each copy starts its own reset. A is copied at 0 ms and B at 1000 ms. A's reset is due by 1500
// ms and must leave B's mark alone, and B's own has cleared it by 2500 ms. A reset that did not
// compare ids would cut B's mark short.
TEST_F(DictationScreenTest, CopyingAThenBKeepsBsCheckMarkForItsOwnTime)
{
    const DictationRecord a = record("first");
    const DictationRecord b = record("second");
    history->addRecord(a);
    history->addRecord(b);
    model->copyRecord(a);
    clock.advance(1000);
    model->copyRecord(b);
    EXPECT_EQ(model->copiedId(), b.id);
    clock.advance(500); // A's reset finds B
    EXPECT_EQ(model->copiedId(), b.id);
    // The row is described as not hovered, yet both buttons are there: a row that was just copied
    // keeps them so that the check mark stays visible.
    EXPECT_EQ(model->row(b, false).buttons, QList<Button>({ Button::copy, Button::remove }));
    EXPECT_EQ(model->row(b, false).copySymbol, QStringLiteral("checkmark"));
    clock.advance(1000);
    EXPECT_EQ(model->copiedId(), std::nullopt);
    EXPECT_EQ(clipboard, QStringList({ "first", "second" }));
}

TEST_F(DictationScreenTest, RowsShowWhatHappenedAndOfferTheirButtons)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    DictationRecord inserted = record("Inserted text");
    inserted.wasInjected = true;
    inserted.targetApp = QStringLiteral("Text Editor");
    const DictationRecord kept = record("Kept text");
    // Empty text plus an error counts as a failed record. The audio path is never opened here, so
    // the file need not exist.
    const DictationRecord failed = record("", QStringLiteral("Network down"), QStringLiteral("/r/a.wav"));
    // Has an error but also some text, so it is shown as an ordinary row with that text and not as
    // a failure.
    const DictationRecord errorOnly = record("partial", QStringLiteral("Network down"));
    // The copied, retry and hovering flags go straight into describe(), so each rule for the
    // buttons can be tried apart from the model. Retry shows even without hovering and takes the
    // place of copy, and remove joins it on hover. Without retry, a hovered failed row falls back
    // to copy and remove.
    const struct {
        const char* name;
        DictationRecord record;
        bool copied, retry, hovering;
        bool failed;
        QString symbol;
        QString main;
        QList<Button> buttons;
    } cases[] = {
        { "inserted, idle", inserted, false, false, false, false, "checkmark.circle.fill", "Inserted text", {} },
        { "inserted, hovered", inserted, false, false, true, false, "checkmark.circle.fill", "Inserted text",
            { Button::copy, Button::remove } },
        { "kept, copied", kept, true, false, false, false, "waveform", "Kept text", { Button::copy, Button::remove } },
        { "failed", failed, false, true, false, true, "exclamationmark.triangle.fill", "Transcription failed",
            { Button::retry } },
        { "failed, hovered", failed, false, true, true, true, "exclamationmark.triangle.fill", "Transcription failed",
            { Button::retry, Button::remove } },
        { "failed without retry", failed, false, false, true, true, "exclamationmark.triangle.fill",
            "Transcription failed", { Button::copy, Button::remove } },
        { "an error without audio", errorOnly, false, false, true, false, "waveform", "partial",
            { Button::copy, Button::remove } },
    };
    for (const auto& c : cases) {
        const auto row = DictationRecordRowModel::describe(c.record, c.copied, c.retry, c.hovering, now);
        EXPECT_EQ(row.failed, c.failed) << c.name;
        EXPECT_EQ(row.badgeSymbol, c.symbol) << c.name;
        EXPECT_EQ(row.mainText, c.main) << c.name;
        EXPECT_EQ(row.buttons, c.buttons) << c.name;
    }
    EXPECT_EQ(DictationRecordRowModel::describe(inserted, false, false, false, now).targetApp, "Text Editor");
    EXPECT_EQ(DictationRecordRowModel::describe(failed, false, true, false, now).errorLine, "Network down");
    EXPECT_EQ(DictationRecordRowModel::describe(kept, false, false, false, now).timeText, "1 hr. ago");

    // Retry is offered only with both an error and audio.
    EXPECT_TRUE(model->offersRetry(failed));
    EXPECT_FALSE(model->offersRetry(errorOnly));
    // Ignored, because this record has no audio. The list below therefore holds one entry, the
    // empty text of the failed record.
    model->retryRecord(errorOnly);
    model->retryRecord(failed);
    EXPECT_EQ(retried, QStringList({ "" }));
}

TEST_F(DictationScreenTest, RelativeTimes)
{
    // Local time, because words such as "yesterday" depend on the user's calendar day. addDays()
    // keeps the local time of day.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);
    const struct {
        QDateTime date;
        QString text;
    } cases[] = {
        { now.addSecs(-30), "now" },
        { now.addSecs(-5 * 60), "5 min. ago" },
        { now.addSecs(-3 * 3600), "3 hr. ago" },
        { now.addDays(-1), "yesterday" },
        { now.addDays(-4), "4 days ago" },
        { now.addDays(-8), "last week" },
        { now.addDays(-21), "3 wk. ago" },
        { now.addDays(-100), "3 mo. ago" },
        { now.addDays(-800), "2 yr. ago" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictationRecordRowModel::relativeTime(c.date, now), c.text) << c.text.toStdString();
}

// Covers removing a single record, declining the clear question, and confirming it while the files
// on disk refuse to go.
TEST_F(DictationScreenTest, DeletingAndClearingChangeTheHistory)
{
    const DictationRecord a = record("a");
    history->addRecord(a);
    history->addRecord(record("b"));
    model->deleteRecord(a);
    // An assert and not an expect, since the next line reads index 0.
    ASSERT_EQ(history->history().size(), 1);
    EXPECT_EQ(history->history()[0].text, QStringLiteral("b"));

    model->requestClearHistory();
    EXPECT_TRUE(model->showClearConfirmation());
    model->answerClearHistory(false);
    EXPECT_EQ(history->history().size(), 1);
    EXPECT_FALSE(model->showClearConfirmation());

    // A recovery folder that cannot be removed is logged; the list is empty all the same.
    const QString folder = history->recoveryFolder();
    // mkpath also creates the recovery folder itself, which need not exist yet.
    QDir().mkpath(folder + "/locked");
    // Opening for writing creates an empty file, and the temporary QFile closes it again at the
    // end of the statement.
    QFile(folder + "/locked/x.wav").open(QIODevice::WriteOnly);
    // On Unix, removing a file needs write permission on its folder. Without it x.wav cannot be
    // deleted, and so neither can the folders above it.
    QFile::setPermissions(folder + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    model->requestClearHistory();
    EXPECT_NO_THROW(model->answerClearHistory(true));
    EXPECT_TRUE(history->history().isEmpty());
    // Gives the write permission back so that the file and its folder can be removed after the
    // test.
    QFile::setPermissions(folder + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Joins the rules editor's model to a real replacement service. Tests act through the model and
// read the result from the service, so both sides are covered. The members depend on each other
// from top to bottom, and their order must stay.
class RulesEditorTest : public ::testing::Test {
protected:
    // The find texts in stored order, for comparing a whole list in one line.
    QStringList froms() const
    {
        QStringList out;
        for (const auto& r : service.rules())
            out << r.from;
        return out;
    }
    TestHome home;
    FakeClock clock;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    DictationReplacementService service { defaults };
    ReplacementRulesViewModel model { service, &clock };
};

// Spaces and tabs are stripped from both ends, but a line break stays, so "line\n" is stored
// unchanged. A find text that is blank after trimming adds nothing, while an empty replacement is
// allowed. The second "um" is stored as well: duplicates are not merged.
TEST_F(RulesEditorTest, AddsTrimmedRulesOnlyWithAFindText)
{
    const struct {
        QString from, to;
        bool adds;
        QString storedFrom, storedTo;
    } cases[] = {
        { "  gonna \t", " going to  ", true, "gonna", "going to" },
        { "   ", "x", false, {}, {} },
        { "\t", "", false, {}, {} },
        { "um", "", true, "um", "" },
        { "um", "", true, "um", "" },
        { "line\n", "", true, "line\n", "" },
    };
    qsizetype count = 0;
    for (const auto& c : cases) {
        model.setNewFrom(c.from);
        model.setNewTo(c.to);
        // Has to be asked before addRule(), because a successful add empties the fields and the
        // answer with them.
        EXPECT_EQ(model.canAddRule(), c.adds) << c.from.toStdString();
        model.addRule();
        if (!c.adds) {
            EXPECT_EQ(service.rules().size(), count);
            EXPECT_EQ(model.newFrom(), c.from) << "the fields keep their text";
            continue;
        }
        ++count;
        // Stops the test if nothing was added, since last() on an empty list is not allowed.
        ASSERT_EQ(service.rules().size(), count);
        const DictationReplacementRule& rule = service.rules().last();
        EXPECT_EQ(rule.from, c.storedFrom);
        EXPECT_EQ(rule.to, c.storedTo);
        // A new rule starts enabled, matches whole words and ignores letter case.
        EXPECT_TRUE(rule.isEnabled && rule.wholeWord && !rule.caseSensitive);
        EXPECT_EQ(rule.createdAt, clock.now());
        EXPECT_TRUE(model.newFrom().isEmpty() && model.newTo().isEmpty());
    }
    // Stored at once.
    DictationReplacementService reloaded(defaults);
    EXPECT_EQ(reloaded.rules(), service.rules());
    // Index 1 is the first "um" rule. With nothing to put in its place, the row shows the word
    // "delete", and the default options give no badges.
    const RuleRowModel plain = RuleRowModel::describe(service.rules()[1]);
    EXPECT_TRUE(plain.deletes);
    EXPECT_EQ(plain.to, QStringLiteral("delete"));
    EXPECT_TRUE(plain.badges.isEmpty());
    EXPECT_EQ(plain.checkSymbol, QStringLiteral("checkmark.circle.fill"));
}

TEST_F(RulesEditorTest, EditsToggleAndDeleteGoThroughTheService)
{
    for (const char* from : { "one", "two", "three" }) {
        model.setNewFrom(from);
        model.addRule();
    }
    // Copies, not references. They keep the values from this moment, so after the toggle below
    // "one" still says enabled while the stored rule does not.
    const DictationReplacementRule one = service.rules()[0];
    const DictationReplacementRule two = service.rules()[1];

    model.toggleRule(one);
    EXPECT_FALSE(service.rules()[0].isEnabled);
    EXPECT_EQ(RuleRowModel::describe(service.rules()[0]).checkSymbol, QStringLiteral("circle"));

    model.editRule(one);
    EditableRule draft = EditableRule::of(service.rules()[0]);
    draft.from = QStringLiteral("  ");
    EXPECT_FALSE(draft.canSave());
    // A blank find text cannot be saved even when the call is made directly, so the check does not
    // rest on a disabled button alone.
    model.saveEdit(draft);
    EXPECT_EQ(service.rules()[0].from, QStringLiteral("one"));
    // Editing moves to another rule without saving the first.
    model.editRule(two);
    EXPECT_EQ(model.editingRuleId(), two.id);
    draft = EditableRule::of(two);
    draft.from = QStringLiteral(" 2 ");
    draft.wholeWord = false;
    draft.caseSensitive = true;
    // Trims " 2 " to "2", replaces the rule in place and closes the editor. The id and the
    // creation time survive, so the rule remains the same one to anything that refers to it by id.
    model.saveEdit(draft);
    EXPECT_EQ(model.editingRuleId(), std::nullopt);
    const DictationReplacementRule saved = service.rules()[1];
    EXPECT_EQ(saved.from, QStringLiteral("2"));
    EXPECT_EQ(saved.id, two.id);
    EXPECT_EQ(saved.createdAt, two.createdAt);
    // Both options now differ from their defaults, and each adds a badge, in this order.
    EXPECT_EQ(RuleRowModel::describe(saved).badges, QStringList({ "Aa", QStringLiteral("\u2217") }));

    // Works with the outdated copy, whose enabled flag no longer agrees with the stored rule, so a
    // rule is not looked up by comparing all its fields.
    model.deleteRule(one);
    model.deleteRule(saved);
    EXPECT_EQ(froms(), QStringList({ "three" }));
    // A rule edited after it was deleted changes nothing.
    model.saveEdit(draft);
    EXPECT_EQ(froms(), QStringList({ "three" }));
}

// One cycle runs as follows: the pill starts recording at 550 ms, typing begins at 1100 ms with
// one letter every 45 ms, the 25th letter falls at 2225 ms, done comes 450 ms later at 2675 ms,
// and after 1500 ms more the cycle restarts at 4175 ms.
TEST(DictationDemoTest, OneCycleTakesItsStepsAndLoops)
{
    FakeClock clock;
    DictationDemoAnimationModel demo(DictationDemoAnimationModel::Style::onboarding, &clock);
    using Phase = DictationDemoAnimationModel::PillPhase;
    demo.appear();
    EXPECT_TRUE(demo.appeared());
    EXPECT_EQ(demo.phase(), Phase::idle);
    EXPECT_TRUE(demo.showsCursor());
    // Times count from appear(). Several steps come in pairs one millisecond apart, such as 549
    // and 550 or 4174 and 4175, to pin the exact moment of change.
    const struct {
        qint64 atMs;
        Phase phase;
        QString typed;
    } steps[] = {
        { 549, Phase::idle, "" },
        { 550, Phase::recording, "" },
        { 1100, Phase::recording, "" },
        { 1145, Phase::recording, "S" },
        { 1100 + 45 * 4, Phase::recording, "Send" },
        { 1100 + 45 * 25, Phase::recording, "Send the report by Friday" },
        { 1100 + 45 * 25 + 449, Phase::recording, "Send the report by Friday" },
        { 1100 + 45 * 25 + 450, Phase::done, "Send the report by Friday" },
        { 4174, Phase::done, "Send the report by Friday" },
        { 4175, Phase::idle, "" },
        { 4175 + 550, Phase::recording, "" },
    };
    qint64 at = 0;
    for (const auto& s : steps) {
        // advance() takes a distance and not a point in time, so the previous step's time is
        // subtracted.
        clock.advance(s.atMs - at);
        at = s.atMs;
        EXPECT_EQ(demo.phase(), s.phase) << s.atMs;
        EXPECT_EQ(demo.typedText(), s.typed) << s.atMs;
    }
    // Building a model does not start it; only appear() does.
    EXPECT_FALSE(DictationDemoAnimationModel(DictationDemoAnimationModel::Style::compact, &clock).appeared());

    // Leaving the screen stops the loop and starts afresh next time.
    clock.advance(700);
    demo.disappear();
    EXPECT_EQ(demo.phase(), Phase::idle);
    EXPECT_TRUE(demo.typedText().isEmpty());
    // More than two full cycles pass. A timer left running would have changed the phase or the
    // text by now.
    clock.advance(10000);
    EXPECT_TRUE(demo.typedText().isEmpty());
    EXPECT_EQ(demo.phase(), Phase::idle);
    demo.appear();
    clock.advance(550);
    EXPECT_EQ(demo.phase(), Phase::recording);
}

// The demo types a letter every 45 ms while shown: each repaints the demo
// and lays out nothing around it.
TEST(DictationDemoTest, ATypedLetterRepaintsTheDemoAndLaysOutNothing)
{
    FakeClock clock;
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* demo = new DictationDemoAnimation(DictationDemoAnimation::Style::onboarding, &clock);
    layout->addWidget(demo);
    layout->addStretch();
    page.resize(400, 200);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Counts the layout requests that reach the page. Returning false passes every event on, so
    // the page still lays itself out as usual.
    struct Layouts : QObject {
        int requests = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::LayoutRequest)
                ++requests;
            return false;
        }
    } layouts;
    page.installEventFilter(&layouts);
    PaintCounter paints;
    paints.watch(demo);

    // The pill comes in, and two letters are typed.
    clock.advance(1100 + 45 * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(demo->model().typedText(), QStringLiteral("Se"));
    // Also proves that the filter does catch requests; without this the zeros in the loop below
    // would mean little.
    EXPECT_GT(layouts.requests, 0) << "the pill's coming changes the demo's size";
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints.of(demo) > 0; }, 5000));

    for (int letter = 3; letter <= 8; ++letter) {
        // Both counters start at zero for each letter, so a failure points to the letter that
        // caused it.
        layouts.requests = 0;
        paints.clear();
        clock.advance(45);
        // Waiting for the paint runs the event loop, which also delivers a layout request if the
        // letter posted one. Checking for zero right after advance() could miss it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints.of(demo) > 0; }, 5000)) << letter;
        EXPECT_EQ(demo->model().typedText().size(), letter);
        EXPECT_EQ(layouts.requests, 0) << letter;
    }
}

// The fade-in and the pill's spring are drawn at thirty frames a second, not
// at the display's sixty, and each ends on a frame of its own.
TEST(DictationDemoTest, ItsTransitionsAreDrawnAtThirtyFramesASecond)
{
    FakeClock clock;
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    PaintCounter paints;
    auto* demo = new DictationDemoAnimation(DictationDemoAnimation::Style::onboarding, &clock);
    paints.watch(demo);
    layout->addWidget(demo);
    page.resize(400, 200);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const struct {
        const char* what;
        qint64 advance; // of the demo's own clock, to reach it
        // The fade-in starts when the widget is shown, so its clock needs no push. The spring
        // needs the demo's clock moved on to the recording phase. Both durations are real time,
        // whatever the fake clock does.
        int durationMs;
    } transitions[] = { { "the fade-in", 0, 450 }, { "the pill's spring", DictationDemoAnimationModel::resetMs, 300 } };
    for (const auto& c : transitions) {
        SCOPED_TRACE(c.what);
        clock.advance(c.advance);
        EXPECT_TRUE(demo->transitioning());
        // Paints from before this point, such as the first showing of the page, must not count
        // against the limit.
        paints.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !demo->transitioning(); }, 5000));
        // Delivers a repaint that the transition's last step may have left in the queue.
        QCoreApplication::processEvents();
        EXPECT_GE(paints.of(demo), 1);
        // A late timer only makes fewer frames; sixty a second would be twice these.
        EXPECT_LE(paints.of(demo), c.durationMs / DictationDemoAnimation::transitionFrameMs + 3);
    }
    EXPECT_EQ(demo->model().phase(), DictationDemoAnimationModel::PillPhase::recording);
}

} // namespace corvane::test
