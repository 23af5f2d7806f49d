// The dictation capture path.
//
// captureBuffer: the file's share of one 4096-frame buffer at 48 kHz
// (spreading the interleaved samples, the level measures, the AAC encode and
// write into the growing M4A file).
//
// recorderBuffer: one 4096-frame buffer through the whole recorder, from the
// stream's handler to the file, on a scripted stream. `allocs_per_buffer`
// counts every malloc-family call of the capture thread after the first
// buffer (FFmpeg's included), `new_per_buffer` only the C++ ones. At 48 kHz
// a recording hands over 11.7 buffers a second, so `core_percent` is the
// share of one core the capture work takes.
//
// startToFirstBuffer: from `startRecording` to the first buffer written into
// the file, on a private PulseAudio server with a pipe microphone (skipped
// with the reason when no server can be started).
#include "app/audio/MicrophoneAudioFile.h"
#include "app/audio/MicrophoneRecorder.h"
#include "bench/CountingAllocator.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/PulseDaemon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using namespace corvane;

constexpr int kFrames = 4096;

// Speech-like: a wandering tone with a noise floor.
std::vector<float> speechLike(int channels)
{
    std::vector<float> interleaved(size_t(kFrames) * size_t(channels));
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 180.0 * double(i) / 48000.0))
            + 0.01f * float((i * 7919) % 101) / 101.0f;
    return interleaved;
}

template <typename Done> bool waitFor(Done done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void run(QCoro::Task<> task)
{
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto running = body();
    waitFor([&] { return done; }, 10000);
}

// A recorder as the application builds it, minus the network behind its
// remote logger.
struct Recorder {
    explicit Recorder(AudioSystem& audio, MicrophoneRecorder::FileFactory files = {})
    {
        UserDefaults::resetForTesting();
        RemoteLogger::Options o;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(), std::nullopt, o);
        MicrophoneRecorder::Dependencies d;
        d.audio = &audio;
        d.remoteLogger = logger.get();
        d.defaults = &defaults;
        d.temporaryFolder = dir.path();
        d.fileFactory = std::move(files);
        recorder = std::make_unique<MicrophoneRecorder>(std::move(d));
    }
    ~Recorder()
    {
        if (recorder->isRecording())
            recorder->stopRecording();
        recorder->waitForBackgroundWorkForTesting();
    }

    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")) };
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<MicrophoneRecorder> recorder;
};

void captureBuffer(benchmark::State& state)
{
    const AudioStreamFormat format { 48000, int(state.range(0)) };
    QTemporaryDir dir;
    MicrophoneAudioFile file(dir.filePath(QStringLiteral("bench.m4a")), format);
    AudioPCMBuffer buffer(format, kFrames);
    const std::vector<float> interleaved = speechLike(format.channelCount);
    float peak = 0;
    for (auto _ : state) {
        buffer.loadInterleaved(interleaved.data(), kFrames);
        peak = std::max(peak, leadingRMS(buffer.channel(0), kFrames));
        peak = std::max(peak, leadingRMS(buffer.channel(0), kFrames));
        file.write(buffer);
    }
    benchmark::DoNotOptimize(peak);
    file.finish();
}

void recorderBuffer(benchmark::State& state)
{
    const AudioStreamFormat format { 48000, int(state.range(0)) };
    test::FakeAudioSystem audio;
    audio.devices = { { 1, QStringLiteral("Microphone"), false, 48000, true } };
    audio.defaultInput = 1;
    audio.scripts = { { format, std::nullopt, true } };
    Recorder r(audio);
    run(r.recorder->startRecording());
    if (!r.recorder->isRecording()) {
        state.SkipWithError("the recorder did not start");
        return;
    }
    test::FakeCaptureStream* stream = audio.lastStream();
    const std::vector<float> interleaved = speechLike(format.channelCount);
    stream->deliver(interleaved); // the first buffer sets up what later ones reuse

    tMallocs = 0;
    tNews = 0;
    long long buffers = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tCounting = true;
        stream->deliver(interleaved);
        tCounting = false;
        ++buffers;
    }
    state.counters["allocs_per_buffer"] = double(tMallocs) / double(buffers);
    state.counters["new_per_buffer"] = double(tNews) / double(buffers);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["core_percent"] = seconds / double(buffers) * format.sampleRate / kFrames * 100.0;
    r.recorder->stopRecording();
}

// The recorder's real file, noting when its first buffer was written.
class FirstWriteClock final : public RecordingFileSink {
public:
    FirstWriteClock(const QString& path, const AudioStreamFormat& input, std::atomic<qint64>& firstWriteNs)
        : m_file(path, input)
        , m_firstWriteNs(firstWriteNs)
    {
    }
    AudioStreamFormat processingFormat() const override { return m_file.processingFormat(); }
    void write(const AudioPCMBuffer& buffer) override
    {
        m_file.write(buffer);
        if (m_firstWriteNs.load() == 0)
            m_firstWriteNs.store(now());
    }
    void finish() override { m_file.finish(); }

    static qint64 now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

private:
    MicrophoneAudioFile m_file;
    std::atomic<qint64>& m_firstWriteNs;
};

void startToFirstBuffer(benchmark::State& state)
{
    test::PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty()) {
        state.SkipWithError(qPrintable(daemon.skipReason()));
        return;
    }
    PulseAudioSystem audio;
    std::atomic<qint64> firstWriteNs { 0 };
    Recorder r(audio, [&](const QString& path, const AudioStreamFormat& input) {
        return std::make_unique<FirstWriteClock>(path, input, firstWriteNs);
    });
    std::vector<double> ms;
    for (auto _ : state) {
        firstWriteNs.store(0);
        const qint64 started = FirstWriteClock::now();
        run(r.recorder->startRecording());
        if (!r.recorder->isRecording() || !waitFor([&] { return firstWriteNs.load() != 0; }, 5000)) {
            state.SkipWithError("no buffer reached the file");
            return;
        }
        const double elapsed = double(firstWriteNs.load() - started) / 1e6;
        state.SetIterationTime(elapsed / 1000.0);
        ms.push_back(elapsed);
        r.recorder->stopRecording();
        // Past the recorder's pause between a stop and the next start.
        waitFor([] { return false; }, 350);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

} // namespace

BENCHMARK(captureBuffer)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(recorderBuffer)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(startToFirstBuffer)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The recorder logs every start; keep those lines off the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("io.velbor.corvane.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
