/*
 * Measures what a new live-transcript preview costs the user interface, from the model alone up to
 * the painted panel. Synthetic previews go into a `RealtimePresentation` through `apply`; the
 * first two benchmarks stop there, while the last two have a panel showing that model. Revisions
 * rise with every call, because the same window can come again and the revision is then all that
 * tells the previews apart. The last benchmark times no single call: it runs the event loop for
 * three seconds and records the widest gap between ticks of a 1 ms timer.
 */
#include "realtime/stream/RealtimeStreamPreview.h"
#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeTranscriptPanel.h"
#include "realtime/ui/RealtimeTranscriptViewport.h"

#include "bench/OffscreenApp.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// The newest 80 words of a meeting of `received` words, three speakers
// taking turns every 12 words, as the stream client sends them.
RealtimeStreamPreview liveBenchPreview(qint64 received, qint64 revision)
{
    QList<RealtimeTranscriptSegment> segments;
    // A meeting shorter than 80 words starts at word 0 instead of a negative index. With 200
    // received, the window is words 120 to 199.
    const qint64 first = std::max<qint64>(0, received - 80);
    static const QStringList words = { QStringLiteral(" we"), QStringLiteral(" should"), QStringLiteral(" ship"),
        QStringLiteral(" the"), QStringLiteral(" sharing"), QStringLiteral(" sheet"), QStringLiteral(" before"),
        QStringLiteral(" Friday,"), QStringLiteral(" then"), QStringLiteral(" review"), QStringLiteral(" contrast"),
        QStringLiteral(" fixes.") };
    QString text;
    for (qint64 i = first; i < received; ++i) {
        const QString& word = words.at(int(i % words.size()));
        // Everything derives from the word's number in the meeting, not its place in the window,
        // so a word stays the same as the window slides. Word 120 is " we", from 45,600 to 45,900,
        // speaker (120 / 12) % 3 = 1.
        segments.append({ word, i * 380, i * 380 + 300, (i / 12) % 3 });
        text += word;
    }
    return RealtimeStreamPreview(
        RealtimeStreamPhase::streaming, text.right(2000), segments, received, first, std::nullopt, revision);
}

RealtimeStyle liveBenchStyle(bool reduceMotion)
{
    RealtimeStyle style = RealtimeStyle::fromPalette();
    style.reduceMotion = reduceMotion;
    return style;
}

} // namespace

// One preview of 80 words, the window sliding by a word: goal 100 µs.
static void BM_ApplyPreviewOf80Words(benchmark::State& state)
{
    bench::offscreenApp();
    RealtimePresentation model;
    model.begin(QUuid::createUuid());
    // The previews are made ahead so that building their strings and lists is not timed.
    std::vector<RealtimeStreamPreview> previews;
    for (qint64 i = 0; i < 64; ++i)
        previews.push_back(liveBenchPreview(200 + i, 0));
    qint64 revision = 0;
    for (auto _ : state) {
        // The index uses the revision before it is raised: the first pass sends preview 0 as
        // revision 1, and the 65th sends it again as revision 65. At that wrap the window jumps
        // back from 263 words to 200.
        RealtimeStreamPreview& preview = previews[size_t(revision % 64)];
        preview.revision = ++revision;
        model.apply(preview, std::nullopt);
        benchmark::DoNotOptimize(model.turns().size());
    }
}
BENCHMARK(BM_ApplyPreviewOf80Words)->Unit(benchmark::kMicrosecond);

// The same window again under a new revision: only the revision notifies.
static void BM_ApplyUnchangedWindow(benchmark::State& state)
{
    bench::offscreenApp();
    RealtimePresentation model;
    model.begin(QUuid::createUuid());
    RealtimeStreamPreview preview = liveBenchPreview(200, 1);
    model.apply(preview, std::nullopt);
    int turnSignals = 0;
    // Connected after the first `apply`, whose turns are new, so the counter holds only signals
    // raised by repeats of the same window.
    QObject::connect(&model, &RealtimePresentation::turnsChanged, [&] { ++turnSignals; });
    for (auto _ : state) {
        ++preview.revision;
        model.apply(preview, std::nullopt);
    }
    state.counters["turn_signals"] = double(turnSignals);
}
BENCHMARK(BM_ApplyUnchangedWindow)->Unit(benchmark::kMicrosecond);

// A new revision reaching the visible card: the model, the list's text, the
// scroll to the newest words and the repaint. Goal 4 ms.
static void BM_ViewportUpdateForNewRevision(benchmark::State& state)
{
    bench::offscreenApp();
    RealtimePresentation model;
    model.begin(QUuid::createUuid());
    RealtimeTranscriptPanel panel(model, false, true, liveBenchStyle(true));
    panel.resize(640, 320);
    panel.show();
    // Lets the panel's first showing happen before the timing starts.
    QCoreApplication::processEvents();
    qint64 received = 200;
    qint64 revision = 0;
    for (auto _ : state) {
        // The preview is built inside the loop here, so its making is part of the measured time.
        model.apply(liveBenchPreview(++received, ++revision), std::nullopt);
        // `repaint` paints before it returns; `update` would only schedule the painting and leave
        // it out of the measurement.
        panel.repaint();
        benchmark::DoNotOptimize(panel.viewport()->textView()->document()->blockCount());
    }
}
BENCHMARK(BM_ViewportUpdateForNewRevision)->Unit(benchmark::kMillisecond);

// Four revisions a second for three seconds, the scroll animated: the longest
// the main thread went without serving its event loop. Goal under 16 ms.
static void BM_LongestStallAtFourRevisionsASecond(benchmark::State& state)
{
    bench::offscreenApp();
    double longest = 0;
    for (auto _ : state) {
        RealtimePresentation model;
        model.begin(QUuid::createUuid());
        RealtimeTranscriptPanel panel(model, false, true, liveBenchStyle(false));
        panel.resize(640, 320);
        panel.show();
        QCoreApplication::processEvents();
        qint64 received = 200;
        qint64 revision = 0;
        QTimer feeder;
        feeder.setInterval(250);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            // Three words every 250 ms make twelve a second, the first at 250 ms.
            received += 3;
            model.apply(liveBenchPreview(received, ++revision), std::nullopt);
        });
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QElapsedTimer sinceTick;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // The value is the whole gap between two ticks, so even an idle loop shows about 1 ms.
            // Work that holds the thread for 12 ms delays the next tick and appears as at least
            // that much.
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        feeder.start();
        ticker.start();
        sinceTick.start();
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.counters["revisions"] = double(revision);
    }
    state.counters["longest_stall_ms"] = longest;
}
// An iteration lasts three seconds by design, so its reported time says little; the result is the
// `longest_stall_ms` counter.
BENCHMARK(BM_LongestStallAtFourRevisionsASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return corvane::bench::runBenchmarks(argc, argv); }
