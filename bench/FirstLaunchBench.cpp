// The welcome-note decision of a first launch whose first pull brought a
// library of 10,000 or 50,000 notes (the argument): its time, the peak it
// adds to the resident set, what it leaves resident (heap, and the store's
// pages mapped by the main context) once it has answered.
#include "app/entry/FirstLaunchService.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"

#include "bench/LibraryStore.h"
#include "bench/OffscreenApp.h"
#include "bench/ResidentMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

static void BM_WelcomeCheckAfterFirstPull(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/library.store");
    bench::seedLibrary(path, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // A new home's defaults, and the store as a launch opens it.
        UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
        defaults.remove(FirstLaunchService::hasLaunchedKey);
        FirstLaunchService service(defaults);
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        ModelContext& context = container.mainContext();
        bench::resetPeakResidentMemory();
        const qint64 before = bench::statusKilobytes("VmRSS:");
        const bench::ResidentGrowth growth;
        state.ResumeTiming();

        const std::shared_ptr<Note> welcome = service.createWelcomeNoteIfNeeded(context);

        state.PauseTiming();
        if (welcome || !defaults.boolValue(FirstLaunchService::hasLaunchedKey).value_or(false))
            state.SkipWithError("the library's notes were not seen");
        state.counters["peak_growth_MB"] = double(bench::statusKilobytes("VmHWM:") - before) / 1024.0;
        growth.report(state);
        state.counters["store_mapped_MB"] = double(bench::mappedKilobytes(path.toStdString())) / 1024.0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WelcomeCheckAfterFirstPull)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
