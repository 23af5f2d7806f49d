/*
 * Drives the search panel as a user would, with keys, clicks and menu actions, and checks what its
 * widgets show against the palette beneath. The fixture's open() makes the palette, puts a panel
 * over it and focuses the search field, so notes are added first and the panel is read afterwards.
 * Typed text reaches the rows once the fixture's clock has been advanced by the settle time, while
 * a change of scope shows at once.
 */
#include "app/ui/search/GlobalSearchPanel.h"
#include "app/ui/search/SearchResultRow.h"
#include "tests/app/ui/search/SearchFixture.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class SearchPanelTest : public SearchPaletteTest {
protected:
    // A failed ASSERT returns from open() alone, so the calling test runs on. Call it once per
    // test: a second call would free the palette while the first panel still refers to it.
    void open()
    {
        palette = makePalette();
        panel = std::make_unique<GlobalSearchPanel>(*palette);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        panel->activateWindow();
        panel->searchField()->setFocus();
    }
    void key(Qt::Key k) { QTest::keyClick(panel->searchField(), k); }
    QStringList shownTitles() const
    {
        QStringList out;
        for (const auto* row : panel->rows())
            out << row->title();
        return out;
    }

    // Declared before the panel, so it is destroyed after it: members go in reverse order, and the
    // panel works on this object by reference.
    std::unique_ptr<GlobalSearchView> palette;
    std::unique_ptr<GlobalSearchPanel> panel;
};

TEST_F(SearchPanelTest, TheIdleListCarriesHeadersHintsAndTheSearchKeys)
{
    addNote({ QStringLiteral("Design crit"), {}, 1 });
    open();
    EXPECT_EQ(panel->size(), QSize(560, 420));
    EXPECT_EQ(panel->searchField()->placeholderText(), QStringLiteral("Search notes, transcriptions, commands..."));
    EXPECT_EQ(panel->headers(), QStringList({ QStringLiteral("RECENT"), QStringLiteral("COMMANDS") }));
    EXPECT_EQ(shownTitles().front(), QStringLiteral("Design crit"));
    EXPECT_TRUE(panel->rows().front()->isSelected());
    EXPECT_EQ(panel->footerText(), QStringLiteral("Ctrl+K to search"));
    EXPECT_FALSE(panel->clearButton()->isVisible());
    EXPECT_FALSE(panel->clearFiltersButton()->isVisible());
}

TEST_F(SearchPanelTest, TypedTextSettlesIntoRowsAndTheClearButtonEmptiesIt)
{
    for (int i = 0; i < 14; ++i)
        addNote({ QStringLiteral("Sprint %1").arg(i), QStringLiteral("notes"), 1.0 + i });
    addNote({ QStringLiteral("Offsite"), {}, 0.5, { QStringLiteral("The sprint ended early.") } });
    open();
    QTest::keyClicks(panel->searchField(), QStringLiteral("sprint"));
    EXPECT_EQ(palette->searchText(), QStringLiteral("sprint"));
    EXPECT_TRUE(panel->clearButton()->isVisible());
    EXPECT_EQ(panel->rows().size(), 5u + 7u); // the idle list until it settles
    clock.advance(GlobalSearchView::settleMs);
    // Fourteen titles and one transcript match, fifteen notes in all, but the list stops at ten
    // rows.
    ASSERT_EQ(panel->rows().size(), 10u);
    EXPECT_TRUE(panel->headers().isEmpty());
    EXPECT_EQ(analyticsLines.size(), 1);

    // The arrows stop at the last row; the selection stays in view.
    for (int i = 0; i < 12; ++i)
        key(Qt::Key_Down);
    // Twelve presses from row 0 would reach 12; the last of ten rows is index 9.
    EXPECT_EQ(palette->selectedIndex(), 9);
    EXPECT_TRUE(panel->rows().back()->isSelected());
    QTest::qWait(150);
    // The viewport's rectangle is moved by the scroll offset into the coordinates of the scrolled
    // content, where the row's geometry lies. A partly visible row passes.
    const QRect shown = panel->list()->viewport()->rect().translated(0, panel->list()->verticalScrollBar()->value());
    EXPECT_TRUE(shown.intersects(panel->rows().back()->geometry()));
    for (int i = 0; i < 12; ++i)
        key(Qt::Key_Up);
    EXPECT_EQ(palette->selectedIndex(), 0);

    // No match: the magnifier and the quoted text.
    QTest::keyClicks(panel->searchField(), QStringLiteral("zz"));
    clock.advance(GlobalSearchView::settleMs);
    EXPECT_TRUE(panel->showsEmptyState());
    // The new letters are appended to the text already in the field, hence sprintzz.
    EXPECT_EQ(panel->emptyStateText(), QStringLiteral("No results for \"sprintzz\""));
    key(Qt::Key_Return);
    EXPECT_TRUE(palette->isPresented());

    // Emptied so that the check below sees just what clearing the text reports, which is nothing.
    analyticsLines.clear();
    QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->searchField()->text().isEmpty());
    clock.advance(GlobalSearchView::settleMs);
    EXPECT_EQ(panel->headers(), QStringList({ QStringLiteral("RECENT"), QStringLiteral("COMMANDS") }));
    EXPECT_TRUE(analyticsLines.isEmpty());
}

TEST_F(SearchPanelTest, FilterPillsFillWithTheAccentAwayFromTheirDefaults)
{
    addNote({ QStringLiteral("Kickoff"), QStringLiteral("agenda"), 1 });
    addNote({ QStringLiteral("Agenda draft"), {}, 2 });
    open();
    QTest::keyClicks(panel->searchField(), QStringLiteral("agenda"));
    clock.advance(GlobalSearchView::settleMs);
    ASSERT_EQ(panel->rows().size(), 2u);

    // Notes scope from its menu.
    QMenu* menu = panel->scopePill()->menu();
    ASSERT_TRUE(menu);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Notes"));
    // Runs the action without opening the menu. The rows below are read with no clock step
    // between, since a scope change does not wait for the settling.
    actions[2]->trigger();
    EXPECT_EQ(palette->searchScope(), SearchScope::notes);
    EXPECT_EQ(shownTitles(), QStringList({ QStringLiteral("Kickoff") }));
    EXPECT_EQ(panel->rows().front()->badge(), QStringLiteral("in notes"));
    EXPECT_EQ(panel->scopePill()->text(), QStringLiteral("Notes"));
    EXPECT_TRUE(panel->scopePill()->property("active").toBool());
    EXPECT_FALSE(panel->datePill()->property("active").toBool());
    EXPECT_FALSE(panel->recordingPill()->property("active").toBool());
    EXPECT_TRUE(panel->clearFiltersButton()->isVisible());

    QTest::mouseClick(panel->clearFiltersButton(), Qt::LeftButton);
    EXPECT_EQ(palette->searchScope(), SearchScope::all);
    EXPECT_FALSE(panel->clearFiltersButton()->isVisible());
    EXPECT_EQ(panel->rows().size(), 2u);

    // A click on the second row activates it, whatever is highlighted.
    QTest::mouseClick(panel->rows()[1], Qt::LeftButton);
    // Agenda draft leads with a title prefix, 80 plus 8 for its two days; Kickoff matches in its
    // notes, 40 plus 9, and so is the second row.
    EXPECT_EQ(selected, QStringList({ QStringLiteral("Kickoff") }));
    EXPECT_FALSE(palette->isPresented());
}

} // namespace
} // namespace corvane::test
