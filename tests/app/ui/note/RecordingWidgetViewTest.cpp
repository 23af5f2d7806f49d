/*
 * Tests the recording widget's view object, the geometry of its meter, the language picker and the
 * bar and popup built on them. The fixture owns the recording flags, the live audio model and the
 * current note, and makeView gives a view pointers and lambdas into them, so a test changes the
 * fixture and then reads the view. The start, stop, pause and resume callbacks just add a word to
 * one shared list, which tests compare in order. The picker's rows and matching are called as
 * static functions over a small catalogue, while the last two tests click real Qt widgets.
 */
#include "app/ui/note/RecordingWidgetView.h"
#include "app/models/RecordingModel.h"
#include "app/ui/common/CapsuleContentButton.h"
#include "app/ui/note/RecordingWidgetBar.h"
#include "app/ui/note/TranscriptionLanguagePicker.h"
#include "core/model/Note.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

using Kind = LanguagePickerItem::Kind;

// Each call makes a separate note, so one built here for another recording is not the fixture's
// `mine`, whatever its title. Scope and visibility are fixed, as the tests vary the title alone.
std::shared_ptr<Note> note(const QString& title)
{
    return std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt,
        NoteScope::personal, NoteVisibility::private_);
}

// The settings model over a small catalogue (the server lists en, de and fr
// first and also knows pt, ja and es), the recording flags, live levels and a
// note to record into.
class RecordingWidgetTest : public SettingsTest {
protected:
    // The small catalogue is put in place before start(), so the setup done there already finds
    // it.
    RecordingWidgetTest()
    {
        // The first list holds every language of the provider, the second the popular ones. The
        // picker tests count on both: a popular language is listed without the ALL LANGUAGES
        // header, and pt, ja and es come after it.
        catalog = TranscriptionLanguageCatalog({ { QStringLiteral("test-cloud"), QStringLiteral("Cloud"),
            TranscriptionLanguagePlatform::shared, { "en", "de", "fr", "pt", "ja", "es" }, { "en", "de", "fr" } } });
        start();
    }

    // The view holds pointers and lambdas that refer to the fixture, so it must not outlive it;
    // the tests keep it in a local, which is destroyed first. The current note is asked for
    // through a lambda, so a new value of `current` is seen without handing it to the view again.
    std::unique_ptr<RecordingWidgetView> makeView()
    {
        RecordingWidgetSource source;
        source.recording = &recording;
        source.liveAudio = &liveAudio;
        source.currentNote = [this] { return current; };
        source.pauseRecording = [this] { calls << "pause"; };
        source.resumeRecording = [this] { calls << "resume"; };
        auto view = std::make_unique<RecordingWidgetView>(
            mine, source, model->transcription(), [this] { calls << "start"; }, [this] { calls << "stop"; });
        view->setLanguageCatalog(&catalog);
        return view;
    }

    // The note is a plain pointer and its change notifies nobody, so it is set before the flags.
    // Whatever reacts to a flag then already finds the right note.
    void recordInto(std::shared_ptr<Note> target, bool paused = false)
    {
        current = std::move(target);
        recording.setIsRecording(true);
        recording.setIsPaused(paused);
    }

    // Must stay above liveAudio, whose initialiser takes it: members are built in the order they
    // are declared.
    FakeClock clock;
    RecordingModel recording;
    LiveAudioModel liveAudio { clock };
    std::shared_ptr<Note> mine = note(QStringLiteral("Standup"));
    // Null while nothing records. If recording is on and this is still null, the view speaks of
    // "another note".
    std::shared_ptr<Note> current;
    QStringList calls;
};

