/*
 * Exercises the notes library screen and the list view behind it without a server, covering grid
 * and compact layout, empty pages, search, toolbar, menus, team scope, template picker and chat
 * panel. Each widget test builds a NotesListView from the fixture's stores and stub services, puts
 * a NotesLibraryScreen on top of it by reference, then drives either one and reads the result from
 * the other. Timed behaviour such as the search debounce runs on the fixture's clock, so a test
 * advances that clock to let it happen. Layout, painting and animations still run on Qt's real
 * event loop, so those tests process events or wait before they measure.
 */
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/common/SegmentedCapsule.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/NavigationCoordinator.h"
#include "app/models/NoteTemplate.h"
#include "app/ui/chat/ChatPanelController.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSidePanelSlot.h"
#include "app/ui/chat/FloatingChatView.h"
#include "app/ui/common/SegmentedCapsule.h"
#include "app/ui/library/EmptyStateActionCard.h"
#include "app/ui/library/EmptyStateCalendarRow.h"
#include "app/ui/library/GradientBadge.h"
#include "app/ui/library/NoteCells.h"
#include "app/ui/library/TemplatePickerPanel.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "core/net/NetworkMonitor.h"
#include "core/sync/SyncClient.h"
#include "core/util/Localized.h"
#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/RunTask.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

// Satisfies the sync client's need for a network monitor while start() does nothing, so no
// watching of the real network begins from here.
class NotesLibraryScreenNetwork final : public NetworkMonitor {
public:
    void start() override { }
};

// GoogleTest builds a new fixture for each test, so the stores, the clock and the sync client
// begin afresh each time. Lists made within one test share them.
class NotesLibraryScreenTest : public LibraryFixture {
protected:
    // The launch check is reset through a static function, so its state belongs to no single list.
    // Resetting it in the constructor keeps one test's launch from changing what the next test
    // sees.
    NotesLibraryScreenTest() { NotesListView::resetLaunchCheckForTesting(); }

    // Builds a list wired to the fixture's stores by pointer, so the list must be destroyed before
    // the fixture. The caller owns it. A screen takes it by reference, so tests declare the list
    // first and the screen second, which destroys the screen first.
    std::unique_ptr<NotesListView> makeList(bool favorites = false, std::optional<QUuid> folder = std::nullopt,
        NotesScopeMode scope = NotesScopeMode::personal, bool capture = false)
    {
        NotesListView::Dependencies deps;
        deps.context = &context();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.defaults = &defaults();
        deps.clock = &clock;
        deps.captureMode = capture;
        deps.sync = &syncClient();
        auto& s = deps.services;
        // A requested sync is written to the log of calls and nothing is run, so no test depends
        // on a server's answer.
        s.scheduleSync = [this](ModelContext&, const SyncTarget& t) { calls << "sync " + t.logLabel(); };
        s.personalWatermark = [] { return std::optional<QDateTime>(); };
        // Reads the flag at the moment of the call, through the fixture, so a test can change it
        // after the list has been built.
        s.isRestoring = [this] { return restoring; };
        s.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        s.track = [](const AnalyticEvent&) {};
        if (createWorkspace)
            s.createWorkspace = createWorkspace;
        // The dependencies are moved into the list, so assigning another createWorkspace to the
        // fixture later does not reach a list that already exists.
        return std::make_unique<NotesListView>(std::move(deps), favorites, folder, scope);
    }

    // A client that is never asked to sync: its status is set by hand.
    SyncClient& syncClient()
    {
        // Built on first use and then reused, so a status set on it before makeList() is the
        // status the new list finds. The options point at fixture members, which have to outlive
        // the client.
        if (!m_sync) {
            SyncClient::Options o;
            o.defaults = &defaults();
            o.accountDefaults = &defaults();
            o.networkMonitor = &m_network;
            o.clock = &clock;
            o.network = &m_manager;
            m_sync = std::make_unique<SyncClient>(o);
        }
        return *m_sync;
    }

    // One entry per requested sync, in order, each made of "sync " and the label of its target.
    QStringList calls;
    bool restoring = false;
    // Left empty, the list keeps its default service. A test that needs its own version must
    // assign it before calling makeList(), because the function is copied into the list's services
    // there.
    std::function<QCoro::Task<>(QString)> createWorkspace;

private:
    // The order of these three members matters. Members are destroyed in reverse order, so the
    // client goes first, while the monitor and the network manager it points to are still alive.
    NotesLibraryScreenNetwork m_network;
    QNetworkAccessManager m_manager;
    std::unique_ptr<SyncClient> m_sync;
};

TEST(NotesLibraryScreenLayout, GridColumnsAreHeldBetweenTwoAndFive)
{
    // The first three widths give 2, 3 and 5 columns, and a width of 100, too narrow for two
    // comfortable cards, still gives 2. The static function is called directly, so no window is
    // needed.
    for (auto [width, columns] : { std::pair { 430.0, 2 }, { 660.0, 3 }, { 1500.0, 5 }, { 100.0, 2 } })
        EXPECT_EQ(NotesLibraryScreen::gridColumns(width), columns) << width;
}

