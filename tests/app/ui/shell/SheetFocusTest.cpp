// The keyboard on the window's sheets and palettes: Tab and Backtab go round
// the sheet's own controls, Escape from any of them closes it and the focus
// goes back to the control it came from, with its ring.
#include "app/models/NavigationCoordinator.h"
#include "app/models/NoteTemplate.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/shell/OverlayBackdrop.h"
#include "app/ui/shell/SidebarNavItem.h"
#include "app/ui/shell/WindowRegions.h"
#include "tests/app/ui/shell/QuietWindowFixture.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

class SheetFocusTest : public QuietWindowFixture {
protected:
    void SetUp() override
    {
        note = addNote(QStringLiteral("Budget review"), std::nullopt, std::nullopt, 30);
        context().save();
        view = makeWindow();
        content = std::make_unique<MainAppWindowContent>(*view, SidebarServices {}, NotesLibraryServices {});
        content->resize(1100, 720);
        content->show();
        content->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    }
    void TearDown() override
    {
        content.reset();
        view.reset();
    }

    OverlayBackdrop* layer(const QString& name) const
    {
        return content->findChild<OverlayBackdrop*>(QStringLiteral("overlay.") + name);
    }

    // Presses `key` on the focused control; the focused control after it.
    static QWidget* press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return nullptr;
        QTest::keyClick(focus, key, modifiers);
        return QApplication::focusWidget();
    }

    static QString nameOf(const QWidget* w) { return w ? w->objectName() : QStringLiteral("(nothing)"); }

    std::shared_ptr<Note> note;
    std::unique_ptr<MainAppView> view;
    std::unique_ptr<MainAppWindowContent> content;
};

TEST_F(SheetFocusTest, TabStaysOnTheSheetAndEscapeGivesTheFocusBack)
{
    struct Case {
        const char* overlay;
        std::function<void(MainAppView::Overlays&)> open;
        // Every control Tab reaches on it, in order, from the first.
        QStringList stops;
    };
    QStringList templateStops { QStringLiteral("templatePicker.close") };
    for (NoteTemplate t : allCases<NoteTemplate>())
        templateStops << QStringLiteral("template.") + toRaw(t);
    const QList<Case> cases {
        { "Search", [](MainAppView::Overlays& o) { o.globalSearch = true; },
            { "search.field", "search.scope", "search.dateRange", "search.hasRecording" } },
        { "Templates", [](MainAppView::Overlays& o) { o.templatePicker = true; }, templateStops },
    };
    // The control behind the sheets, reached with the keyboard.
    QWidget* opener = content->sidebar()->findChild<SidebarNavItem*>();
    ASSERT_TRUE(opener);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(FocusRing::shows(opener));
        MainAppView::Overlays o;
        c.open(o);
        view->setOverlays(o);
        OverlayBackdrop* sheet = layer(QString::fromLatin1(c.overlay));
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(waitUntil([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }));

        QStringList names;
        for (QWidget* w : sheet->tabStops())
            names << w->objectName();
        EXPECT_EQ(names, c.stops);

        // Twice round each way: never a control off the sheet, every stop
        // in turn, each with its ring.
        for (const bool forward : { true, false }) {
            QStringList walked;
            for (int i = 0; i < 2 * c.stops.size(); ++i) {
                QWidget* now = press(forward ? Qt::Key_Tab : Qt::Key_Backtab);
                ASSERT_TRUE(now && sheet->isAncestorOf(now)) << "focus left the sheet for " << qPrintable(nameOf(now));
                EXPECT_TRUE(FocusRing::shows(now)) << qPrintable(nameOf(now));
                walked << nameOf(now);
            }
            QStringList once = walked.mid(0, c.stops.size());
            if (!forward)
                std::reverse(once.begin(), once.end());
            EXPECT_EQ(QSet<QString>(once.begin(), once.end()), QSet<QString>(c.stops.begin(), c.stops.end()))
                << walked.join(' ').toStdString();
            EXPECT_EQ(walked.mid(c.stops.size()), walked.mid(0, c.stops.size())) << walked.join(' ').toStdString();
        }

        // Escape on a control that is not the sheet's first: closed, and the
        // focus is back on the opener, ring and all.
        while (nameOf(QApplication::focusWidget()) == c.stops.first())
            press(Qt::Key_Tab);
        QPointer<OverlayBackdrop> closing(sheet);
        press(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return content->openOverlay().isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == opener; }))
            << qPrintable(nameOf(QApplication::focusWidget()));
        EXPECT_TRUE(FocusRing::shows(opener));
        EXPECT_TRUE(waitUntil([&] { return closing.isNull(); }));
        EXPECT_EQ(QApplication::focusWidget(), opener);
    }
}

