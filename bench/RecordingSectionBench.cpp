// The note's recording strip: the trim sheet's waveform of an hour-long M4A
// (decoded off the main thread, then from its cache), an hour-long import up
// to the start of its transcription, and one chip's repaint.
#include "app/recording/WaveformRenderer.h"
#include "app/ui/note/NoteRecordingSection.h"
#include "app/ui/note/RecordingChip.h"
#include "app/ui/note/RecordingChipView.h"
#include "bench/OffscreenApp.h"
#include "core/media/AacFileWriter.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace corvane;

constexpr double kHour = 3600;

test::TestHome& home()
{
    static test::TestHome instance;
    return instance;
}

// An hour of speech-band noise and tone as a 44.1 kHz mono M4A, made once.
const QString& hourM4a()
{
    // The initializer runs once, and callers ask for the path before their loops, so encoding is
    // not timed. It calls home() itself, which makes the home older than this string and the last
    // of the two to be destroyed.
    static const QString path = [] {
        const QString file = home().path() + QStringLiteral("/hour.m4a");
        AacFileWriter::Settings settings;
        settings.sampleRate = 44100;
        settings.bitRate = 64000;
        settings.fastCoder = true;
        AacFileWriter writer(file, settings);
        // One second of samples, refilled and written 3600 times, so the whole hour is never held
        // in memory.
        std::vector<float> block(44100);
        for (qint64 second = 0; second < qint64(kHour); ++second) {
            // The pitch climbs 1 Hz each second from 200 to 499 and then starts over: second 299
            // gives 499 Hz, second 300 gives 200 Hz. Whole-number pitches fit whole cycles into a
            // block, so blocks join without a jump.
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = float(0.3 * std::sin(2 * M_PI * (200 + second % 300) * double(i) / 44100.0));
            const float* planes[] = { block.data() };
            writer.write(planes, int(block.size()));
        }
        // Must come before the path is handed out, since an M4A cannot be read until its index is
        // written.
        writer.finish();
        return file;
    }();
    return path;
}

void BM_WaveformHourDecoded(benchmark::State& state)
{
    const QString path = hourM4a();
    for (auto _ : state) {
        // Takes the same arguments as the cached benchmark's loads, so the two results can be
        // compared.
        const WaveformData data = WaveformRenderer::render(path, 600);
        benchmark::DoNotOptimize(data.buckets.data());
    }
}
BENCHMARK(BM_WaveformHourDecoded)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WaveformHourCached(benchmark::State& state)
{
    const QString path = hourM4a();
    test::runTask(WaveformRenderer::load(path, 600), 600000); // fills the cache
    for (auto _ : state) {
        const WaveformData data = test::runTask(WaveformRenderer::load(path, 600));
        benchmark::DoNotOptimize(data.buckets.data());
    }
    // Drops the entry again, so each call of this function begins by filling the cache itself.
    WaveformRenderer::invalidateCache(path);
}
BENCHMARK(BM_WaveformHourCached)->Unit(benchmark::kMillisecond);

// From the drop to the call that starts the transcription.
void BM_ImportHourToTranscriptionStart(benchmark::State& state)
{
    const QString source = hourM4a();
    QDir().mkpath(home().documents());
    ModelContainer store(CorvaneModelSchema::schema(),
        ModelConfiguration::file(home().dataHome() + QStringLiteral("/store/bench.store")));
    auto note = std::make_shared<Note>(QStringLiteral("Bench"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
    store.mainContext().insert(note);
    store.mainContext().save();
    NoteRecordingSectionServices services;
    // Does nothing, so the measured time stops where transcription would begin.
    services.transcribe = [](const std::shared_ptr<NoteRecording>&, ModelContext&) {};
    services.defaultLanguage = [] { return QStringLiteral("auto"); };
    services.documentsDirectory = [] { return std::optional<QString>(home().documents()); };
    // Ends the process on a reported error, so a failed import cannot pass for a fast one.
    services.showError = [](const APIError& error) { qFatal("import failed: %s", qPrintable(error.message())); };
    NoteRecordingSection section(note, store.mainContext(), services);
    for (auto _ : state) {
        const auto recording = test::runTask(section.importAudioFile(source), 600000);
        // Deleting the imported copy is kept out of the timing, and it stops five hour-long files
        // from piling up.
        state.PauseTiming();
        QFile::remove(recording->fileURL()->toLocalFile());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportHourToTranscriptionStart)->Unit(benchmark::kMillisecond)->Iterations(5);

// One repaint of a chip after a level update (the player's ten reports a
// second each redraw the chip whose play symbol may change).
void BM_ChipRepaint(benchmark::State& state)
{
    bench::offscreenApp();
    ModelContainer store(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
    auto recording = std::make_shared<NoteRecording>(754, 0, std::nullopt);
    auto transcription = std::make_shared<LocalTranscription>(QStringLiteral("text"));
    // Set before the view model is built, so the chip is drawn as a trimmed recording still being
    // transcribed.
    transcription->setStatus(TranscriptionStatus::transcribing);
    recording->setTranscription(transcription);
    recording->setIsLocallyTrimmed(true);
    store.mainContext().insert(recording);
    RecordingChipServices services;
    services.screenshotMode = false;
    RecordingChipView model(
        recording, store.mainContext(), nullptr, nullptr, [] {}, services);
    RecordingChip chip(model);
    // No window or layout gives the chip a size here, so it takes its own hint; the image below is
    // measured from the result.
    chip.resize(chip.sizeHint());
    // Twice the size at a pixel ratio of 2 paints as on a high-density screen: a chip of 100 by 24
    // fills 200 by 48 pixels.
    QImage target(chip.size() * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    for (auto _ : state) {
        model.refresh();
        // Clears the last frame, as translucent edges would otherwise build up from pass to pass.
        // The clearing is part of the measured time.
        target.fill(Qt::transparent);
        chip.render(&target);
    }
}
BENCHMARK(BM_ChipRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Widgets need the application object to exist first, so it is made before any benchmark runs.
    corvane::bench::offscreenApp();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
