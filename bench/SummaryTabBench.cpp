// The Summary tab on the real summary page, offscreen, with another summary
// page already open (a warm profile): from the tab shown to a stored 20 KB
// summary drawn in the page; one streamed chunk from its event to its
// appendChunk having run in the page; and a switch to a style whose plain
// result is cached, until the tab has drawn it.
#include "app/ai/SummaryBridge.h"
#include "app/ai/SummaryStyleCatalog.h"
#include "app/ai/SummaryWebView.h"
#include "app/server/AIService.h"
#include "app/settings/SettingsAnalytics.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/ui/note/SummaryTabView.h"
#include "bench/EventLoop.h"
#include "bench/OffscreenApp.h"
#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvane;

namespace {

// Satisfies the reference that TranscriptionSettings takes, and drops every report.
class NoSettingsAnalytics final : public SettingsAnalytics {
public:
    void transcriptionProviderChanged(const QString&, const QString&) override { }
    void dictationProviderChanged(const QString&, const QString&) override { }
    void speechLanguageChanged(const QString&, const QString&) override { }
    void identify(const QString&, const QString&) override { }
};

// Everything a tab needs, going nowhere on the network.
struct TabBenchWorld {
    // Member order matters: settings is built from defaults and settingsAnalytics, and defaults
    // from the home's path, so each must come after what it uses. Destruction runs backwards, so
    // the catalog goes before the AI service, that before the core service, and the tokens last of
    // the four.
    test::TestHome home;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    NoSettingsAnalytics settingsAnalytics;
    TranscriptionSettings settings { defaults, TranscriptionLanguageCatalog::shared(), settingsAnalytics };
    std::unique_ptr<AuthClient> tokens;
    std::unique_ptr<CoreAIService> core;
    std::unique_ptr<AIService> ai;
    std::unique_ptr<SummaryStyleCatalog> catalog;
    AnalyticsService analytics { false, {} };

    // Builds the chain from the bottom up, each object receiving the one before it: tokens, core,
    // ai, catalog. The base URLs name the local machine only.
    TabBenchWorld()
    {
        AuthClient::Options authOptions;
        authOptions.baseURL = [] { return QStringLiteral("http://127.0.0.1:9"); };
        tokens = std::make_unique<AuthClient>(authOptions);
        CoreAIService::Options options;
        options.tokenHolder = tokens.get();
        core = std::make_unique<CoreAIService>(options);
        core->baseURLProvider = [] { return QStringLiteral("http://127.0.0.1:9"); };
        core->accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        ai = std::make_unique<AIService>(*core);
        catalog = std::make_unique<SummaryStyleCatalog>(SummaryStyleCatalogServices { ai.get(), nullptr });
    }

    // Hands out plain pointers into this world, so the world must outlive every tab made from
    // them. The benchmarks ensure this by declaring the world before the tab.
    SummaryTabServices services()
    {
        SummaryTabServices s;
        s.generation.ai = ai.get();
        s.generation.analytics = &analytics;
        s.generation.syncForAI
            = [](std::shared_ptr<Note>, ModelContext&, double, double) -> QCoro::Task<bool> { co_return false; };
        s.catalog = catalog.get();
        s.summaryLanguage = &settings.summaryLanguage;
        s.analytics = &analytics;
        return s;
    }