// The grid's columns follow the pane's width, and its cards share the whole
// width between them: no fixed card beside empty space.
TEST_F(NotesLibraryScreenTest, GridCardsFillTheWidthInTwoToFiveColumns)
{
    // Twelve notes fill the first row at every column count tested: two columns make six full
    // rows, and five columns make rows of 5, 5 and 2.
    for (int i = 0; i < 12; ++i)
        addNote(QStringLiteral("Note %1").arg(i), std::nullopt, std::nullopt, i);
    auto list = makeList();
    list->setViewMode(NotesViewMode::grid);
    NotesLibraryScreen screen(*list);
    screen.show();
    struct Case {
        int width;
        int height; // short enough for the scroll bar, or tall enough for none
        int columns;
    };
    // The width 1180 appears both with and without a scroll bar and must give five columns each
    // time, and 660 likewise gives three. One screen is resized through all the cases, so going
    // back to a narrower size is covered too.
    for (const Case& c : { Case { 430, 500, 2 }, { 660, 500, 3 }, { 1180, 500, 5 }, { 1500, 500, 5 }, { 1180, 1400, 5 },
             { 660, 2000, 3 } }) {
        const int width = c.width;
        const int columns = c.columns;
        SCOPED_TRACE(testing::Message() << width << " x " << c.height);
        screen.resize(width, c.height);
        // The view lays out and then shows or hides its scroll bar.
        QTest::qWait(50);
        QListView* grid = screen.gridView();
        ASSERT_EQ(grid->width(), width);
        // A maximum above zero means the rows are taller than the viewport. The next check makes
        // sure each case really has, or lacks, the scroll bar it was chosen for.
        const bool scrolls = grid->verticalScrollBar()->maximum() > 0;
        ASSERT_EQ(scrolls, c.height == 500);
        QList<QRect> firstRow;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QRect cell = grid->visualRect(grid->model()->index(row, 0));
            // Cells belong to the first row when they share the first cell's top edge. Testing for
            // row 0 first matters, because front() may not be called while the list is still
            // empty.
            if (row == 0 || cell.top() == firstRow.front().top())
                firstRow << cell;
        }
        EXPECT_EQ(firstRow.size(), columns);
        // 20 points from the pane's edge to the first card and beside the
        // last, give or take the cells' rounding.
        const int viewport = grid->viewport()->width();
        EXPECT_EQ(grid->viewport()->x(), NotesLibraryScreen::gridMargin);
        EXPECT_EQ(grid->viewport()->y(), NotesLibraryScreen::gridMargin);
        // A card is drawn 8 points inside its cell, so the visible gap is the viewport's offset,
        // the cell's left edge and those 8 points together.
        EXPECT_EQ(firstRow.front().left() + 8 + grid->viewport()->x(), 20);
        // Without the bar its room stays free, so the rows never reflow.
        const int bar = scrolls ? 0 : grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Splitting the width into whole pixels can leave up to columns - 1 of them over, and
        // QRect::right() lies one pixel short of the true edge. With five columns that makes 4 + 1
        // = 5, within the limit of 6.
        EXPECT_LE(viewport - bar - firstRow.back().right(), columns + 1);
        // Takes the 8-point inset off both sides of the cell to get the card's own width. At 660
        // wide with three columns the card must be wider than 220 - 60 = 160, so narrow cards
        // beside empty space would fail.
        EXPECT_GT(firstRow.front().width() - 16, width / columns - 60);
    }
}