// One view lives through all the rows, so the test also covers the changes from idle to another
// note, to this note and to paused, not just four fresh states.
TEST_F(RecordingWidgetTest, RegionsFollowTheThreeConditions)
{
    struct Case {
        const char* name;
        bool recording;
        bool thisNote;
        bool paused;
        RecordingWidgetView::Mode mode;
        bool enabled;
        bool pauseButton;
        QString toggleLabel;
        QString tooltip;
        QString pauseSymbol;
        QString pauseLabel;
    };
    // In the row "another", recording is on but belongs to "Planning", so the language and record
    // buttons are both disabled. The label stays "Start recording" while the tooltip says what has
    // to be stopped first.
    const Case cases[] = {
        { "idle", false, false, false, RecordingWidgetView::Mode::idle, true, false, "Start recording",
            "Start recording", "pause.fill", "Pause recording" },
        { "another", true, false, false, RecordingWidgetView::Mode::anotherNote, false, false, "Start recording",
            "Stop recording in Planning first", "pause.fill", "Pause recording" },
        { "this", true, true, false, RecordingWidgetView::Mode::recording, true, true, "Stop recording",
            "Stop recording", "pause.fill", "Pause recording" },
        { "paused", true, true, true, RecordingWidgetView::Mode::paused, true, true, "Stop recording", "Stop recording",
            "play.fill", "Resume recording" },
    };
    auto view = makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.recording)
            recordInto(c.thisNote ? mine : note(QStringLiteral("Planning")), c.paused);
        else {
            recording.setIsRecording(false);
            current.reset();
        }
        EXPECT_EQ(view->mode(), c.mode);
        EXPECT_EQ(view->isLanguageButtonEnabled(), c.enabled);
        EXPECT_EQ(view->isToggleEnabled(), c.enabled);
        EXPECT_EQ(view->showsPauseButton(), c.pauseButton);
        EXPECT_EQ(view->toggleLabel(), c.toggleLabel);
        EXPECT_EQ(view->widgetTooltip(), c.tooltip);
        // Symbol, label and dot are compared only where the pause button shows; in the other rows
        // the table's values for them are placeholders.
        if (c.pauseButton) {
            EXPECT_EQ(view->pauseSymbol(), c.pauseSymbol);
            EXPECT_EQ(view->pauseLabel(), c.pauseLabel);
            EXPECT_DOUBLE_EQ(view->dotOpacity(), c.paused ? 0.45 : 1.0);
        }
    }
}

// The title goes into the text as it stands. No note gives "another note", an empty title leaves
// two spaces in a row, and a title with tags keeps its characters, neither escaped nor stripped.
TEST_F(RecordingWidgetTest, TooltipForAnotherNoteNamesItPlainly)
{
    auto view = makeView();
    recordInto(nullptr);
    EXPECT_EQ(view->widgetTooltip(), "Stop recording in another note first");
    recordInto(note(QString()));
    EXPECT_EQ(view->widgetTooltip(), "Stop recording in  first");
    recordInto(note(QStringLiteral("<b>Q3</b>")));
    EXPECT_EQ(view->widgetTooltip(), "Stop recording in <b>Q3</b> first");
}

// Each action is picked from the state at the time of the call. The callbacks record a word but
// change no flag, so the test itself has to set the paused flag between the two togglePause calls
// to get "resume" after "pause".
TEST_F(RecordingWidgetTest, ToggleAndPauseCallTheRightActionOnce)
{
    auto view = makeView();
    view->toggleRecording();
    EXPECT_EQ(calls, QStringList({ "start" }));

    calls.clear();
    recordInto(note(QStringLiteral("Other")));
    view->toggleRecording(); // disabled, and the action checks again
    view->togglePause();
    EXPECT_TRUE(calls.isEmpty());

    recordInto(mine);
    view->togglePause();
    recording.setIsPaused(true);
    view->togglePause();
    view->toggleRecording();
    EXPECT_EQ(calls, QStringList({ "pause", "resume", "stop" }));
}

TEST_F(RecordingWidgetTest, ElapsedTimeReadsWholeMinutesAndSeconds)
{
    // Fractions are cut, not rounded, so 59.9 reads 0:59. A negative duration counts as zero.
    // There is no hours field: 3725 is 62 times 60 plus 5 and reads 62:05.
    const std::pair<double, const char*> cases[]
        = { { 0, "0:00" }, { -1, "0:00" }, { 59.9, "0:59" }, { 60, "1:00" }, { 3725, "62:05" } };
    auto view = makeView();
    for (const auto& [seconds, text] : cases) {
        liveAudio.setRecordingDuration(seconds);
        EXPECT_EQ(view->elapsedText(), QString::fromLatin1(text)) << seconds;
    }
}