// The filters are real controls from the keyboard: Space on the recording
// filter turns it on and its state is what a reader hears.
TEST_F(SheetFocusTest, ThePalettesFiltersArePressedFromTheKeyboard)
{
    MainAppView::Overlays o;
    o.globalSearch = true;
    view->setOverlays(o);
    OverlayBackdrop* sheet = layer(QStringLiteral("Search"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }));
    QWidget* at = nullptr;
    for (int i = 0; i < 4 && nameOf(at) != QStringLiteral("search.hasRecording"); ++i)
        at = press(Qt::Key_Tab);
    ASSERT_EQ(nameOf(at), "search.hasRecording");
    auto* filter = qobject_cast<QAbstractButton*>(at);
    ASSERT_TRUE(filter && filter->isCheckable());
    EXPECT_FALSE(filter->isChecked());
    press(Qt::Key_Space);
    EXPECT_TRUE(filter->isChecked());
    // The filter on adds the button that clears it, as a stop of its own.
    QStringList names;
    for (QWidget* w : sheet->tabStops())
        names << w->objectName();
    EXPECT_TRUE(names.contains(QStringLiteral("search.clearFilters"))) << names.join(' ').toStdString();
    EXPECT_EQ(content->openOverlay(), QStringLiteral("Search"));
}

// In a note the editor keeps Tab for itself; Ctrl+Tab and Ctrl+Shift+Tab
// leave it to the controls after and before it, and F6 goes round the
// window's parts (its toolbar, the sidebar, the note's tools, its content),
// each to its first control, but not while a sheet is open.
TEST_F(SheetFocusTest, TheEditorKeepsTabAndCtrlTabAndF6LeadOut)
{
    Q_EMIT NavigationCoordinator::shared().noteSelectionRequested(note->id());
    NoteDetailScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        screen = content->libraryScreen() ? content->libraryScreen()->noteScreen() : nullptr;
        return screen && screen->editorWidget() && screen->editorWidget()->isVisible();
    }));
    QWidget* editor = screen->editorWidget();
    ASSERT_TRUE(qobject_cast<QPlainTextEdit*>(editor)) << "the plain editor stands in without a web view pool";
    editor->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), editor);

    // Tab and Backtab stay: the editor indents.
    EXPECT_EQ(press(Qt::Key_Tab), editor);
    EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(editor)->toPlainText().contains(QLatin1Char('\t')));
    // Ctrl+Tab: the next control outside it, with its ring; Ctrl+Shift+Tab
    // from the editor: the one before it.
    QWidget* after = press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(after);
    EXPECT_NE(after, editor);
    EXPECT_FALSE(editor->isAncestorOf(after));
    EXPECT_TRUE(FocusRing::shows(after)) << qPrintable(nameOf(after));
    editor->setFocus(Qt::TabFocusReason);
    QWidget* before = press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(before);
    EXPECT_NE(before, editor);
    EXPECT_NE(before, after);
    EXPECT_FALSE(editor->isAncestorOf(before));
    // From there Tab comes back into the editor: it is the next stop.
    EXPECT_EQ(press(Qt::Key_Tab), editor);

    // F6 round the window's parts: each press in another one, back where it began.
    const QList<QWidget*> regions = WindowRegions::regions(content.get());
    ASSERT_GE(regions.size(), 4) << "the create toolbar, the sidebar, the note's tools and its content";
    EXPECT_TRUE(regions.contains(content->sidebar()));
    const auto regionOf = [&](QWidget* w) -> QWidget* {
        for (QWidget* r : regions)
            if (r == w || r->isAncestorOf(w)) {
                // The innermost: a part inside another is its own.
                QWidget* inner = r;
                for (QWidget* other : regions)
                    if (other != r && r->isAncestorOf(other) && (other == w || other->isAncestorOf(w)))
                        inner = other;
                return inner;
            }
        return nullptr;
    };
    QList<QWidget*> visited;
    for (int i = 0; i < regions.size(); ++i) {
        QWidget* now = press(Qt::Key_F6);
        ASSERT_TRUE(now);
        visited << regionOf(now);
    }
    EXPECT_EQ(QSet<QWidget*>(visited.begin(), visited.end()).size(), regions.size());
    EXPECT_TRUE(visited.contains(regionOf(editor)));
    // Shift+F6 goes back one part.
    QWidget* last = QApplication::focusWidget();
    press(Qt::Key_F6);
    QWidget* back = press(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(regionOf(back), regionOf(last));

    // With a sheet open F6 leaves the focus on the sheet.
    MainAppView::Overlays o;
    o.globalSearch = true;
    view->setOverlays(o);
    OverlayBackdrop* sheet = layer(QStringLiteral("Search"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }));
    QWidget* onSheet = press(Qt::Key_F6);
    EXPECT_TRUE(sheet->isAncestorOf(onSheet)) << qPrintable(nameOf(onSheet));
}

} // namespace
} // namespace corvane::test