// The detail mode's column never scrolls sideways, and a long preview takes
// two lines that end in an ellipsis inside the column.
TEST_F(NotesLibraryScreenTest, CompactColumnFitsItsRowsAndTheirTwoLinePreviews)
{
    auto note = addNote(QStringLiteral("A note with a long preview"));
    note->setUserNotes(QStringLiteral("Decisions: ship the offline editor in the March release, move the pricing page "
                                      "review to Thursday and ask legal about the beta terms before the launch."));
    context().save();
    auto list = makeList();
    list->setViewMode(NotesViewMode::detail);
    NotesLibraryScreen screen(*list);
    screen.resize(900, 600);
    screen.show();
    QCoreApplication::processEvents();
    QListView* compact = screen.compactView();
    // At its narrowest.
    auto* column = screen.findChild<QWidget*>(QStringLiteral("notes.compactColumn"));
    ASSERT_TRUE(column);
    // With its maximum lowered to its minimum the column has just one width it can take, so the
    // layout must give it the narrowest one without a simulated drag.
    column->setMaximumWidth(column->minimumWidth());
    QCoreApplication::processEvents();
    ASSERT_EQ(column->width(), 240);
    EXPECT_EQ(compact->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(compact->horizontalScrollBar()->isVisible());
    const QRect row = compact->visualRect(compact->model()->index(0, 0));
    // A row wider than the viewport would be cut off, since the horizontal scroll bar is switched
    // off and could not reveal the rest.
    EXPECT_LE(row.right(), compact->viewport()->width());
    EXPECT_GE(row.height(), NoteCells::compactRowHeight());
    const auto preview = note->previewText();
    ASSERT_TRUE(preview);
    // Wraps the preview with the same function, font and width that the loop below measures
    // against. The width is the viewport less 28, and simplified() folds line breaks into spaces,
    // so the wrapping alone decides where lines end.
    const QStringList lines
        = NoteCells::wrappedLines(preview->simplified(), uiFont(12), compact->viewport()->width() - 28, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    for (const QString& line : lines)
        EXPECT_LE(QFontMetricsF(uiFont(12)).horizontalAdvance(line), compact->viewport()->width() - 28);
    // A short preview stays one line without an ellipsis.
    EXPECT_EQ(NoteCells::wrappedLines(QStringLiteral("Short"), uiFont(12), 200, 2), QStringList { "Short" });
}

// The welcome screen's three cards, its calendar row and its badge.
// With nothing selected the shortcut hint stands whole on its plate, one
// line high, down to the narrowest window (its minimum less the sidebar's).
TEST_F(NotesLibraryScreenTest, TheNoSelectionHintFitsItsPlate)
{
    // The store holds a note but none is selected, which is the state that brings up the hint.
    addNote(QStringLiteral("Something"));
    auto list = makeList();
    list->setViewMode(NotesViewMode::detail);
    NotesLibraryScreen screen(*list);
    // The widths come to 722, 880 and 1220. The same screen is resized for each, so the hint must
    // also fit again after a change of size.
    for (const int width : { 942 - 220, 1100 - 220, 1440 - 220 }) {
        SCOPED_TRACE(width);
        screen.resize(width, 500);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        auto* plate = screen.findChild<QWidget*>(QStringLiteral("noSelection.hint"));
        auto* text = screen.findChild<QLabel*>(QStringLiteral("noSelection.hintText"));
        ASSERT_TRUE(plate && text);
        // A label has no useful size until the layout has run, so the test waits for a width
        // before comparing it with the font's measurements.
        ASSERT_TRUE(QTest::qWaitFor([&] { return text->isVisible() && text->width() > 0; }));
        const QFontMetrics metrics(text->font());
        EXPECT_GE(text->width(), metrics.horizontalAdvance(text->text()));
        EXPECT_GE(text->height(), metrics.height());
        // Anything under two line spacings can hold just one line, so a hint that wrapped would
        // fail here even if all its text were visible.
        EXPECT_LT(text->height(), 2 * metrics.lineSpacing());
        // The label may sit deeper than a direct child of the plate, so its origin is mapped into
        // the plate's coordinates before asking whether the plate contains it.
        const QRect inPlate(text->mapTo(plate, QPoint(0, 0)), text->size());
        EXPECT_TRUE(plate->rect().contains(inPlate)) << inPlate.y() << " in " << plate->height();
    }
}

TEST_F(NotesLibraryScreenTest, WelcomeOffersThreeCardsAndTheCalendarRow)
{
    // No note is added, and an empty store is what leads to the welcome page outside detail mode.
    auto list = makeList();
    list->setViewMode(NotesViewMode::grid);
    NotesLibraryScreen screen(*list);
    screen.resize(1000, 800);
    screen.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(screen.currentPageName(), QStringLiteral("empty.welcome"));
    const auto cards = screen.findChildren<EmptyStateActionCard*>();
    ASSERT_EQ(cards.size(), 3);
    struct Expected {
        const char* icon;
        bool primary;
    };
    // The entries stand in the order in which findChildren() returns the cards. Reordering the
    // cards on the page means reordering this table, and the indexes used further down, as well.
    const Expected expected[]
        = { { "mic.fill", true }, { "square.and.arrow.down", false }, { "note.text.badge.plus", false } };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cards[i]->icon(), QLatin1String(expected[i].icon));
        EXPECT_EQ(cards[i]->isPrimary(), expected[i].primary);
        // A name can match the table and still have no icon behind it, so the registry is asked
        // separately.
        EXPECT_TRUE(IconRegistry::contains(cards[i]->icon()));
        EXPECT_LE(cards[i]->width(), 400);
        // Only the primary card is outlined; hovering raises every fill.
        const auto rest = cards[i]->look(Qt::black, 0);
        const auto hover = cards[i]->look(Qt::black, 1);
        EXPECT_EQ(rest.outline.alpha() > 0, expected[i].primary);
        EXPECT_NEAR(rest.fill.alphaF(), 0.03, 0.005);
        EXPECT_NEAR(hover.fill.alphaF(), 0.06, 0.005);
        EXPECT_EQ(hover.arrowShift, 2);
    }
    EXPECT_GT(cards[0]->height(), cards[1]->height());
    // The two small cards share a row only where their texts fit whole in
    // it; with this desktop's fonts they may stand one under the other.
    for (auto* card : cards)
        EXPECT_TRUE(card->showsTextWhole()) << card->text().toStdString() << " at " << card->width();
    // Different tops mean the small cards are stacked, and then each takes the full width of the
    // primary card. Side by side, this check does not apply.
    if (cards[1]->y() != cards[2]->y()) {
        EXPECT_EQ(cards[1]->width(), cards[0]->width());
    }
    auto* badge = screen.findChild<GradientBadge*>(QStringLiteral("welcome.badge"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->size(), QSize(80, 80));
    EXPECT_EQ(badge->symbol(), QStringLiteral("waveform.badge.plus"));
    ASSERT_TRUE(screen.findChild<EmptyStateCalendarRow*>(QStringLiteral("welcome.calendar")));

    // The cards act: New Note creates and opens a note; Import Audio does nothing.
    cards[1]->click();
    // Counting between the two clicks shows which card made the note: still none after the second
    // card, then one after the third.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Note> {}), 0);
    cards[2]->click();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Note> {}), 1);
}

