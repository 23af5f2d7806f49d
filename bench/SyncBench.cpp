// The sync wire records on a large answer: parsing and lenient decoding of
// 10,000 note changes (about 1 KB of text each, one recording with a
// transcription of about 1 KB and 10 segments; about 30 MB), with the peak
// resident memory above what the process held before (counter
// "peak_rss_mb_above_start"); encoding one push chunk of 20 notes; and
// applying that answer to a store file and saving, into an empty store and
// over the 10,000 synced notes it made (counter "peak_rss_mb": the process's
// peak resident memory while applying and saving).

#include "bench/ResidentMemory.h"
#include "core/json/JSONCodec.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncNoteMerge.h"
#include "core/sync/SyncRequest.h"
#include "core/sync/SyncResponse.h"
#include "core/util/UuidString.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "platform/persistence/Persistence.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace corvane;

namespace {

QString words(int count, int seed)
{
    static const char* vocabulary[] = { "meeting", "budget", "roadmap", "customer", "release", "design", "review",
        "follow-up", "deadline", "hiring", "quarter", "estimate" };
    QString text;
    text.reserve(count * 9);
    for (int i = 0; i < count; ++i) {
        text += QLatin1String(vocabulary[(i * 7 + seed) % 12]);
        text += QLatin1Char(' ');
    }
    return text;
}

QByteArray bigAnswer()
{
    JSONArray changes;
    changes.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        JSONArray segments;
        for (int s = 0; s < 10; ++s)
            segments.push_back(JSONObject { { QStringLiteral("id"), s }, { QStringLiteral("start"), s * 6.5 },
                { QStringLiteral("end"), s * 6.5 + 6 }, { QStringLiteral("text"), words(12, s) },
                { QStringLiteral("speaker"), QStringLiteral("Speaker 1") } });
        JSONObject transcription { { QStringLiteral("id"), uuidString(QUuid::createUuid()) },
            { QStringLiteral("text"), words(110, i) }, { QStringLiteral("provider"), QStringLiteral("server") },
            { QStringLiteral("duration"), 65.0 },
            { QStringLiteral("createdAt"), QStringLiteral("2024-03-05T14:07:09.123Z") },
            { QStringLiteral("segments"), std::move(segments) } };
        JSONObject recording { { QStringLiteral("id"), uuidString(QUuid::createUuid()) },
            { QStringLiteral("filename"), QStringLiteral("Standup.m4a") }, { QStringLiteral("duration"), 65.0 },
            { QStringLiteral("fileSize"), 1048576 },
            { QStringLiteral("createdAt"), QStringLiteral("2024-03-05T14:07:09Z") },
            { QStringLiteral("transcriptions"), JSONArray { std::move(transcription) } } };
        changes.push_back(JSONObject { { QStringLiteral("id"), uuidString(QUuid::createUuid()) },
            { QStringLiteral("title"), QStringLiteral("Weekly sync %1").arg(i) },
            { QStringLiteral("userNotes"), words(60, i) }, { QStringLiteral("transcriptionText"), words(60, i + 1) },
            { QStringLiteral("isFavorite"), i % 5 == 0 }, { QStringLiteral("tags"), JSONArray { "work", "weekly" } },
            { QStringLiteral("createdAt"), QStringLiteral("2024-03-05T14:07:09.123Z") },
            { QStringLiteral("modifiedAt"), QStringLiteral("2024-03-06T09:00:00.000Z") },
            { QStringLiteral("scope"), QStringLiteral("personal") },
            { QStringLiteral("recordings"), JSONArray { std::move(recording) } } });
    }
    return writeJSON(JSONObject { { QStringLiteral("syncTimestamp"), QStringLiteral("2024-03-06T09:00:00.000Z") },
        { QStringLiteral("changes"), std::move(changes) }, { QStringLiteral("conflictsResolved"), 0 } });
}

double statusMB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

const QByteArray& answer()
{
    static const QByteArray body = [] {
        QByteArray built = bigAnswer();
        // Hand the building's heap back, so the memory figure is the decode's.
        malloc_trim(0);
        return built;
    }();
    return body;
}

