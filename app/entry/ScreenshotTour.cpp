#include "app/entry/ScreenshotTour.h"

#include "app/ai/ChatBridge.h"
#include "app/ai/ChatWebView.h"
#include "app/entry/ScreenshotTourScene.h"
#include "app/ui/feedback/BugReportSheet.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/library/NotesListView.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteWebEditor.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/shell/MainAppWindowContent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace corvane {

namespace {

// Every window standing over the main one (a popover, a sheet, a dialog)
// drawn where it stands, so a shot shows what a user sees.
// With CORVANE_SCREENSHOT_SOURCE=screen the shot is the display's own pixels
// instead, as the window system composed them: what Qt draws into a texture
// (the web pages) is stacked there as on a user's screen.
QPixmap grabWithWindowsOver(QWidget& window)
{
    if (qEnvironmentVariable("CORVANE_SCREENSHOT_SOURCE") == QLatin1String("screen") && window.screen()) {
        const QRect frame(window.mapToGlobal(QPoint(0, 0)), window.size());
        return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    const QRect bounds(QPoint(0, 0), window.size());
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible())
            continue;
        const Qt::WindowType type = top->windowType();
        if (type != Qt::Popup && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            continue;
        const QPoint at = window.mapFromGlobal(top->mapToGlobal(QPoint(0, 0)));
        if (bounds.intersects(QRect(at, top->size())))
            painter.drawPixmap(at, top->grab());
    }
    return shot;
}

TourScene makeTourScene(
    QMainWindow& window, MainAppView& view, MainAppWindowContent& content, const QString& folder, const QString& suffix)
{
    TourScene tour { window, view, content, folder, suffix, [&content] { return content.library(); },
        std::make_shared<QPointer<QWidget>>(), std::make_shared<std::function<bool()>>(),
        std::make_shared<QPointer<BugReportSheet>>(), makeDictationDemo(), {} };
    tour.showAlone = [standalone = tour.standalone, &window](QWidget* screen, QSize size) {
        delete *standalone;
        *standalone = screen;
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        if (size.isValid())
            screen->resize(size);
        else
            screen->adjustSize();
        screen->move(window.pos());
        screen->show();
    };
    return tour;
}

// Takes the steps one by one: sets each screen up, waits for it to settle
// and saves its shot; quits after the last.
void walkTour(std::shared_ptr<TourSteps> steps, const TourScene& tour)
{
    QMainWindow& window = tour.window;
    MainAppWindowContent& content = tour.content;
    const QString& folder = tour.folder;
    const QString& suffix = tour.suffix;
    const auto& standalone = tour.standalone;
    const auto& ready = tour.ready;
    // A note shown on its Notes tab is drawn by its web page, which may still
    // be loading when the layouts have settled.
    auto editorPainted = [&content] {
        NoteDetailScreen* screen = content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
        if (!screen || !screen->isVisible() || !screen->webEditor()
            || screen->view().contentMode() != NoteContentMode::notes)
            return true;
        return screen->webEditor()->isContentShown();
    };
    // A chat surface on screen draws its page once the page has run the calls
    // made of it.
    auto chatPainted = [&content] {
        for (ChatWebView* page : content.findChildren<ChatWebView*>())
            if (page->isVisible() && page->bridge()
                && (!page->bridge()->isReady() || !page->bridge()->pendingCalls().isEmpty()))
                return false;
        return true;
    };
    auto index = std::make_shared<size_t>(0);
    auto next = std::make_shared<std::function<void()>>();
    auto grab = std::make_shared<std::function<void(int)>>();
    *grab = [&window, &content, steps, index, next, grab, editorPainted, chatPainted, folder, suffix, standalone,
                ready](int waitedMs) {
        if ((!editorPainted() || !chatPainted() || (*ready && !(*ready)())) && waitedMs < 20000) {
            QTimer::singleShot(100, &window, [grab, waitedMs] { (*grab)(waitedMs + 100); });
            return;
        }
        // A page that only now applied its content gets its frame on screen first.
        QTimer::singleShot(waitedMs > 0 ? 400 : 0, &window,
            [&window, &content, steps, index, next, folder, suffix, standalone, ready] {
                *ready = nullptr;
                // The settings window is a window of its own: drawn on its own.
                const QPixmap shot = *standalone ? (*standalone)->grab()
                    : content.settingsView()     ? content.settingsView()->grab()
                                                 : grabWithWindowsOver(window);
                delete *standalone;
                shot.save(folder + QLatin1Char('/') + (*steps)[*index].first + QLatin1Char('-') + suffix
                    + QStringLiteral(".png"));
                ++*index;
                (*next)();
            });
    };
    *next = [&window, &content, steps, index, grab] {
        if (*index >= steps->size()) {
            if (SettingsView* settings = content.settingsView())
                settings->close();
            QCoreApplication::quit();
            return;
        }
        (*steps)[*index].second();
        // Let the store's change notice and layouts settle before the grab.
        QTimer::singleShot(900, &window, [grab] { (*grab)(0); });
    };
    QTimer::singleShot(1500, &window, [next] { (*next)(); });
}

} // namespace

void runScreenshotTour(
    QMainWindow& window, MainAppView& view, MainAppWindowContent& content, const QString& folder, const QString& suffix)
{
    QDir().mkpath(folder);
    const TourScene tour = makeTourScene(window, view, content, folder, suffix);
    auto steps = std::make_shared<TourSteps>();
    addDashboardSteps(*steps, tour);
    addListSteps(*steps, tour);
    addDictationSteps(*steps, tour);
    addMeetingSteps(*steps, tour);
    addLibrarySteps(*steps, tour);
    addNoteSteps(*steps, tour);
    addChatSteps(*steps, tour);
    addNoteHistorySteps(*steps, tour);
    addSearchSteps(*steps, tour);
    addWorkspaceSteps(*steps, tour);
    addAlertSteps(*steps, tour);
    addEmptyLibrarySteps(*steps, tour);
    // The screens before the main one and those beside it, as a user meets them.
    addSignInSteps(*steps, tour);
    addFloatingWindowSteps(*steps, tour);
    addScreenRecordingSteps(*steps, tour);
    addSettingsSteps(*steps, tour);
    walkTour(std::move(steps), tour);
}

} // namespace corvane