TEST_F(NotesLibraryScreenTest, EmptyStatesFollowTheirPrecedence)
{
    // One situation and the names expected for it. An empty compact name means the compact column
    // is not checked for that case.
    struct Case {
        const char* name;
        bool addNote;
        bool favorites;
        bool folder;
        QString search;
        NotesViewMode mode;
        bool restoring;
        QString page;
        QString compact;
    };
    // The order of the cases matters: the first four need an empty store, and the note added for
    // the fifth stays for the rest. With no notes at all, welcome wins even for favourites. After
    // that favourites come before folder, and folder before search. Detail mode keeps its page
    // throughout and shows its placeholder inside the compact column, where existing notes come
    // before the restoring text.
    const Case cases[] = {
        { "empty store, grid", false, false, false, "", NotesViewMode::grid, false, "empty.welcome", "" },
        { "empty store, list, favourites", false, true, false, "", NotesViewMode::list, false, "empty.welcome", "" },
        { "detail, restoring", false, false, false, "", NotesViewMode::detail, true, "detail", "restoring" },
        { "detail, idle", false, false, false, "", NotesViewMode::detail, false, "detail", "empty" },
        { "favourites win", true, true, true, "zzz", NotesViewMode::grid, false, "empty.favorites", "" },
        { "folder", true, false, true, "zzz", NotesViewMode::list, false, "empty.folder", "" },
        { "search", true, false, false, "zzz", NotesViewMode::grid, false, "empty.search", "" },
        { "notes shown", true, false, false, "", NotesViewMode::grid, false, "grid", "" },
        { "detail, search", true, false, false, "zzz", NotesViewMode::detail, false, "detail", "empty" },
        { "detail, notes", true, false, false, "", NotesViewMode::detail, true, "detail", "list" },
    };
    for (const Case& c : cases) {
        // The fetch count keeps this to a single note, however many cases ask for one.
        if (c.addNote && context().fetchCount(FetchDescriptor<Note> {}) == 0)
            addNote(QStringLiteral("a note"));
        restoring = c.restoring;
        // The placeholder reads the client: syncing with no watermark.
        syncClient().setStatus(c.restoring ? SyncClientStatus::syncing() : SyncClientStatus::idle());
        // A freshly made folder id matches no note, so the folder is empty although the store is
        // not.
        auto list = makeList(c.favorites, c.folder ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt);
        list->setViewMode(c.mode);
        NotesLibraryScreen screen(*list);
        screen.resize(900, 600);
        list->setSearchText(c.search);
        // Search text takes effect after the debounce interval. Moving the clock past it applies
        // the text at once, without which the search cases would still show the unfiltered page.
        clock.advance(NotesListView::searchDebounceMs);
        EXPECT_EQ(screen.currentPageName(), c.page) << c.name;
        if (!c.compact.isEmpty()) {
            EXPECT_EQ(screen.compactContentName(), c.compact) << c.name;
        }
    }
}

TEST_F(NotesLibraryScreenTest, SearchFieldServesGridAndListAndStaysWhileNothingMatches)
{
    auto note = addNote(QStringLiteral("groceries"));
    auto list = makeList();
    NotesLibraryScreen screen(*list);
    screen.resize(900, 600);
    auto* field = screen.findChild<QLineEdit*>(QStringLiteral("notes.search"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), localized("Search notes..."));

    struct Case {
        NotesViewMode mode;
        QString typed;
        QString page;
        bool fieldShown;
    };
    // The query "zzz" matches nothing, yet the field has to stay, or the user could not correct
    // what was typed. The last case clears the text and switches to detail mode, where the field
    // is hidden.
    const Case cases[] = {
        { NotesViewMode::grid, "groc", "grid", true },
        { NotesViewMode::grid, "zzz", "empty.search", true },
        { NotesViewMode::list, "groc", "list", true },
        { NotesViewMode::list, "zzz", "empty.search", true },
        { NotesViewMode::detail, "", "detail", false },
    };
    for (const Case& c : cases) {
        list->setViewMode(c.mode);
        // The text goes in through the field and is read back from the list below, so the link
        // between the two is tested along with the filtering.
        field->setText(c.typed);
        clock.advance(NotesListView::searchDebounceMs);
        EXPECT_EQ(screen.currentPageName(), c.page) << c.typed.toStdString();
        // The screen is never shown in this test, so isVisible() would be false throughout.
        // isVisibleTo() asks whether the field would be visible if the screen were.
        EXPECT_EQ(field->isVisibleTo(&screen), c.fieldShown) << c.typed.toStdString();
        EXPECT_EQ(list->searchText(), c.typed);
    }

    // An open note hides it; closing the note brings it back with the search kept.
    list->setViewMode(NotesViewMode::list);
    field->setText(QStringLiteral("groc"));
    list->selectNote(note);
    // Selecting a note does not open it in list mode. Showing the detail is a separate step, and
    // that step is what hides the field.
    list->setShowingDetail(true);
    EXPECT_FALSE(field->isVisibleTo(&screen));
    list->setShowingDetail(false);
    EXPECT_TRUE(field->isVisibleTo(&screen));
    EXPECT_EQ(field->text(), QStringLiteral("groc"));
}

