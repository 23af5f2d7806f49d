// Importing an hour of audio as a note, without transcription: an MP3 is
// measured and copied; Ogg Opus and an MP4's audio are re-encoded to a
// speech M4A first. Peak resident memory is counted against the start, and
// the CPU time of all the process's threads beside the wall time: it exceeds
// the wall time only where the machine gives the import more than one core.
#include "app/transcription/AudioImportService.h"
#include "bench/ResidentMemory.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/SpeechAudioExporter.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProcessCpuTime.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

constexpr double kHour = 3600;

// One hour of a tone in each kind, made once per process.
QString hourFile(const test::TestHome& home, const QString& kind)
{
    const QString folder = home.path() + QStringLiteral("/sources");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/hour.") + kind;
    if (QFile::exists(path))
        return path;
    if (kind == u"mp3") {
        test::writeMp3(path, 440, kHour);
    } else if (kind == u"ogg") {
        test::writeOggOpus(path, 440, kHour);
    } else {
        const QString ogg = hourFile(home, QStringLiteral("ogg"));
        SpeechAudioExporter::exportFileBlocking(ogg, path);
    }
    return path;
}

void BM_ImportHour(benchmark::State& state, const QString& kind)
{
    static test::TestHome home;
    const QString source = hourFile(home, kind);
    ModelContainer store(CorvaneModelSchema::schema(),
        ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/") + kind + QStringLiteral(".store")));
    NoteRecording::storageBaseURLProvider = [] { return std::optional<QUrl>(QUrl::fromLocalFile(home.documents())); };
    AudioImportService::Services services;
    services.clock = &Clock::system();
    services.cloudFiles = &CloudFileStatus::platform();
    services.documentsDirectory = [] { return std::optional<QString>(home.documents()); };
    services.temporaryFolder = home.path() + QStringLiteral("/tmp");
    AudioImportService service(services);
    double growthMB = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double before = double(bench::statusKilobytes("VmRSS:")) / 1024;
        bench::resetPeakResidentMemory();
        const double cpuBefore = test::processCpuSeconds();
        const AudioImportService::ImportResult result
            = test::runTask(service.importFile(QUrl::fromLocalFile(source), store.mainContext(), false), 600000);
        cpuSeconds += test::processCpuSeconds() - cpuBefore;
        growthMB = std::max(growthMB, double(bench::statusKilobytes("VmHWM:")) / 1024 - before);
        state.PauseTiming();
        QFile::remove(home.documents() + u'/' + result.recording->localFilePath().value_or(QString()));
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_mb"] = growthMB;
    state.counters["process_cpu_s"] = benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
    NoteRecording::storageBaseURLProvider = nullptr;
}
BENCHMARK_CAPTURE(BM_ImportHour, mp3, QStringLiteral("mp3"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_ImportHour, ogg_opus, QStringLiteral("ogg"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImportHour, mp4, QStringLiteral("mp4"))->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
