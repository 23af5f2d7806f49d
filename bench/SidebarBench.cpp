#include "app/server/WorkspaceStore.h"
#include "app/ui/common/WaveformBarsView.h"
#include "app/ui/shell/MainAppSidebar.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/SidebarNotesSection.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"

#include "bench/LibraryStore.h"
#include "bench/OffscreenApp.h"

#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

using namespace corvane;

namespace {

QApplication& app() { return bench::offscreenApp(); }

} // namespace

// One paint of 10,000 bars at 1200 x 120 with the range in the middle.
static void BM_WaveformPaint10kBars(benchmark::State& state)
{
    app();
    WaveformBarsView view;
    QVector<float> buckets(10000);
    QRandomGenerator random(7);
    for (float& level : buckets)
        level = float(random.generateDouble());
    view.setBuckets(buckets);
    view.setDuration(3600);
    view.setTrimStart(600);
    view.setTrimEnd(3000);
    view.resize(1200, WaveformBarsView::viewHeight);
    QImage image(1200, WaveformBarsView::viewHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_WaveformPaint10kBars)->Unit(benchmark::kMillisecond);

// The counts one render of the notes section shows: the all-notes count and
// one per folder, for 10,000 notes in 50 folders (a fifth in none).
static void BM_FolderCounts10kNotes50Folders(benchmark::State& state)
{
    app();
    std::vector<std::shared_ptr<NoteFolder>> folders;
    for (int i = 0; i < 50; ++i)
        folders.push_back(std::make_shared<NoteFolder>());
    SidebarNotesSectionModel::NoteList notes;
    for (int i = 0; i < 10000; ++i) {
        SidebarNoteRow note;
        note.id = QUuid::createUuid();
        if (i % 5)
            note.folderId = folders[i % 50]->id();
        notes.push_back(note);
    }
    for (auto _ : state) {
        const auto counts = SidebarNotesSectionModel::folderCounts(notes);
        int shown = int(notes.size());
        for (const auto& folder : folders)
            shown += counts.value(folder->id());
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_FolderCounts10kNotes50Folders)->Unit(benchmark::kMillisecond);

namespace {

// One note of a store of 10,000 notes in 50 folders changed by `edit` and
// saved, until the shown sidebar has taken the change and painted it; the
// save itself is not counted.
void sidebarRefreshAfter(benchmark::State& state, const std::function<void(Note&, int round)>& edit)
{
    app();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/bench.store");
    bench::seedLibrary(path);
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
    ModelContext& context = container.mainContext();
    WorkspaceStore workspaces(nullptr, {});
    MainAppView::Dependencies deps;
    deps.context = &context;
    deps.workspaces = &workspaces;
    MainAppView window(std::move(deps));
    MainAppSidebarModel model(window, SidebarServices {});
    MainAppSidebar sidebar(model);
    sidebar.resize(260, 900);
    sidebar.show();
    QCoreApplication::processEvents();
    bool changed = false;
    QObject::connect(&model, &MainAppSidebarModel::changed, &model, [&changed] { changed = true; });
    const auto note = context.fetch(FetchDescriptor<Note> {})[5000];
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(*note, ++round);
        note->markModified();
        context.save();
        changed = false;
        state.ResumeTiming();
        while (!changed)
            QCoreApplication::processEvents();
        sidebar.repaint();
    }
}

} // namespace

// A title edit: nothing the sidebar shows.
static void BM_SidebarRefreshAfterOneEdit(benchmark::State& state)
{
    sidebarRefreshAfter(
        state, [](Note& note, int round) { note.setTitle(QStringLiteral("Edited %1").arg(round)); });
}
BENCHMARK(BM_SidebarRefreshAfterOneEdit)->Unit(benchmark::kMillisecond);

// A favourite toggled: the sidebar reads its notes again for the badge.
static void BM_SidebarRefreshAfterFavoriteToggle(benchmark::State& state)
{
    sidebarRefreshAfter(state, [](Note& note, int round) { note.setIsFavorite(round % 2); });
}
BENCHMARK(BM_SidebarRefreshAfterFavoriteToggle)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
