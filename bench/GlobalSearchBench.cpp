#include "app/ui/search/GlobalSearchPanel.h"
#include "app/ui/search/GlobalSearchView.h"
#include "app/ui/search/SearchNoteList.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeClock.h"

#include "bench/OffscreenApp.h"
#include "bench/ResidentMemory.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// 10,000 notes, each with 2 KB of notes and a recording with a 2 KB
// transcript, kept open for every benchmark of the program.
struct SearchStore {
    SearchStore()
    {
        bench::offscreenApp();
        container = std::make_unique<ModelContainer>(
            CorvaneModelSchema::schema(), ModelConfiguration::file(dir.path() + QStringLiteral("/search.store")));
        ModelContext& context = container->mainContext();
        const QString body = QString(QStringLiteral("Discussed the roadmap and the launch plan. ")).repeated(48);
        const QString spoken = QString(QStringLiteral("So we agreed to move the budget review to Thursday. ")).repeated(40);
        const QDateTime now = clock.now();
        for (int i = 0; i < 10000; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("Meeting %1").arg(i), body, std::nullopt, QString(),
                std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
            context.insert(note);
            auto recording = std::make_shared<NoteRecording>(600, 0, std::nullopt, clock);
            note->addToRecordings(recording);
            auto transcription = std::make_shared<LocalTranscription>(spoken + QString::number(i), clock);
            transcription->setStatus(TranscriptionStatus::completed);
            recording->setTranscription(transcription);
            note->setUpdatedAt(now.addSecs(-60 * i));
        }
        context.save();
        watcher = std::make_unique<StoreChangeWatcher>(context, 400);
        analytics = std::make_unique<AnalyticsService>(false, nullptr);
        // As the main window keeps them from one opening to the next.
        notes = std::make_unique<SearchNoteList>(*watcher);
    }

    // `kept`: over the notes the window keeps; else reading its own, as
    // the first opening does.
    std::unique_ptr<GlobalSearchView> palette(bool kept = true)
    {
        GlobalSearchView::Dependencies deps;
        deps.watcher = watcher.get();
        deps.notes = kept ? notes.get() : nullptr;
        deps.clock = &clock;
        deps.analytics = analytics.get();
        auto made = std::make_unique<GlobalSearchView>(std::move(deps));
        made->appear();
        return made;
    }

    QTemporaryDir dir;
    test::FakeClock clock;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<StoreChangeWatcher> watcher;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<SearchNoteList> notes;
};

SearchStore& store()
{
    static SearchStore instance;
    return instance;
}

} // namespace

// A query settling over every note: title, note text and transcript scanned.
static void BM_SettledQuery10kNotes(benchmark::State& state)
{
    auto palette = store().palette();
    const QString queries[] = { QStringLiteral("thursday"), QStringLiteral("launch plan"), QStringLiteral("zebra") };
    // The session's first search reads every note's recordings and
    // transcripts; the kept notes hold them for the searches after it.
    palette->setSearchText(QStringLiteral("warm"));
    store().clock.advance(GlobalSearchView::settleMs);
    size_t i = 0;
    for (auto _ : state) {
        palette->setSearchText(queries[i++ % 3]);
        store().clock.advance(GlobalSearchView::settleMs);
        benchmark::DoNotOptimize(palette->computedResults().size());
    }
}
BENCHMARK(BM_SettledQuery10kNotes)->Unit(benchmark::kMillisecond);

// A date filter switched while a query stands: recomputed at once.
static void BM_FilterChange10kNotes(benchmark::State& state)
{
    auto palette = store().palette();
    palette->setSearchText(QStringLiteral("budget"));
    store().clock.advance(GlobalSearchView::settleMs);
    bool month = false;
    for (auto _ : state) {
        month = !month;
        palette->setDateRange(month ? SearchDateRange::month : SearchDateRange::anytime);
        benchmark::DoNotOptimize(palette->computedResults().size());
    }
}
BENCHMARK(BM_FilterChange10kNotes)->Unit(benchmark::kMillisecond);

// A keystroke before the text settles: the selection and the timer only.
static void BM_KeystrokeBeforeSettling(benchmark::State& state)
{
    auto palette = store().palette();
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        palette->setSearchText(longer ? QStringLiteral("roadm") : QStringLiteral("road"));
    }
}
BENCHMARK(BM_KeystrokeBeforeSettling)->Unit(benchmark::kMicrosecond);

// From the request to the first painted rows, with the memory an open
// palette holds.
static void BM_PaletteShownToFirstRows(benchmark::State& state)
{
    store();
    bench::ResidentGrowth growth;
    QImage image(GlobalSearchPanel::panelWidth, GlobalSearchPanel::panelHeight, QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<GlobalSearchView> kept;
    std::unique_ptr<GlobalSearchPanel> keptPanel;
    for (auto _ : state) {
        auto palette = store().palette();
        auto panel = std::make_unique<GlobalSearchPanel>(*palette);
        panel->resize(panel->size());
        image.fill(Qt::transparent);
        panel->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        keptPanel = std::move(panel);
        kept = std::move(palette);
        keptPanel.reset();
        kept.reset();
        state.ResumeTiming();
    }
    // One open palette that has searched, for the memory it adds.
    kept = store().palette();
    keptPanel = std::make_unique<GlobalSearchPanel>(*kept);
    kept->setSearchText(QStringLiteral("thursday"));
    store().clock.advance(GlobalSearchView::settleMs);
    growth.report(state);
}
BENCHMARK(BM_PaletteShownToFirstRows)->Unit(benchmark::kMillisecond)->Iterations(20);

// The first opening of a session: the notes are read from the store.
static void BM_FirstOpeningReadsTheNotes(benchmark::State& state)
{
    store();
    for (auto _ : state) {
        auto palette = store().palette(false);
        benchmark::DoNotOptimize(palette->computedResults().size());
    }
}
BENCHMARK(BM_FirstOpeningReadsTheNotes)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