TEST_F(RecordingWidgetTest, MeterBarsFillTheFrameAndReducedMotionStandsStill)
{
    const QSizeF frame = RecordingWidgetView::meterSize;
    auto xs = [](const QList<QRectF>& bars) {
        QList<double> out;
        for (const QRectF& bar : bars)
            out << bar.x();
        return out;
    };
    // Rounded to one decimal, so that the heights can be compared exactly with literals in spite
    // of floating-point noise.
    auto heights = [](const QList<QRectF>& bars) {
        QList<double> out;
        for (const QRectF& bar : bars)
            out << std::round(bar.height() * 10) / 10;
        return out;
    };
    EXPECT_TRUE(RecordingWidgetView::meterBars({}, frame).isEmpty());
    EXPECT_EQ(xs(RecordingWidgetView::meterBars({ 0.5 }, frame)), QList<double>({ 0 }));
    // Levels outside 0 to 1 are clamped: 2.0 gives the tallest bar, 12, and -1.0 the lowest, 4. A
    // silent bar thus keeps some height instead of vanishing.
    EXPECT_EQ(heights(RecordingWidgetView::meterBars({ 2.0, -1.0 }, frame)), QList<double>({ 12, 4 }));

    auto view = makeView();
    QList<double> ten;
    for (int i = 0; i < 10; ++i)
        ten << (i % 2 ? 1.0 : 0.0);
    liveAudio.setAudioLevels(ten);
    const QList<double> levels = view->meterLevels();
    ASSERT_EQ(levels.size(), 4);
    // The smoothing ran over all ten before the last four were kept.
    double smoothed = 0;
    QList<double> expected;
    for (int i = 0; i < 10; ++i) {
        // The first level is taken as it is and each later one moves the value 40 percent of the
        // way: 0, 0.4, 0.24, 0.544 and so on. Level six, the first one kept, comes to about 0.358.
        // Smoothing just the last four levels would start afresh there and give 0, which is how
        // this test tells the two orders apart.
        smoothed = i == 0 ? ten[0] : smoothed + 0.4 * (ten[i] - smoothed);
        if (i >= 6)
            expected << smoothed;
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(levels[i], expected[i], 1e-12);
    // Four bars start 4 apart, from the left edge on, whatever their levels are.
    EXPECT_EQ(xs(RecordingWidgetView::meterBars(levels, frame)), QList<double>({ 0, 4, 8, 12 }));

    int levelSignals = 0;
    QObject::connect(view.get(), &RecordingWidgetView::levelsChanged, [&] { ++levelSignals; });
    view->setReduceMotion(true);
    // Turning reduced motion on may itself signal, so the counter starts again here and counts
    // just the level change that follows.
    levelSignals = 0;
    liveAudio.setAudioLevels(QList<double>(10, 0.9));
    EXPECT_EQ(levelSignals, 0);
    // Ten equal levels would smooth to four equal bars. The uneven heights show that the levels
    // are ignored and a fixed pattern is drawn instead.
    EXPECT_EQ(
        heights(RecordingWidgetView::meterBars(view->meterLevels(), frame)), QList<double>({ 6.8, 9.2, 7.6, 8.4 }));
}

// Both functions are static and take the scheme as an argument, so neither a view nor the
// application's palette is involved.
TEST_F(RecordingWidgetTest, ColoursFollowTheAppearance)
{
    EXPECT_EQ(RecordingWidgetView::recordRed(ColorScheme::dark), QColor::fromRgbF(0.8f, 0.24f, 0.35f));
    EXPECT_EQ(RecordingWidgetView::recordRed(ColorScheme::light), QColor::fromRgbF(1.0f, 0.49f, 0.58f));
    EXPECT_EQ(RecordingWidgetView::meterColor(ColorScheme::dark), QColor(Qt::black));
    EXPECT_EQ(RecordingWidgetView::meterColor(ColorScheme::light), QColor(Qt::white));
}

// Reduces the rows to their kinds, so that the layout of a list can be compared apart from its
// texts and languages.
QList<Kind> kinds(const QList<LanguagePickerItem>& items)
{
    QList<Kind> out;
    for (const auto& item : items)
        out << item.kind;
    return out;
}

// Leaves out dividers, headers and the no-results row, which are not choices. What remains is in
// list order, and Automatic counts as a language.
QList<SpeechLanguage> languages(const QList<LanguagePickerItem>& items)
{
    QList<SpeechLanguage> out;
    for (const auto& item : items)
        if (item.kind == Kind::language)
            out << item.language;
    return out;
}

// The search text decides the layout. An empty one lists Automatic and the popular languages under
// a header; a typed one puts popular matches first, without a header, and the other matches under
// their own.
TEST_F(RecordingWidgetTest, PickerSectionsForEmptyTypedAndBlankSearches)
{
    const auto cloud = TranscriptionProviderType::cloud;
    const auto empty = TranscriptionLanguagePicker::items(QString(), cloud, SpeechLanguage::german, catalog);
    EXPECT_EQ(kinds(empty),
        QList<Kind>({ Kind::language, Kind::divider, Kind::header, Kind::language, Kind::language, Kind::language }));
    EXPECT_EQ(languages(empty),
        QList<SpeechLanguage>(
            { SpeechLanguage::automatic, SpeechLanguage::english, SpeechLanguage::german, SpeechLanguage::french }));
    EXPECT_EQ(empty[2].text, "POPULAR");
    QList<SpeechLanguage> selected;
    // Goes over every row, not just the languages, so a divider or header marked as selected would
    // make the test fail too.
    for (const auto& item : empty)
        if (item.selected)
            selected << item.language;
    EXPECT_EQ(selected, QList<SpeechLanguage>({ SpeechLanguage::german }));

    // Português is not popular: it comes under "all languages" only.
    const auto typed
        = TranscriptionLanguagePicker::items(QStringLiteral(" PO "), cloud, SpeechLanguage::german, catalog);
    // The search is trimmed and case is ignored, so " PO " finds Português. With no popular match
    // the list begins with the divider; Automatic is not offered during a search.
    EXPECT_EQ(kinds(typed), QList<Kind>({ Kind::divider, Kind::header, Kind::language }));
    EXPECT_EQ(typed[1].text, "ALL LANGUAGES");
    EXPECT_EQ(languages(typed), QList<SpeechLanguage>({ SpeechLanguage::portuguese }));

    // English, Deutsch, Français, Português and Español each contain an s. Japanese does not,
    // neither in its own script nor in the code ja, so it is missing from both groups.
    const auto mixed = TranscriptionLanguagePicker::items(QStringLiteral("S"), cloud, SpeechLanguage::german, catalog);
    EXPECT_EQ(kinds(mixed),
        QList<Kind>({ Kind::language, Kind::language, Kind::language, Kind::divider, Kind::header, Kind::language,
            Kind::language }));
    EXPECT_EQ(languages(mixed),
        QList<SpeechLanguage>({ SpeechLanguage::english, SpeechLanguage::german, SpeechLanguage::french,
            SpeechLanguage::portuguese, SpeechLanguage::spanish }));

    const auto blank
        = TranscriptionLanguagePicker::items(QStringLiteral(" \t"), cloud, SpeechLanguage::german, catalog);
    // Blanks are not the same as an empty search: there are three bare language rows, without the
    // divider and header that an empty field gives.
    EXPECT_EQ(kinds(blank), QList<Kind>({ Kind::language, Kind::language, Kind::language }));

    const auto none = TranscriptionLanguagePicker::items(QStringLiteral("zzz"), cloud, SpeechLanguage::german, catalog);
    // A search without a match yields one row that says so, not an empty list.
    EXPECT_EQ(kinds(none), QList<Kind>({ Kind::noResults }));
}

// German is found through its own name, Deutsch, or its code, de. The English word "German" is in
// neither and finds nothing.
TEST_F(RecordingWidgetTest, PickerMatchesByOwnNameOrCodeIgnoringCase)
{
    EXPECT_TRUE(TranscriptionLanguagePicker::matches(SpeechLanguage::german, QStringLiteral("DEUT")));
    EXPECT_TRUE(TranscriptionLanguagePicker::matches(SpeechLanguage::german, QStringLiteral("De")));
    EXPECT_FALSE(TranscriptionLanguagePicker::matches(SpeechLanguage::german, QStringLiteral("German")));
    EXPECT_TRUE(TranscriptionLanguagePicker::matches(SpeechLanguage::japanese, QStringLiteral("ja")));
}

// choose does three things: it sets the language, closes the popover and empties the search text.
// None of them is skipped when the language is already the current one.
TEST_F(RecordingWidgetTest, ChoosingSetsTheLanguageEvenAgainAndClosesWithAnEmptySearch)
{
    auto view = makeView();
    view->setShowLanguagePopover(true);
    view->setLanguageSearchText(QStringLiteral("fr"));
    TranscriptionLanguagePicker::choose(*view, SpeechLanguage::french);
    EXPECT_EQ(model->transcription().defaultLanguage.value(), SpeechLanguage::french);
    EXPECT_FALSE(view->showLanguagePopover());
    EXPECT_TRUE(view->languageSearchText().isEmpty());
    EXPECT_EQ(view->languageBadge(), "FR");

    // Cleared so that the count below belongs to the second choice of French alone.
    analytics.calls.clear();
    view->setShowLanguagePopover(true);
    TranscriptionLanguagePicker::choose(*view, SpeechLanguage::french);
    EXPECT_EQ(analytics.calls.size(), 2); // the change handling ran again
    EXPECT_FALSE(view->showLanguagePopover());

    // Automatic has no badge, while a chosen language shows its code in capitals.
    TranscriptionLanguagePicker::choose(*view, SpeechLanguage::automatic);
    EXPECT_TRUE(view->languageBadge().isEmpty());
}

TEST_F(RecordingWidgetTest, BarShowsPauseOnlyWhileThisNoteRecordsAndForwardsClicks)
{
    auto view = makeView();
    RecordingWidgetBar bar(*view);
    // A widget whose window is not shown reports itself as not visible, so without this the
    // visibility checks on the pause button would prove nothing.
    bar.show();
    EXPECT_EQ(bar.toggleButton()->objectName(), "note.recording.toggle");
    EXPECT_EQ(bar.pauseButton()->objectName(), "note.recording.pause");
    EXPECT_FALSE(bar.pauseButton()->isVisible());
    QTest::mouseClick(bar.toggleButton(), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({ "start" }));

    recordInto(mine);
    // The bar may follow the flags a little later, so the test waits. It stops here on failure,
    // because the click below needs the button on screen.
    ASSERT_TRUE(waitUntil([&] { return bar.pauseButton()->isVisible(); }));
    EXPECT_EQ(bar.toggleButton()->toolTip(), "Stop recording");
    QTest::mouseClick(bar.pauseButton(), Qt::LeftButton);
    EXPECT_EQ(calls.last(), "pause");

    recordInto(note(QStringLiteral("Other")));
    ASSERT_TRUE(waitUntil([&] { return !bar.toggleButton()->isEnabled(); }));
    EXPECT_FALSE(bar.languageButton()->isEnabled());
    EXPECT_EQ(bar.toolTip(), "Stop recording in Other first");
}

// The open state and the search text live in the view, not in the popup. The button's click opens
// it there, typing in the field writes through to the view, and hiding the popup resets both.
TEST_F(RecordingWidgetTest, PopupListsLanguagesAndClearsTheSearchWhenItCloses)
{
    auto view = makeView();
    RecordingWidgetBar bar(*view);
    bar.show();
    QTest::mouseClick(bar.languageButton(), Qt::LeftButton);
    ASSERT_TRUE(view->showLanguagePopover());
    TranscriptionLanguagePickerPopup* popup = bar.languagePopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->width(), 240);
    // isVisibleTo asks whether the button would show whenever the popup does, so the answer does
    // not depend on the popup being on screen at this moment.
    EXPECT_FALSE(popup->clearButton()->isVisibleTo(popup));
    popup->searchField()->setText(QStringLiteral("ja"));
    EXPECT_EQ(view->languageSearchText(), "ja");
    EXPECT_TRUE(popup->clearButton()->isVisibleTo(popup));
    EXPECT_EQ(languages(popup->shownItems()), QList<SpeechLanguage>({ SpeechLanguage::japanese }));
    popup->hide(); // a click outside
    EXPECT_FALSE(view->showLanguagePopover());
    EXPECT_TRUE(view->languageSearchText().isEmpty());
}

} // namespace
} // namespace corvane::test
