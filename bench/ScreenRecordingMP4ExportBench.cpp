// MP4 export: the uncut copy of a 300 MB recording, and a 60 s 1920 x 1080
// recording at 30 fps with two cuts keeping 40 s: on key frames, between
// them (a second re-encoded per cut), and between them in a recording whose
// headers our encoder cannot match (the kept video re-encoded whole).
#include "app/screen-recording/ScreenRecordingMP4Export.h"

#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A short recording padded to 300 MB with a free box, which players skip.
const QString& bigRecording()
{
    static QString path;
    if (path.isEmpty()) {
        path = folder().filePath(QStringLiteral("big.mp4"));
        test::ColourVideoSpec spec {.width = 1280, .height = 720, .fps = 30, .frames = 90};
        test::writeColourVideo(path, spec);
        QFile file(path);
        file.open(QIODevice::Append);
        constexpr quint32 size = 300u << 20;
        const char header[8] = {char(size >> 24), char(size >> 16 & 0xff), char(size >> 8 & 0xff), char(size & 0xff),
            'f', 'r', 'e', 'e'};
        file.write(header, 8);
        const QByteArray chunk(1 << 20, '\0');
        for (quint32 written = 8; written < size;) {
            const quint32 n = std::min<quint32>(quint32(chunk.size()), size - written);
            file.write(chunk.constData(), n);
            written += n;
        }
    }
    return path;
}

const QString& longRecording(bool recorderEncoder = false)
{
    static QString paths[2];
    QString& path = paths[recorderEncoder];
    if (path.isEmpty()) {
        path = folder().filePath(recorderEncoder ? QStringLiteral("recorded.mp4") : QStringLiteral("long.mp4"));
        test::ColourVideoSpec spec {.width = 1920, .height = 1080, .fps = 30, .frames = 60 * 30};
        spec.keyFrameInterval = 60;
        spec.recorderEncoder = recorderEncoder;
        test::writeColourVideo(path, spec);
    }
    return path;
}

void runExport(benchmark::State& state, const QString& source, const ScreenRecordingEditPlan& plan)
{
    const QString destination = folder().filePath(QStringLiteral("out.mp4"));
    for (auto _ : state) {
        QFile::remove(destination);
        exportScreenRecordingMP4Now(QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), plan, {});
    }
    QFile::remove(destination);
}

void BM_UncutCopyOf300MB(benchmark::State& state)
{
    const QString& source = bigRecording();
    const double duration = 3.0;
    runExport(state, source, {duration, 0, duration, {}});
}
BENCHMARK(BM_UncutCopyOf300MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TwoCutsOfA60sRecording(benchmark::State& state)
{
    const QString& source = longRecording();
    runExport(state, source, {60, 0, 60, {{10, 20}, {40, 50}}});
}
BENCHMARK(BM_TwoCutsOfA60sRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Stretches resume at 21 s and 51 s, a second before the next key frame.
void BM_TwoCutsBetweenKeyFrames(benchmark::State& state)
{
    runExport(state, longRecording(true), {60, 0, 60, {{11, 21}, {41, 51}}});
}
BENCHMARK(BM_TwoCutsBetweenKeyFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TwoCutsReencodedWhole(benchmark::State& state)
{
    runExport(state, longRecording(), {60, 0, 60, {{11, 21}, {41, 51}}});
}
BENCHMARK(BM_TwoCutsReencodedWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
