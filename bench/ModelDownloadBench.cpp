// A 200 MB model file fetched from 127.0.0.1 with its SHA-256 checked, and
// the derivation of the model states from disk.
#include "app/settings/SettingsModel.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "bench/ResidentMemory.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using corvane::test::FakeHttpServer;

using corvane::bench::resetPeakResidentMemory;
using corvane::bench::statusKilobytes;

// Two local servers stand in for the model hub: `hub` lists the repository and `host` serves the
// file. The listing carries the real size and digest of the body, so the downloader has matching
// values to check against.
void BM_DownloadTwoHundredMegabytes(benchmark::State& state)
{
    using namespace corvane;
    constexpr int kChunks = 200;
    const QByteArray chunk(1000 * 1000, 'm');
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Feeding the same megabyte 200 times gives the digest of the whole 200,000,000-byte body
    // without ever holding it in memory.
    for (int i = 0; i < kChunks; ++i)
        hash.addData(chunk);
    const qint64 size = qint64(chunk.size()) * kChunks;

    test::TestHome home;
    FakeHttpServer hub;
    FakeHttpServer host;
    const SpeechModelRepositoryInfo& repo = SpeechModelCatalog::info(SpeechModelRepository::vad);
    const QJsonArray listing { QJsonObject { { "path", "model.bin" }, { "type", "file" }, { "size", double(size) },
        { "lfs", QJsonObject { { "oid", QString::fromLatin1(hash.result().toHex()) } } } } };
    hub.on("GET", ("/api/models/" + repo.hubPath + "/tree/main").toStdString(), [&](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json(200, QJsonDocument(listing).toJson());
    });
    host.on("GET", ("/" + repo.hubPath + "/resolve/main/model.bin").toStdString(), [&](const FakeHttpServer::Request&) {
        FakeHttpServer::Response response;
        response.contentType = "application/octet-stream";
        // The same shared megabyte 200 times: the server itself holds 1 MB.
        response.chunks.assign(kChunks, chunk);
        return response;
    });
    ModelHubDownloader downloader;
    downloader.setHubHost(hub.baseUrl());
    // The host is set on the registry, outside this function's own objects, so it is put back at
    // the end, before the local servers are destroyed.
    SpeechModelRegistry::setModelHost(host.baseUrl());

    double seconds = 0;
    qint64 growthKb = 0;
    for (auto _ : state) {
        // An empty folder for each iteration, so no file from the previous one is there to be
        // reused.
        QTemporaryDir destination;
        const qint64 before = statusKilobytes("VmRSS:");
        // The peak is reset after the starting size is read, so `VmHWM` below covers this download
        // and not an earlier, larger peak.
        resetPeakResidentMemory();
        QElapsedTimer timer;
        timer.start();
        test::runTask(downloader.download(SpeechModelRepository::vad, destination.path(), {}), 120000);
        seconds = timer.nsecsElapsed() / 1e9;
        // Peak minus starting size, in kilobytes: from 80,000 to 112,000 is 32,000, reported below
        // as 31.25 MB.
        growthKb = statusKilobytes("VmHWM:") - before;
        state.SetIterationTime(seconds);
    }
    // Both counters describe the last iteration, not an average. The rate uses decimal megabytes:
    // 200 MB in 0.5 s gives 400.
    state.counters["MB_per_s"] = double(size) / 1e6 / seconds;
    state.counters["rss_growth_MB"] = double(growthKb) / 1024.0;
    SpeechModelRegistry::setModelHost(SpeechModelRegistry::builtInModelHost());
}
BENCHMARK(BM_DownloadTwoHundredMegabytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RefreshModelStates(benchmark::State& state)
{
    using namespace corvane;
    test::TestHome home;
    // Set before the service is built and cleared after the loop, because the override belongs to
    // the catalog and would outlast this benchmark.
    SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
    OnDeviceSpeechService service(OnDeviceSpeechService::Services { SettingsModel::shared().transcription(),
        UserDefaults::standard(), AnalyticsService::shared(), ModelHubDownloader::shared(), Clock::system(), {}, {} });
    for (auto _ : state)
        service.refreshModelStates();
    // Records whether the refresh ended with a ready model, since the time of a run that found one
    // is not comparable with a run that did not.
    state.counters["asr_ready"] = service.asrModelState().isReady() ? 1 : 0;
    SpeechModelCatalog::setInstalledModelFolderForTesting({});
}
BENCHMARK(BM_RefreshModelStates)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Built first because the servers and the downloader need an application object for their
    // events.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
