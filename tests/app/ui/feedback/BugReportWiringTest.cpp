/*
 * Drives the main window's wiring for bug reports from both entry points and checks the sheet that
 * appears as a child of the window. The first test runs the sidebar path: capture a screenshot,
 * pass it on, then read it back from the sheet's model. The second goes through the opener without
 * a screenshot, with a store and then with a null one.
 */
#include "app/entry/MainWindowWiring.h"
#include "app/models/RecordingModel.h"
#include "app/ui/feedback/BugReportSheet.h"
#include "tests/app/session/RootStoreFixture.h"
#include "tests/app/ui/feedback/BugReportSheetFixture.h"
#include "tests/support/RunTask.h"

#include <QMainWindow>
#include <QPushButton>

namespace corvane::test {
namespace {

using BugReportWiringTest = RootStoreTest;

// The sidebar's report button: the window's own screenshot, taken before,
// is the one the sheet shows, over the application's state.
TEST_F(BugReportWiringTest, TheSidebarOpensTheSheetOverItsWindowWithTheScreenshotItTook)
{
    QMainWindow window;
    // Lets the window count as shown, which the visibility checks below rely on, without drawing
    // it on a real screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(900, 600);
    window.show();
    // Set to the non-default value so that the state read from the sheet must have come from this
    // store.
    store->recording().setIsRecording(true);

    SidebarServices services = MainWindowWiring::sidebarServices(&window, store.get());
    ASSERT_TRUE(services.captureScreenshot && services.presentBugReport);
    const std::optional<QByteArray> shot = runTask(services.captureScreenshot());
    ASSERT_TRUE(shot);
    services.presentBugReport(QUuid::createUuid(), shot);

    auto* sheet = window.findChild<BugReportSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->model().preCapturedScreenshot(), shot);
    EXPECT_FALSE(sheet->model().screenshot().isNull());
    EXPECT_TRUE(sheet->screenshotPreview()->isVisibleTo(sheet));
    ASSERT_TRUE(sheet->model().appState());
    EXPECT_TRUE(sheet->model().appState()->isRecording);

    // A guarded pointer, because the click may lead to the sheet's deletion while the wait still
    // looks at it.
    QPointer<BugReportSheet> closing(sheet);
    sheet->cancelButton()->click();
    EXPECT_TRUE(waitUntil([&] { return bugSheetGone(closing); }));
}

// The About pane's way in: no screenshot, and none is taken later.
TEST_F(BugReportWiringTest, TheAboutPaneOpensTheSheetWithoutAScreenshot)
{
    QMainWindow window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    MainWindowWiring::bugReportOpener(store.get())(&window, std::nullopt);
    auto* sheet = window.findChild<BugReportSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->model().preCapturedScreenshot());
    EXPECT_TRUE(sheet->screenshotPlaceholder()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->screenshotPreview()->isVisibleTo(sheet));
    sheet->close();

    // Without a state holder the state reads idle.
    MainWindowWiring::bugReportOpener(nullptr)(&window, std::nullopt);
    // The closed sheet may still be a child if its deletion is deferred. Children are listed in
    // the order they were added, so the last one is the sheet just opened.
    const auto sheets = window.findChildren<BugReportSheet*>();
    ASSERT_FALSE(sheets.isEmpty());
    const auto state = sheets.last()->model().appState();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isRecording);
    EXPECT_FALSE(state->currentNoteId);
}

} // namespace
} // namespace corvane::test