// Typing repaints the field alone; the cards repaint once the search runs.
TEST_F(NotesLibraryScreenTest, TypingRepaintsNoCardBeforeTheSearchRuns)
{
    // Every title starts with "Standup", so the typed "sta" matches all six notes and the grid
    // stays on screen after the search has run.
    for (int i = 0; i < 6; ++i)
        addNote(QStringLiteral("Standup %1").arg(i));
    auto list = makeList();
    list->setViewMode(NotesViewMode::grid);
    NotesLibraryScreen screen(*list);
    screen.resize(900, 600);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    auto* field = screen.findChild<QLineEdit*>(QStringLiteral("notes.search"));
    QListView* grid = screen.gridView();
    ASSERT_NE(field, nullptr);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(screen.currentPageName(), QStringLiteral("grid"));
    PaintCounter paints;
    paints.watch(grid->viewport());
    // Paints still pending from showing the window are delivered first and then cleared, so the
    // counter starts at zero for the typing alone.
    QCoreApplication::processEvents();
    paints.clear();

    field->setFocus();
    for (const char* typed : { "s", "t", "a" })
        QTest::keyClicks(field, QString::fromLatin1(typed));
    // Repaints are queued and not done at once, so the queue has to be emptied before a count of
    // zero means anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("sta"));
    EXPECT_EQ(paints.of(grid->viewport()), 0);

    // The debounce follows the fixture's clock, so slow typing on a busy machine cannot set it off
    // early. It fires here and nowhere before.
    clock.advance(NotesListView::searchDebounceMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->debouncedSearchText(), QStringLiteral("sta"));
    EXPECT_GT(paints.of(grid->viewport()), 0);
}

// What the compact list's viewport painted, as one region.
class PaintedRegion final : public QObject {
public:
    // Installs itself on the widget it is given. Qt drops an event filter when the filter object
    // is destroyed, so the recorder may go before the widget does.
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    // Grows with each paint event until a test resets it, so one step may be painted in several
    // passes and still be judged as a whole.
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the paint event go on to the widget, which therefore draws as usual
        // while being recorded.
        return false;
    }
};

TEST_F(NotesLibraryScreenTest, ANewSelectionRepaintsOnlyTheRowsItLeavesAndChooses)
{
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 6; ++i)
        notes.push_back(addNote(QStringLiteral("Standup %1").arg(i)));
    auto list = makeList();
    list->setViewMode(NotesViewMode::detail);
    NotesLibraryScreen screen(*list);
    screen.resize(1200, 800);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QListView* compact = screen.compactView();
    ASSERT_TRUE(compact->isVisible());
    ASSERT_GE(compact->model()->rowCount(), 6);
    // Looks the row up by note id on every call, so the rectangle is right even if the order has
    // changed. The cast relies on the compact list using a NotesListModel.
    auto rowRect = [&](const std::shared_ptr<Note>& note) {
        const auto* model = static_cast<const NotesListModel*>(compact->model());
        return compact->visualRect(compact->model()->index(model->rowOf(note->id()), 0));
    };
    // The floating action bar and its shadow lie over the foot of the list,
    // which repaints under it as it changes.
    auto underTheBar = [&] {
        auto* bar = screen.findChild<QWidget*>(QStringLiteral("note.actionBar"));
        if (!bar)
            return QRect();
        // The bar's geometry is relative to its parent, so its top corner is mapped into the
        // viewport before the two are compared.
        const QPoint top = compact->viewport()->mapFrom(bar->parentWidget(), bar->geometry().topLeft());
        // Starts 32 pixels above the bar to take in the shadow and runs a full viewport height
        // down, past the foot of the list. With the bar at 640 in a viewport 700 high, it covers
        // everything from 608 on.
        return QRect(0, top.y() - 32, compact->viewport()->width(), compact->viewport()->height());
    };
    PaintedRegion painted(compact->viewport());
    list->selectNote(notes[0]);
    QTest::qWait(400); // the bar has risen into place

    struct Step {
        const char* what;
        std::shared_ptr<Note> select;
        std::vector<std::shared_ptr<Note>> rows;
    };
    // The steps form a chain, each starting from the selection the one before it left. Moving
    // between notes touches two rows, while clearing the selection, or choosing from none, touches
    // one.
    const std::vector<Step> steps = {
        { "to another row", notes[1], { notes[0], notes[1] } },
        { "to a row further on", notes[3], { notes[1], notes[3] } },
        { "cleared", nullptr, { notes[3] } },
        { "chosen again", notes[3], { notes[3] } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QCoreApplication::processEvents();
        painted.region = {};
        // The bar's area is taken before and after the change, because the bar may appear, move or
        // vanish in between and the list repaints under both places.
        const QRect barBefore = underTheBar();
        if (step.select)
            list->selectNote(step.select);
        else
            list->clearSelection();
        QCoreApplication::processEvents();
        EXPECT_EQ(list->selectedNote(), step.select);
        QRegion allowed = QRegion(barBefore) + underTheBar();
        for (const auto& note : step.rows) {
            // The check works in both directions: each affected row must be painted in full, and
            // whatever is painted beyond those rows and the bar's area is reported as extra.
            EXPECT_TRUE(painted.region.contains(rowRect(note))) << "row of " << note->title().toStdString();
            allowed += rowRect(note);
        }
        const QRect extra = (painted.region - allowed).boundingRect();
        EXPECT_TRUE(extra.isEmpty()) << "painted beyond the rows: " << extra.x() << "," << extra.y() << " "
                                     << extra.width() << "x" << extra.height();
        // Gives the bar time to finish moving, so paints from its animation do not fall into the
        // next step's region.
        QTest::qWait(400);
    }

    // Any other change of what the rows show repaints them all.
    QCoreApplication::processEvents();
    painted.region = {};
    list->setSortOrder(NotesSortOrder::titleAZ);
    QCoreApplication::processEvents();
    EXPECT_TRUE(painted.region.contains(compact->viewport()->rect()));
}

