// The live-transcription stream: folding a server message of 200 words into
// the transcript, the preview of a transcript of 100,000 words, an hour of
// audio sent as fast as the client takes it to a server on 127.0.0.1 (with
// the CPU time of the client's thread), and the time from `append` until the
// server has the chunk.
#include "bench/EventLoop.h"
#include "realtime/stream/RealtimeStreamClient.h"
#include "realtime/stream/RealtimeTranscriptAccumulator.h"
#include "realtime/stream/URLSessionRealtimeStreamTransport.h"
#include "tests/support/FakeLiveTranscriptionServer.h"
#include "tests/support/ProcessCpuTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <ctime>

namespace {

using namespace corvane;

// Only the two queue limits differ between the benchmarks. In the hour-long run they are 4,194,304
// bytes and 1,024 chunks, so 1,000 waiting chunks of 3,200 bytes, 3,200,000 in all, stay under
// both.
RealtimeStreamConfiguration liveBenchConfiguration(qint64 bytes, qint64 chunks)
{
    return { RealtimeStreamPlatform::linuxDesktop, true, bytes, chunks, 10000, 10000, 60000 };
}

RealtimeTranscriptAccumulator liveBenchAccumulator()
{
    RealtimeSessionInfo session;
    session.session_id = QStringLiteral("bench");
    session.delay_ms = 960;
    session.audio = { QStringLiteral("pcm_s16le"), 16000, 1, false };
    session.diarization = RealtimeSessionInfo::Diarization { 4 };
    RealtimeTranscriptAccumulator accumulator;
    accumulator.accept(session, liveBenchConfiguration(64000, 128));
    return accumulator;
}

// Text and word list are built in step, but the comma goes into the text alone. With `firstStart`
// 0, word 10 adds " word10," to the text and an entry "word10" from 100 to 108 with speaker 10 % 4
// = 2.
RealtimeTranscriptEvent liveBenchMessage(int words, qint64 firstStart)
{
    RealtimeTranscriptEvent event;
    for (int i = 0; i < words; ++i) {
        const QString word = QStringLiteral("word%1").arg(i % 97);
        event.text += QLatin1Char(' ') + word + (i % 11 == 10 ? QStringLiteral(",") : QString());
        event.words.append({ word, firstStart + i * 10, firstStart + i * 10 + 8, i % 4 });
    }
    return event;
}

void BM_AccumulatorAppend200Words(benchmark::State& state)
{
    const RealtimeTranscriptAccumulator empty = liveBenchAccumulator();
    const RealtimeTranscriptEvent message = liveBenchMessage(200, 0);
    for (auto _ : state) {
        // Each iteration appends to a fresh copy, or the transcript would grow from one to the
        // next. The copy is part of the measured time.
        RealtimeTranscriptAccumulator accumulator = empty;
        // 80,000 samples at 16,000 Hz are five seconds, so the last word, ending at 1,998 ms, lies
        // within the audio counted as sent.
        accumulator.append(message, 16000 * 5);
        benchmark::DoNotOptimize(accumulator.segments().size());
    }
}
BENCHMARK(BM_AccumulatorAppend200Words)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PreviewTextOf100000Words(benchmark::State& state)
{
    RealtimeTranscriptAccumulator accumulator = liveBenchAccumulator();
    // The transcript is built before the timing starts. 200 words spaced 10 ms apart fill 2,000
    // ms, which is 32,000 samples, so message i starts where message i - 1 ended and times and
    // sample count advance together.
    for (int i = 0; i < 500; ++i)
        accumulator.append(liveBenchMessage(200, qint64(i) * 2000), qint64(i + 1) * 32000);
    for (auto _ : state)
        benchmark::DoNotOptimize(accumulator.previewText());
    state.counters["words"] = double(accumulator.segments().size());
}
BENCHMARK(BM_PreviewTextOf100000Words)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

double liveBenchThreadCpuSeconds()
{
    // This clock counts the calling thread alone, and not the time it is blocked. Two readings can
    // be subtracted only when both come from the same thread.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs a task to its end from plain code by turning the event loop until the wrapper has stored a
// result, for at most 120,000 ms. A void task has no value to store, so a bool marks its end.
template <typename T> T liveBenchAwait(QCoro::Task<T> task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    // The task and the pointer are passed as parameters because those live in the coroutine's own
    // frame, while captures would live in the lambda object.
    auto wrapper = [](QCoro::Task<T> inner, decltype(result)* out) -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(inner);
            *out = true;
        } else {
            *out = co_await std::move(inner);
        }
    };
    [[maybe_unused]] QCoro::Task<> running = wrapper(std::move(task), &result);
    bench::spinUntil([&] { return result.has_value(); }, 120000);
    if constexpr (!std::is_void_v<T>)
        return *result;
}

