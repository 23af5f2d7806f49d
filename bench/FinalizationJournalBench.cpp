// The finalization journal on local disk: a read-transform-write of a
// meeting-sized record under the account's lock (with the write's sync), the
// same when the transform changes nothing, and reading back a record as
// large as a long meeting's transcript.
#include "realtime/journal/FileRealtimeFinalizationStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

const RealtimeRecordingIdentity kJournalIdentity { QUuid::createUuid(), QUuid::createUuid() };

RealtimeFinalizationRecord decidedRecord(int segments, qint64 byteCount)
{
    RealtimeCompletedTranscript transcript;
    transcript.sessionID = QStringLiteral("session-bench");
    transcript.maximumSpeakers = 4;
    for (int i = 0; i < segments; ++i) {
        const QString word = QStringLiteral("word%1").arg(i % 997);
        transcript.segments.append({ word, qint64(i) * 300, qint64(i) * 300 + 250, i % 4 });
        transcript.text += word + QLatin1Char(' ');
    }
    transcript.audioDurationMilliseconds = qint64(segments) * 300 + 300;
    RealtimeRetainedFile file { QUrl::fromLocalFile(QStringLiteral("/home/user/Recordings/meeting.m4a")), byteCount,
        transcript.audioDurationMilliseconds, QStringLiteral("0f").repeated(32) };
    return { { kJournalIdentity, QUuid::createUuid() },
        RealtimeFinalizationPhase::decided(RealtimeFinalizationDecision::live(transcript)), file };
}

struct Journal {
    QTemporaryDir dir;
    FileRealtimeFinalizationStore store { QUrl::fromLocalFile(dir.path()) };
};

void BM_UpdateRecord1000Segments(benchmark::State& state)
{
    Journal journal;
    const RealtimeFinalizationRecord base = decidedRecord(1000, 1);
    qint64 version = 1;
    journal.store.updateRecord(kJournalIdentity, [&](const auto&) { return base; });
    for (auto _ : state) {
        ++version;
        // Each transform changes the record, so each one is written and synced.
        journal.store.updateRecord(kJournalIdentity, [&](const std::optional<RealtimeFinalizationRecord>& current) {
            RealtimeFinalizationRecord next = *current;
            next.retainedFile->byteCount = version;
            return next;
        });
    }
}
BENCHMARK(BM_UpdateRecord1000Segments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_UpdateRecordUnchanged1000Segments(benchmark::State& state)
{
    Journal journal;
    const RealtimeFinalizationRecord base = decidedRecord(1000, 1);
    journal.store.updateRecord(kJournalIdentity, [&](const auto&) { return base; });
    for (auto _ : state) {
        journal.store.updateRecord(
            kJournalIdentity, [](const std::optional<RealtimeFinalizationRecord>& current) { return *current; });
    }
}
BENCHMARK(BM_UpdateRecordUnchanged1000Segments)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_LoadRecord100000Segments(benchmark::State& state)
{
    Journal journal;
    const RealtimeFinalizationRecord base = decidedRecord(100000, 1);
    journal.store.updateRecord(kJournalIdentity, [&](const auto&) { return base; });
    // A store of its own each time, as another process or the next launch
    // reads it: nothing it decoded before is at hand.
    for (auto _ : state) {
        FileRealtimeFinalizationStore reader { QUrl::fromLocalFile(journal.dir.path()) };
        benchmark::DoNotOptimize(reader.loadRecord(kJournalIdentity));
    }
    state.counters["bytes"] = double(base.encoded().size());
}
BENCHMARK(BM_LoadRecord100000Segments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