// Run first, in a process whose heap has not yet held a decoded answer.
void BM_DecodePeakMemory(benchmark::State& state)
{
    const QByteArray& body = answer();
    double peakAbove = 0;
    for (auto _ : state) {
        // Resets the high-water mark, so it counts this decode only.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const double before = statusMB("VmRSS:");
        SyncResponse response = SyncResponse::decode(body);
        benchmark::DoNotOptimize(response);
        peakAbove = statusMB("VmHWM:") - before;
    }
    state.counters["peak_rss_mb_above_start"] = peakAbove;
}
BENCHMARK(BM_DecodePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DecodeTenThousandNoteChanges(benchmark::State& state)
{
    const QByteArray& body = answer();
    state.counters["body_mb"] = body.size() / 1048576.0;
    for (auto _ : state) {
        SyncResponse response = SyncResponse::decode(body);
        benchmark::DoNotOptimize(response);
        if (response.changes.size() != 10000)
            state.SkipWithError("notes were lost");
    }
}
BENCHMARK(BM_DecodeTenThousandNoteChanges)->Unit(benchmark::kMillisecond);

// The parse alone, to tell its share from the lenient reading.
void BM_ParseTenThousandNoteChanges(benchmark::State& state)
{
    const QByteArray& body = answer();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJSON(body));
}
BENCHMARK(BM_ParseTenThousandNoteChanges)->Unit(benchmark::kMillisecond);

void BM_EncodeChunkOfTwentyNotes(benchmark::State& state)
{
    QList<SyncNoteChangeRequest> changes;
    for (int i = 0; i < 20; ++i) {
        SyncNoteChangeRequest note;
        note.id = QUuid::createUuid();
        note.title = QStringLiteral("Weekly sync %1").arg(i);
        note.userNotes = words(60, i);
        note.transcriptionText = words(60, i + 1);
        note.tags = { QStringLiteral("work") };
        note.createdAt = QDateTime::currentDateTimeUtc();
        note.modifiedAt = note.createdAt;
        SyncRecordingRequest recording { QUuid::createUuid(), QStringLiteral("Standup.m4a"), 65, 1048576,
            QStringLiteral("en"), 0, note.createdAt };
        SyncTranscriptionRequest transcription;
        transcription.id = QUuid::createUuid();
        transcription.recordingId = recording.id;
        transcription.text = words(110, i);
        transcription.status = QStringLiteral("completed");
        transcription.createdAt = note.createdAt;
        QList<StoredSegment> segments;
        for (int s = 0; s < 10; ++s)
            segments.append({ s, s * 6.5, s * 6.5 + 6, words(12, s), QStringLiteral("Speaker 1") });
        transcription.segments = segments;
        note.recordings = QList { recording };
        note.transcriptions = QList { transcription };
        changes.append(note);
    }
    SyncRequest request;
    request.lastSyncTimestamp = QDateTime::currentDateTimeUtc();
    request.changes = changes;
    for (auto _ : state)
        benchmark::DoNotOptimize(request.encode());
}
BENCHMARK(BM_EncodeChunkOfTwentyNotes)->Unit(benchmark::kMillisecond);

std::unique_ptr<ModelContainer> openStore(const QTemporaryDir& dir)
{
    return std::make_unique<ModelContainer>(
        CorvaneModelSchema::schema(), ModelConfiguration::file(dir.path() + QStringLiteral("/default.store")));
}

// Applies the answer's notes, each with its recording and transcription, and
// saves; `existing` first fills the store with the same notes, synced.
void applyAndSave(benchmark::State& state, bool existing)
{
    const SyncResponse response = SyncResponse::decode(answer());
    double peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = openStore(dir);
        if (existing) {
            SyncNoteMerge::applyServerNoteChanges(response.changes, {}, store->mainContext());
            store->mainContext().save();
            store = openStore(dir); // a cold context, as after a restart
        }
        malloc_trim(0);
        bench::resetPeakResidentMemory();
        state.ResumeTiming();

        const int applied = SyncNoteMerge::applyServerNoteChanges(response.changes, {}, store->mainContext());
        store->mainContext().save();

        state.PauseTiming();
        peakMB = std::max(peakMB, bench::statusKilobytes("VmHWM:") / 1024.0);
        if (applied != 10000)
            state.SkipWithError("changes were not applied");
        store.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb"] = peakMB;
}

void BM_ApplyTenThousandNotesToEmptyStore(benchmark::State& state) { applyAndSave(state, false); }
BENCHMARK(BM_ApplyTenThousandNotesToEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyTenThousandChangesToSyncedNotes(benchmark::State& state) { applyAndSave(state, true); }
BENCHMARK(BM_ApplyTenThousandChangesToSyncedNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The decode logs nothing on good data; keep any line off the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.Sync=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
