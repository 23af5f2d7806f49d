// Ctrl+Shift+V with a YouTube link on the clipboard, in the main window over
// a store of 2,000 notes, until the import card has painted its loading row.
// The oEmbed server answers a second later, so every press meets the loading
// card; between presses the prompt is dismissed and its fade runs out.
#include "app/entry/AppMenus.h"
#include "app/entry/SceneServices.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/youtube/YouTubeImportOverlayController.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeHttpServer.h"

#include "bench/EventLoop.h"
#include "bench/LibraryStore.h"
#include "bench/OffscreenApp.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Notes the first paint of the card's loading row.
class LoadingPaint : public QObject {
public:
    // Keeps a reference to the clock, not a copy, so the clock has to outlive the filter and may
    // be started after the filter is made.
    explicit LoadingPaint(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }
    bool painted = false;
    double atMs = 0;

protected:
    // Installed on the application object, so events for the window's widgets pass through here
    // before delivery. The row is recognised by its object name, and the time is taken as its
    // paint event arrives, just before the row draws. Later paints are ignored because `painted`
    // is already set.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->objectName() == QStringLiteral("youtube.loading")) {
            painted = true;
            // Nanoseconds to milliseconds with the fraction kept: 12,500,000 ns becomes 12.5.
            atMs = m_clock.nsecsElapsed() / 1e6;
        }
        // False lets the event travel on; true would swallow it and the row would not be drawn.
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

} // namespace

static void BM_PasteShortcutToLoadingCard(benchmark::State& state)
{
    bench::offscreenApp();
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    TeamsFeatureFlag teams(defaults);
    WorkspaceStore workspaces(nullptr, {});
    const QString path = dir.path() + QStringLiteral("/bench.store");
    // The store is filled on disk before the container below opens the same path.
    bench::seedLibrary(path, 2000);
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));

    test::FakeHttpServer oEmbed;
    oEmbed.on("GET", "/oembed", [](const test::FakeHttpServer::Request&) {
        test::FakeHttpServer::Response r = test::FakeHttpServer::Response::json(
            200, R"({"title":"Never Gonna Give You Up","author_name":"Rick Astley"})");
        // Longer than the 250 ms spent after each dismissal, so an answer cannot replace the
        // loading row before it is painted.
        r.delayMs = 1000;
        return r;
    });
    QNetworkAccessManager network;
    YouTubeImportOverlayController::Dependencies prompt;
    prompt.network = &network;
    prompt.sites.oEmbedBase = oEmbed.baseUrl();
    YouTubeImportOverlayController controller(prompt);

    MainAppView::Dependencies deps;
    deps.context = &container.mainContext();
    deps.workspaces = &workspaces;
    deps.teams = &teams;
    deps.youtubeImport = &controller;
    MainAppView view(std::move(deps));
    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    // The window takes ownership through setCentralWidget. It is declared after `view`, so it is
    // destroyed first and takes the content with it while the view still exists.
    auto* content = new MainAppWindowContent(view, SidebarServices {}, NotesLibraryServices {});
    window.setCentralWidget(content);
    SceneServices scene;
    scene.setYouTubeOverlay(&controller);
    installAppMenus(*window.menuBar(), scene, [] {});
    window.resize(1400, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("the window was never shown");
        return;
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s"));
    // The condition is never true, so this runs the event loop for the full 200 ms and start-up
    // work settles before the first press.
    bench::spinUntil([] { return false; }, 200);

    for (auto _ : state) {
        QElapsedTimer timer;
        // A new filter for each press starts with `painted` false.
        LoadingPaint paint(timer);
        qApp->installEventFilter(&paint);
        timer.start();
        QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        const bool painted = bench::spinUntil([&] { return paint.painted; }, 5000);
        qApp->removeEventFilter(&paint);
        // The id must come out of the link without the trailing `&t=42s`, which shows that this
        // press read the clipboard.
        if (!painted || controller.videoId() != QStringLiteral("dQw4w9WgXcQ")) {
            state.SkipWithError("the loading card was never painted");
            return;
        }
        // Google Benchmark wants seconds here: 12.5 ms is passed as 0.0125.
        state.SetIterationTime(paint.atMs / 1000);
        controller.dismiss();
        // The fade out runs, and the old layer goes.
        bench::spinUntil([] { return false; }, 250);
    }
}
// With manual time only the value given to SetIterationTime counts, so the dismissal and the fade
// stay out of the result.
BENCHMARK(BM_PasteShortcutToLoadingCard)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