// 36,000 chunks of 100 ms: the whole hour a stream may carry. The caller
// keeps at most 1,000 chunks ahead of what the server has, inside the
// client's largest queue.
void BM_OneHourFlatOut(benchmark::State& state)
{
    for (auto _ : state) {
        test::FakeLiveTranscriptionServer server;
        server.script.keepAudio = false;
        server.script.words = { QStringLiteral("done") };
        qint64 received = 0;
        // Counts binary frames only, so text frames do not pass for audio. The sending loop reads
        // `received` to see how far ahead it is.
        server.script.observe = [&received](test::FakeLiveTranscriptionServer::Connection&,
                                    const test::FakeLiveTranscriptionServer::Frame& f) {
            if (f.binary)
                ++received;
        };
        RealtimeStreamClient client({}, liveBenchConfiguration(4194304, 1024),
            std::make_shared<URLSessionRealtimeStreamTransport>(), nullptr, nullptr);
        // Both clocks are read after the server and client are constructed but before `start`, so
        // connecting is counted and construction is not.
        const double processBefore = test::processCpuSeconds();
        const double mainBefore = liveBenchThreadCpuSeconds();
        liveBenchAwait(client.start(server.baseURL(), QStringLiteral("bench"), true));
        // 3,200 bytes are 1,600 two-byte samples, 100 ms at 16,000 Hz. 36,000 such chunks give the
        // 57,600,000 frames the completion must report.
        const QByteArray chunk(3200, '\x11');
        for (qint64 i = 0; i < 36000; ++i) {
            // The gap between the two limits makes the loop wait once per burst and not before
            // every chunk. At i = 1000 with nothing received, it resumes when the server has 501
            // chunks. The fake server runs on this thread, so it needs these turns of the event
            // loop.
            if (i - received >= 1000)
                bench::spinUntil([&] { return i - received < 500; });
            if (!liveBenchAwait(client.append(chunk, i))) {
                state.SkipWithError("append refused");
                return;
            }
        }
        const RealtimeStreamCompletion completion = liveBenchAwait(client.finish());
        const double process = test::processCpuSeconds() - processBefore;
        const double main = liveBenchThreadCpuSeconds() - mainBefore;
        if (completion.kind != RealtimeStreamCompletion::Kind::completed || completion.sentFrames != 57600000) {
            state.SkipWithError("stream did not complete");
            return;
        }
        // The main thread ran the caller and the fake server; the rest is
        // the client's thread.
        state.counters["client_cpu_s"] = process - main;
        state.counters["process_cpu_s"] = process;
    }
}
// Much of the work is on the client's thread, so wall-clock time is reported; CPU time is in the
// counters. One iteration is already the whole hour.
BENCHMARK(BM_OneHourFlatOut)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_AppendToWire(benchmark::State& state)
{
    test::FakeLiveTranscriptionServer server;
    QElapsedTimer clock;
    clock.start();
    qint64 arrivedAt = -1;
    server.script.observe
        = [&](test::FakeLiveTranscriptionServer::Connection&, const test::FakeLiveTranscriptionServer::Frame& f) {
              // A frame carries no mark of which append it came from. The stamp belongs to the
              // current chunk because the loop sends the next one only after this one has arrived.
              if (f.binary)
                  arrivedAt = clock.nsecsElapsed();
          };
    server.script.keepAudio = false;
    RealtimeStreamClient client({}, liveBenchConfiguration(64000, 128),
        std::make_shared<URLSessionRealtimeStreamTransport>(), nullptr, nullptr);
    liveBenchAwait(client.start(server.baseURL(), QStringLiteral("bench"), true));
    const QByteArray chunk(3200, '\x22');
    std::vector<double> latencies;
    qint64 sequence = 0;
    for (auto _ : state) {
        // Must be cleared before `append`: the chunk can reach the server while the append is
        // still being awaited, and a later reset would wipe out that stamp. The wait below then
        // returns at once.
        arrivedAt = -1;
        const qint64 before = clock.nsecsElapsed();
        if (!liveBenchAwait(client.append(chunk, sequence++))) {
            state.SkipWithError("append refused");
            return;
        }
        bench::spinUntil([&] { return arrivedAt >= 0; });
        latencies.push_back(double(arrivedAt - before) / 1e6);
    }
    liveBenchAwait(client.cancel());
    std::sort(latencies.begin(), latencies.end());
    // With 2,000 samples this takes index 1,000 of the sorted list, the upper of the two middle
    // values. The check keeps an empty list from being indexed.
    if (!latencies.empty())
        state.counters["median_ms"] = latencies[latencies.size() / 2];
}
BENCHMARK(BM_AppendToWire)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The application object has to exist before any benchmark runs, since the sockets and timers
    // in them depend on Qt's event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