    // Not synced: the tab asks the server nothing.
    static std::shared_ptr<Note> note(std::optional<QString> summary)
    {
        auto n = std::make_shared<Note>(QStringLiteral("Bench"), QStringLiteral("Body"), std::nullopt, QString(),
            std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, Clock::system());
        n->setSummary(summary);
        return n;
    }
};

// The size is tested before each section is added, so the text ends slightly over 20 x 1024 =
// 20,480 characters. A section has 84 characters with a one-digit number, 86 with two and 88 with
// three, so the loop stops after 236 sections at 20,548.
QString summaryOf20KB()
{
    QString text;
    for (int i = 0; text.size() < 20 * 1024; ++i)
        text += QStringLiteral(
            "## Topic %1\n\nWe agreed to **ship** item %1 on *Friday*.\n\n- [ ] tell Ana\n- Owner: Tom\n\n")
                    .arg(i);
    return text;
}

// Asks the page how many characters of text, not markup, its summary element holds. The answer
// comes through a callback on the event loop, so this spins until it is there. No usable number,
// as when the element doesn't exist yet, counts as 0, which the caller reads as not drawn.
qint64 pageLength(SummaryBridge& bridge)
{
    std::optional<qint64> out;
    bridge.webView()->page()->runJavaScript(QStringLiteral("document.getElementById('summary').textContent.length"),
        [&out](const QVariant& v) { out = v.toLongLong(); });
    bench::spinUntil([&] { return out.has_value(); });
    return out.value_or(0);
}

std::unique_ptr<SummaryTabView> shownTab(TabBenchWorld& world, std::shared_ptr<Note> note)
{
    auto tab = std::make_unique<SummaryTabView>(std::move(note), nullptr, world.services());
    tab->resize(720, 640);
    tab->show();
    return tab;
}

void BM_StoredSummaryDrawn(benchmark::State& state)
{
    TabBenchWorld world;
    // Held in scope for the whole benchmark: it is the page already open while the measured tabs
    // are created.
    auto warm = shownTab(world, TabBenchWorld::note(QStringLiteral("Warm")));
    bench::spinUntil([&] { return warm->model().bridge().isReady(); });
    const QString summary = summaryOf20KB();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto tab = shownTab(world, TabBenchWorld::note(summary));
        // The page is queried only once the bridge is ready, as && stops at the first false.
        // pageLength spins the event loop itself, so the loop is nested inside this wait.
        if (!bench::spinUntil([&] { return tab->model().bridge().isReady() && pageLength(tab->model().bridge()) > 0; }))
            state.SkipWithError("the summary was never drawn");
        // Manual time is given in seconds: 250,000,000 ns becomes 0.25. It is taken before the tab
        // is destroyed at the end of the iteration, so teardown isn't counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_StoredSummaryDrawn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ChunkToPage(benchmark::State& state)
{
    TabBenchWorld world;
    auto tab = shownTab(world, TabBenchWorld::note(QStringLiteral("Before")));
    SummaryBridge& bridge = tab->model().bridge();
    bench::spinUntil([&] { return bridge.isReady(); });
    // No generation is run. The flag and a catch-up event are set by hand, so that the first
    // measured chunk already continues a text in progress.
    tab->model().generation().setIsGenerating(true);
    tab->model().generation().yield(SummaryStreamEvent::catchup(QStringLiteral("Start")));
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The number makes each piece different. The pieces add up over the 50 iterations, so
        // later chunks arrive on a longer text than early ones.
        tab->model().generation().yield(
            SummaryStreamEvent::chunk(QStringLiteral(" piece %1 of the **summary**").arg(i++)));
        const qsizetype before = bridge.pendingCalls().size();
        // Evaluations answer in order: once this one is back, the chunk has run.
        bool done = false;
        bench::spinUntil([&] { return bridge.pendingCalls().size() == before; });
        QCoreApplication::processEvents();
        bridge.webView()->page()->runJavaScript(QStringLiteral("1"), [&done](const QVariant&) { done = true; });
        bench::spinUntil([&] { return done; });
        // The time includes the round trip of the small script that confirms the chunk, not just
        // the chunk's own call.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ChunkToPage)->Unit(benchmark::kMillisecond)->Iterations(50)->UseManualTime();

void BM_StyleSwitchToCachedPlain(benchmark::State& state)
{
    TabBenchWorld world;
    auto note = TabBenchWorld::note(std::nullopt);
    QString plain;
    for (int i = 0; i < 200; ++i)
        plain += QStringLiteral("Line %1 of a cached plain result.\n").arg(i);
    // Results are stored under the note's id, so the tab below must be given this same note;
    // another one would have a different id and find nothing cached.
    world.catalog->setPlainResult(note->id(), QStringLiteral("note-tldr"), plain);
    // The extra "More." makes the two results differ, so a switch changes what is shown.
    world.catalog->setPlainResult(note->id(), QStringLiteral("note-followup"), plain + QStringLiteral("More."));
    auto tab = shownTab(world, note);
    bool tldr = false;
    for (auto _ : state) {
        // The first iteration picks note-tldr, the second note-followup, and so on, so from the
        // second one on the style selected always differs from the current one.
        tldr = !tldr;
        tab->model().selectStyle(tldr ? QStringLiteral("note-tldr") : QStringLiteral("note-followup"));
        // repaint() draws before it returns, whereas update() would only schedule a paint for
        // later, outside the iteration.
        tab->repaint();
    }
}
BENCHMARK(BM_StyleSwitchToCachedPlain)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv)
{
    // Web engine preparation comes before the application object is made, since Qt WebEngine has
    // settings that must be in place by then. Warnings are silenced here along with info and
    // debug.
    bench::prepareWebEngine();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false\n*.warning=false"));
    bench::offscreenApp();
    return bench::runBenchmarks(argc, argv);
}