TEST_F(NotesLibraryScreenTest, ToolbarShowsWhatTheSelectionAllows)
{
    using Items = NotesListView::ToolbarItems;
    auto mine = addNote(QStringLiteral("mine"));
    auto list = makeList();
    NotesLibraryScreen screen(*list);
    // The five flags are compared by position. With nothing selected the first two are on.
    // Selecting a note adds the third and fourth, and opening it over the grid turns the first two
    // off and the last one on.
    EXPECT_EQ(list->toolbarItems(), (Items { true, true, false, false, false }));
    list->selectNote(mine); // detail mode never opens over the collection
    EXPECT_EQ(list->toolbarItems(), (Items { true, true, true, true, false }));
    list->setViewMode(NotesViewMode::grid);
    list->setShowingDetail(true);
    EXPECT_EQ(list->toolbarItems(), (Items { false, false, true, true, true }));
    EXPECT_EQ(screen.currentPageName(), QStringLiteral("note"));
    list->setViewMode(NotesViewMode::detail); // closes the open note
    EXPECT_FALSE(list->showingDetail());

    // A team note has no share item with teams on; with teams off it has one.
    workspaces.setWorkspaces({ team });
    auto teamNote = addNote(QStringLiteral("team"), team.id);
    for (bool on : { true, false }) {
        teams.setIsEnabled(on);
        // A new list is made for each setting, after teams has been switched, so each starts out
        // with the value under test.
        auto teamList = makeList(false, std::nullopt, NotesScopeMode::workspace);
        teamList->selectNote(teamNote);
        EXPECT_EQ(teamList->toolbarItems().share, !on);
    }
}

TEST_F(NotesLibraryScreenTest, ContextMenusNeedExactlyOneKnownNote)
{
    auto a = addNote(QStringLiteral("a"));
    auto b = addNote(QStringLiteral("b"));
    auto list = makeList();
    NotesLibraryScreen screen(*list);
    EXPECT_TRUE(screen.selectionContextMenu({}).isEmpty());
    EXPECT_TRUE(screen.selectionContextMenu({ a->id(), b->id() }).isEmpty());
    EXPECT_EQ(screen.selectionContextMenu({ a->id() }),
        QStringList({ "Add to Favorites", "Duplicate", "Move to Folder", "AI", "Share", "Delete" }));
    // An id that matches no note gives a menu with a single explanatory entry, whereas no ids or
    // several give no menu at all.
    EXPECT_EQ(screen.selectionContextMenu({ QUuid::createUuid() }),
        QStringList { localized("notes.menu_item_note_unavailable", "Note unavailable") });
}

TEST_F(NotesLibraryScreenTest, BusRequestsAndTheWelcomeTip)
{
    auto note = addNote(QStringLiteral("n"));
    // The two screenshot requests take effect in capture mode and are ignored outside it. Clearing
    // the local data deselects the note in both.
    for (bool capture : { false, true }) {
        // The coordinator is shared by the whole process. Since the list lives inside the loop,
        // the first one is gone before the second receives any signal.
        auto list = makeList(false, std::nullopt, NotesScopeMode::personal, capture);
        list->selectNote(note);
        Q_EMIT NavigationCoordinator::shared().screenshotChatPanelRequested(true);
        EXPECT_EQ(list->showChatPanel(), capture);
        Q_EMIT NavigationCoordinator::shared().screenshotDeselectNoteRequested();
        EXPECT_EQ(list->selectedNote() == nullptr, capture);
        // In capture mode the previous request has just removed the selection, so the note is
        // selected again. Otherwise the check after the clearing would pass without proving
        // anything.
        list->selectNote(note);
        Q_EMIT NavigationCoordinator::shared().localDataCleared();
        EXPECT_EQ(list->selectedNote(), nullptr);
        EXPECT_FALSE(list->showingDetail());
    }
    // The tip names the create menu's New-note keys, not those of a meeting.
    auto list = makeList(true);
    NotesLibraryScreen screen(*list);
    // findChild() also finds hidden widgets, so the tip's text can be read whichever page is
    // showing.
    auto* tip = screen.findChild<QLabel*>(QStringLiteral("welcome.tip"));
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->text().contains(NotesLibraryScreen::newNoteShortcutText())) << tip->text().toStdString();
    EXPECT_NE(NotesLibraryScreen::newNoteShortcutText(),
        QKeySequence(Qt::ControlModifier | Qt::Key_N).toString(QKeySequence::NativeText));
}

