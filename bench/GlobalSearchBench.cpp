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

// Prose of about `length` characters, words drawn from a few hundred by
// `seed`, as notes and transcripts read (not one sentence repeated).
QString searchBenchProse(quint32& seed, qsizetype length)
{
    static const QStringList words = QStringLiteral(
        "the a and of to in we is that for it on with as be this was are at by not from have or our they you "
        "will can all an but which their so one more there if about would what when up out them do time some "
        "customer budget review quarter roadmap launch plan release design team meeting schedule priority "
        "follow feedback product market revenue hiring contract deadline estimate migration server database "
        "interview onboarding invoice payment support ticket sprint backlog retrospective demo prototype "
        "analytics dashboard campaign partner vendor legal security audit compliance training workshop "
        "offsite travel expense forecast pipeline churn pricing discount renewal upgrade feature request bug "
        "crash latency outage incident postmortem monitoring alert capacity storage network mobile desktop "
        "browser extension integration calendar email slack notes summary agenda decision action owner "
        "monday tuesday wednesday thursday friday morning afternoon week month year next last early late "
        "agreed discussed decided asked suggested proposed confirmed postponed moved shipped tested fixed "
        "reviewed approved rejected blocked waiting ready done started finished planned hoping worried "
        "happy concerned clear unclear quickly slowly carefully maybe probably definitely")
                                         .split(QLatin1Char(' '));
    QString out;
    out.reserve(length + 16);
    bool sentenceStart = true;
    while (out.size() < length) {
        seed = seed * 1664525u + 1013904223u;
        QString word = words[qsizetype((seed >> 8) % quint32(words.size()))];
        if (sentenceStart)
            word[0] = word[0].toUpper();
        out += word;
        sentenceStart = (seed >> 4) % 9 == 0;
        out += sentenceStart ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return out;
}

// 10,000 notes, each with 2 KB of notes and a recording with a 2 KB
// transcript, kept open for every benchmark of the program. `varied`: prose
// of its own for every note instead of one sentence repeated.
struct SearchStore {
    explicit SearchStore(bool varied = false)
    {
        bench::offscreenApp();
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(),
            ModelConfiguration::file(dir.path() + QStringLiteral("/search.store")));
        ModelContext& context = container->mainContext();
        const QString body = QString(QStringLiteral("Discussed the roadmap and the launch plan. ")).repeated(48);
        const QString spoken = QString(QStringLiteral("So we agreed to move the budget review to Thursday. ")).repeated(40);
        const QDateTime now = clock.now();
        quint32 seed = 7;
        for (int i = 0; i < 10000; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("Meeting %1").arg(i),
                varied ? searchBenchProse(seed, 2000) : body, std::nullopt, QString(), std::nullopt, std::nullopt,
                std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
            context.insert(note);
            auto recording = std::make_shared<NoteRecording>(600, 0, std::nullopt, clock);
            note->addToRecordings(recording);
            auto transcription = std::make_shared<LocalTranscription>(
                (varied ? searchBenchProse(seed, 2000) : spoken) + QString::number(i), clock);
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

// The settled query over notes of varied prose: fewer texts can be passed
// over unread than in the store of repeated sentences.
static void BM_SettledQueryVariedProse10kNotes(benchmark::State& state)
{
    static SearchStore varied(true);
    GlobalSearchView::Dependencies deps;
    deps.watcher = varied.watcher.get();
    deps.notes = varied.notes.get();
    deps.clock = &varied.clock;
    deps.analytics = varied.analytics.get();
    GlobalSearchView palette(std::move(deps));
    palette.appear();
    const QString queries[] = { QStringLiteral("thursday"), QStringLiteral("launch plan"), QStringLiteral("zebra"),
        QStringLiteral("budget review") };
    palette.setSearchText(QStringLiteral("warm"));
    varied.clock.advance(GlobalSearchView::settleMs);
    size_t i = 0;
    for (auto _ : state) {
        palette.setSearchText(queries[i++ % 4]);
        varied.clock.advance(GlobalSearchView::settleMs);
        benchmark::DoNotOptimize(palette.computedResults().size());
    }
}
BENCHMARK(BM_SettledQueryVariedProse10kNotes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