TEST_F(NotesLibraryScreenTest, TeamSelectorAndItsErrorLine)
{
    teams.setIsEnabled(true);
    // Listed already, so appearing does not load them from the server.
    workspaces.setWorkspaces({ personal });
    auto list = makeList(false, std::nullopt, NotesScopeMode::workspace);
    NotesLibraryScreen screen(*list);
    screen.resize(1000, 700);
    screen.show();
    // Each mode has its header; the detail column's is on screen.
    QWidget* header = nullptr;
    // Several headers carry the same object name, so the one in use is picked by whether it would
    // be visible within the screen.
    for (auto* h : screen.findChildren<QWidget*>(QStringLiteral("notes.scopeHeader")))
        if (h->isVisibleTo(&screen))
            header = h;
    ASSERT_TRUE(header);
    auto* selector = header->findChild<QToolButton*>(QStringLiteral("notes.workspaceSelector"));
    auto* noTeam = header->findChild<QWidget*>(QStringLiteral("notes.noTeamWorkspace"));
    ASSERT_TRUE(selector && noTeam);
    auto errorLine = [&]() -> QString {
        // The error label is recognised by its red text colour and not by a name, so a change of
        // that colour has to be made here too. With no such label visible the result is an empty
        // string.
        for (auto* label : header->findChildren<QLabel*>())
            if (label->palette().color(QPalette::WindowText) == QColor(255, 59, 48) && label->isVisibleTo(&screen))
                return label->text();
        return {};
    };

    using Selector = NotesListView::TeamSelector;
    struct Case {
        QList<APIWorkspaceResponseDto> listed;
        std::optional<QString> loadError;
        Selector shown;
        QString error;
    };
    // A personal workspace alone counts as nothing to pick, so the second case shows the
    // placeholder together with the error. Adding one team is enough to bring up the menu and hide
    // the error.
    const Case cases[] = {
        { {}, std::nullopt, Selector::none, {} },
        { { personal }, QStringLiteral("offline"), Selector::none, QStringLiteral("offline") },
        // A load error is only shown while there is nothing to pick.
        { { personal, team }, QStringLiteral("offline"), Selector::menu, {} },
    };
    for (const auto& c : cases) {
        workspaces.setWorkspaces(c.listed);
        workspaces.setErrorMessage(c.loadError);
        EXPECT_EQ(list->teamSelector(), c.shown);
        EXPECT_EQ(list->teamSelectorError().value_or(QString()), c.error);
        EXPECT_EQ(noTeam->isVisibleTo(&screen), c.shown == Selector::none);
        EXPECT_EQ(selector->isVisibleTo(&screen), c.shown == Selector::menu);
        EXPECT_EQ(errorLine(), c.error);
    }
    // The default personal workspace is not a team; with it selected, the
    // first team shows as the active one.
    workspaces.setSelectedWorkspaceId(personal.id);
    // Leaving the team scope and entering it again makes the list choose its team anew, this time
    // with the personal workspace as the stored selection.
    list->setNotesScope(NotesScopeMode::personal);
    list->setNotesScope(NotesScopeMode::workspace);
    ASSERT_TRUE(selector->menu());
    // Two workspaces are listed but the menu holds one entry, because the personal one is left
    // out.
    ASSERT_EQ(selector->menu()->actions().size(), 1);
    EXPECT_EQ(selector->menu()->actions()[0]->text(), team.name);
    EXPECT_FALSE(selector->menu()->actions()[0]->icon().isNull());
    EXPECT_EQ(selector->text(), team.name);
    // The scope is a segmented picker: choosing a segment sets it.
    auto* scope = header->findChild<SegmentedCapsule*>(QStringLiteral("notes.scopePicker"));
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->currentId(), int(NotesScopeMode::workspace));
    QTest::mouseClick(scope->segment(int(NotesScopeMode::personal)), Qt::LeftButton);
    EXPECT_EQ(list->notesScope(), NotesScopeMode::personal);
    EXPECT_EQ(scope->currentId(), int(NotesScopeMode::personal));
    list->setNotesScope(NotesScopeMode::workspace);

    // A failed creation keeps the scope and shows why until the next try.
    bool fail = true;
    // Captures by reference, so turning the flag off later changes the outcome for the list that
    // already holds a copy of this function.
    createWorkspace = [&](QString name) -> QCoro::Task<> {
        if (fail)
            throw std::runtime_error("That name is taken");
        APIWorkspaceResponseDto created = workspace(name, APIWorkspaceResponseDto::Type::team);
        // The new workspace is listed before it is selected, so its id can already be found when
        // the selection changes.
        workspaces.setWorkspaces({ personal, team, created });
        workspaces.setSelectedWorkspaceId(created.id);
        co_return;
    };
    auto creating = makeList();
    NotesLibraryScreen creatingScreen(*creating);
    runTask(creating->createTeamWorkspace(QStringLiteral("Design")));
    EXPECT_EQ(creating->notesScope(), NotesScopeMode::personal);
    EXPECT_EQ(creating->teamSelectorError(), QStringLiteral("That name is taken"));
    fail = false;
    // The same list tries again: success clears the earlier error, moves to the team scope and
    // makes the new team the active one.
    runTask(creating->createTeamWorkspace(QStringLiteral("Design")));
    EXPECT_EQ(creating->teamSelectorError(), std::nullopt);
    EXPECT_EQ(creating->notesScope(), NotesScopeMode::workspace);
    EXPECT_EQ(creating->activeTeamWorkspace()->name, QStringLiteral("Design"));
}

TEST_F(NotesLibraryScreenTest, TemplatePickerFloatsOverTheScreen)
{
    auto list = makeList();
    list->setViewMode(NotesViewMode::grid);
    NotesLibraryScreen screen(*list);
    screen.resize(1000, 700);
    screen.show();
    EXPECT_EQ(screen.templatePicker(), nullptr);

    // A click beside the card closes the picker and makes nothing; one on
    // the card itself keeps it.
    list->setShowTemplatePicker(true);
    // A QPointer turns null once its widget is deleted, so the waits below prove that the layer is
    // really gone and not just hidden.
    QPointer<QWidget> layer = screen.templatePicker();
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->geometry(), screen.rect());
    auto* panel = layer->findChild<TemplatePickerPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->cards().size(), 6);
    // Clicks two pixels below the panel's top edge, at its middle, so the press lands on the panel
    // itself and not on a template.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() / 2, 2));
    EXPECT_TRUE(list->showTemplatePicker());
    // This point is in the layer's corner, outside the centred panel. The list's flag drops at
    // once, while the widget is deleted a little later, hence the wait.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(list->showTemplatePicker());
    EXPECT_TRUE(waitUntil([&] { return layer.isNull(); }));
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Note> {}), 0);

    // Chosen: the note is made from the template and opened over the grid.
    list->setShowTemplatePicker(true);
    // The first layer has been deleted by now, so the pointer has to be fetched again for the
    // second opening.
    layer = screen.templatePicker();
    ASSERT_TRUE(layer);
    // Resizing with the picker open checks that the layer follows the screen and leaves no
    // uncovered strip that could be clicked.
    screen.resize(1200, 800);
    EXPECT_EQ(layer->geometry(), screen.rect());
    TemplateCard* meeting = nullptr;
    for (TemplateCard* card : layer->findChild<TemplatePickerPanel*>()->cards())
        if (card->noteTemplate() == NoteTemplate::meeting)
            meeting = card;
    ASSERT_TRUE(meeting);
    QTest::mouseClick(meeting, Qt::LeftButton);
    EXPECT_EQ(list->selectedNote(), nullptr); // the exit runs first
    // The note is created once the delay has passed on the fixture's clock, which is why nothing
    // was selected straight after the click.
    clock.advance(TemplatePickerView::choiceDelayMs);
    EXPECT_FALSE(list->showTemplatePicker());
    ASSERT_TRUE(list->selectedNote());
    // The expected title uses the date of the same clock the list was given, so the result does
    // not depend on the day the test runs.
    EXPECT_EQ(list->selectedNote()->title(),
        NoteTemplates::defaultTitle(NoteTemplate::meeting, clock.now().toLocalTime().date()));
    EXPECT_EQ(list->selectedNote()->userNotes(), NoteTemplates::body(NoteTemplate::meeting));
    EXPECT_EQ(screen.currentPageName(), QStringLiteral("note"));
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Note> {}), 1);
    EXPECT_TRUE(waitUntil([&] { return layer.isNull(); }));
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

TEST_F(NotesLibraryScreenTest, ChatSidePanelTakesOverFromTheBubbleAndHandsOverToFullScreen)
{
    auto note = addNote(QStringLiteral("Launch plan"));
    note->setServerId(note->id());
    context().save();
    auto list = makeList();
    list->setViewMode(NotesViewMode::detail);
    NotesLibraryScreen screen(*list);
    screen.resize(1300, 800);
    screen.show();
    list->selectNote(note);
    // Looks the bubble up afresh on each call and gives null when there is no note screen or no
    // bubble. A stored pointer could dangle, since the bubble comes and goes during the test.
    auto bubble = [&] { return screen.noteScreen() ? screen.noteScreen()->floatingChatBar() : nullptr; };
    ASSERT_TRUE(test::waitUntil([&] { return bubble() && bubble()->isVisible(); }));
    // Here the bubble can hand over to the side panel.
    QStringList entries;
    for (const ChatLayoutEntry& e : bubble()->controller().layoutMenu())
        entries << e.title;
    EXPECT_EQ(entries, (QStringList { "Floating", "Sidebar", "Full screen" }));

    bubble()->controller().chooseLayout(ChatLayout::sidebar);
    EXPECT_TRUE(list->showChatPanel());
    ChatSidePanelSlot* slot = screen.chatPanelSlot();
    // The slot slides open, so its width is compared with the limits once the panel exists and the
    // animation has ended.
    ASSERT_TRUE(test::waitUntil([&] { return slot->panel() && slot->isVisible() && !slot->isAnimating(); }));
    EXPECT_GE(slot->width(), ChatSidePanelSlot::minWidth);
    EXPECT_LE(slot->width(), ChatSidePanelSlot::maxWidth);
    EXPECT_EQ(slot->noteId(), note->id());
    EXPECT_FALSE(slot->panel()->controller().isFullScreen());
    // The bubble may outlast the layout change for a moment, so its disappearance is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return !bubble(); }));

    // The side panel's full-screen entry: the panel goes, the note shows the
    // chat full screen.
    slot->panel()->controller().chooseLayout(ChatLayout::fullScreen);
    EXPECT_FALSE(list->showChatPanel());
    // The note's full-screen chat must exist right after the choice, while the side slot is given
    // time to close and drop its panel.
    ASSERT_TRUE(screen.noteScreen()->fullScreenChatPanel());
    EXPECT_TRUE(screen.noteScreen()->fullScreenChatPanel()->controller().isFullScreen());
    EXPECT_TRUE(test::waitUntil([&] { return !slot->isVisible() && !slot->panel(); }));
    EXPECT_FALSE(bubble());

    // Back to the note: the bubble comes back.
    screen.noteScreen()->fullScreenChatPanel()->controller().close();
    // Closing the full-screen chat leads back to the bubble and not to the side panel it was
    // opened from.
    EXPECT_TRUE(test::waitUntil([&] { return bubble() && bubble()->isVisible(); }));
}

} // namespace
} // namespace corvane::test
