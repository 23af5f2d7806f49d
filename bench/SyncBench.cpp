// The sync wire records on a large answer, of 10,000 and of 50,000 notes (the
// argument, which sizes every large set below): parsing and lenient decoding of
// that many note changes (about 1 KB of text each, one recording with a
// transcription of about 1 KB and 10 segments; about 30 MB for 10,000), with
// the peak resident memory above what the process held before (counter
// "peak_rss_mb_above_start"); encoding one push chunk of 20 notes; and
// applying that answer to a store file and saving, into an empty store and
// over the synced notes it made (counter "peak_rss_mb": the process's peak
// resident memory while applying and saving). Then whole rounds of the sync
// client against the fake sync server on 127.0.0.1, run in a process of its
// own so that the resident figures are the client's: an initial round
// pulling those notes into an empty store, and a push of as many local notes
// in chunks of 20 (the pauses between chunks skipped on the bench's clock),
// each with what the finished round still holds as heap and as pages of
// the mapped store ("anon_growth_MB", "file_growth_MB"); and, over those
// pending notes, building the change sets and counting what
// is pending.

#include "bench/ResidentMemory.h"
#include "core/json/JSONCodec.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncChangeSets.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncNoteMerge.h"
#include "core/sync/SyncRecordings.h"
#include "core/sync/SyncRequest.h"
#include "core/sync/SyncResponse.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeSyncServer.h"
#include "tests/support/ProcessCpuTime.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <set>

#include "platform/persistence/Persistence.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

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

QByteArray bigAnswer(int notes)
{
    JSONArray changes;
    changes.reserve(size_t(notes));
    for (int i = 0; i < notes; ++i) {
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

// The library sizes every benchmark of a large set runs at.
void librarySizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(50000); }

std::map<int, QByteArray>& answers()
{
    static std::map<int, QByteArray> bodies;
    return bodies;
}

// An answer of `notes` note changes, made once per size.
const QByteArray& answer(int notes)
{
    std::map<int, QByteArray>& bodies = answers();
    auto found = bodies.find(notes);
    if (found == bodies.end()) {
        found = bodies.emplace(notes, bigAnswer(notes)).first;
        // Hand the building's heap back, so the memory figure is the decode's.
        malloc_trim(0);
    }
    return found->second;
}

// Run first, in a process whose heap has not yet held a decoded answer.
void BM_DecodePeakMemory(benchmark::State& state)
{
    const QByteArray& body = answer(int(state.range(0)));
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
BENCHMARK(BM_DecodePeakMemory)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DecodeNoteChanges(benchmark::State& state)
{
    const QByteArray& body = answer(int(state.range(0)));
    state.counters["body_mb"] = body.size() / 1048576.0;
    for (auto _ : state) {
        SyncResponse response = SyncResponse::decode(body);
        benchmark::DoNotOptimize(response);
        if (response.changes.size() != state.range(0))
            state.SkipWithError("notes were lost");
    }
}
BENCHMARK(BM_DecodeNoteChanges)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// The parse alone, to tell its share from the lenient reading.
void BM_ParseNoteChanges(benchmark::State& state)
{
    const QByteArray& body = answer(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJSON(body));
}
BENCHMARK(BM_ParseNoteChanges)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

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
    const SyncResponse response = SyncResponse::decode(answer(int(state.range(0))));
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
        if (applied != state.range(0))
            state.SkipWithError("changes were not applied");
        store.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb"] = peakMB;
}

void BM_ApplyNotesToEmptyStore(benchmark::State& state) { applyAndSave(state, false); }
BENCHMARK(BM_ApplyNotesToEmptyStore)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyChangesToSyncedNotes(benchmark::State& state) { applyAndSave(state, true); }
BENCHMARK(BM_ApplyChangesToSyncedNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Time jumps over the pauses between chunks; the once-a-second receiving
// ticker and anything later never fire, so a round's figure is its work.
class PauseSkippingClock final : public Clock {
public:
    QDateTime now() const override { return m_start.addMSecs(m_ms); }
    qint64 monotonicMs() const override { return m_ms; }
    TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override
    {
        const TimerId id = ++m_next;
        if (delayMs > kLongestPauseMs)
            return id;
        QTimer::singleShot(0, context, [this, id, delayMs, fn = std::move(fn)] {
            if (m_cancelled.erase(id))
                return;
            m_ms += delayMs;
            fn();
        });
        return id;
    }
    void cancel(TimerId id) override { m_cancelled.insert(id); }

private:
    static constexpr qint64 kLongestPauseMs = 500;
    QDateTime m_start { QDate(2026, 1, 1), QTime(12, 0), Qt::UTC };
    qint64 m_ms = 0;
    TimerId m_next = 0;
    std::set<TimerId> m_cancelled;
};

// Asks for answers as they are: the fake server would otherwise compress
// them with Brotli at its slowest setting, a cost of the server and not of
// the client.
class IdentityEncodingNetwork final : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkRequest plain(request);
        plain.setRawHeader("Accept-Encoding", "identity");
        return QNetworkAccessManager::createRequest(operation, plain, data);
    }
};

// The fake sync server in a process of its own, filled with the notes of
// an answer file when given one.
class ServerProcess {
public:
    explicit ServerProcess(const QString& answerFile = QString())
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(CORVANE_TEST_SYNC_SERVER),
            answerFile.isEmpty() ? QStringList() : QStringList { answerFile });
        m_baseUrl = QString::fromUtf8(readLine());
    }
    ~ServerProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString baseUrl() const { return m_baseUrl; }
    bool isRunning() const { return !m_baseUrl.isEmpty(); }
    qint64 requestCount() { return ask("requests"); }
    qint64 noteCount() { return ask("notes"); }
    double cpuSeconds() { return double(ask("cpu")) / 1e6; }

private:
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(300000))
                return {};
        }
        return m_process.readLine().trimmed();
    }
    qint64 ask(const char* command)
    {
        m_process.write(QByteArray(command) + '\n');
        m_process.waitForBytesWritten(5000);
        return readLine().toLongLong();
    }

    QProcess m_process;
    QString m_baseUrl;
};

// One installation over a store file: its defaults and a sync client.
struct Device {
    Device(const QString& folder, const QString& serverUrl)
        : standard(folder + QStringLiteral("/standard.json"))
        , account(folder + QStringLiteral("/account.json"))
        , container(CorvaneModelSchema::schema(), ModelConfiguration::file(folder + QStringLiteral("/default.store")))
        , client([&] {
            SyncClient::Options o;
            o.defaults = &standard;
            o.accountDefaults = &account;
            o.clock = &clock;
            o.network = &network;
            o.baseURLProvider = [serverUrl] { return serverUrl; };
            o.accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
            return o;
        }())
    {
    }

    int sync() { return test::runTask(client.performSync(container.mainContext(), SyncTarget::personal()), 600000); }

    PauseSkippingClock clock;
    IdentityEncodingNetwork network;
    UserDefaults standard;
    UserDefaults account;
    ModelContainer container;
    SyncClient client;
};

// CPU seconds of a round by where they ran: the sync client's own thread,
// its network thread, and the rest of the process (the fake server's
// threads, the store's checkpoints), so the server's share can be told
// apart from the client's.
struct CpuSplit {
    double client = 0;
    double network = 0;
    double rest = 0;

    static double threadSeconds(const QString& statPath, const char* onlyNamed = nullptr)
    {
        QFile stat(statPath);
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (onlyNamed && !line.mid(open + 1, close - open - 1).startsWith(onlyNamed))
            return 0;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
        return fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK) : 0;
    }

    static CpuSplit now()
    {
        CpuSplit split;
        timespec own {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
        split.client = double(own.tv_sec) + double(own.tv_nsec) / 1e9;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            split.network += threadSeconds(QStringLiteral("/proc/self/task/%1/stat").arg(task), "QNetworkAccessM");
        split.rest = test::processCpuSeconds() - split.client - split.network;
        return split;
    }

    CpuSplit operator-(const CpuSplit& before) const
    {
        return { client - before.client, network - before.network, rest - before.rest };
    }
    CpuSplit& operator+=(const CpuSplit& other)
    {
        client += other.client;
        network += other.network;
        rest += other.rest;
        return *this;
    }

    void report(benchmark::State& state, int rounds) const
    {
        state.counters["cpu_s_client_thread"] = client / rounds;
        state.counters["cpu_s_client_network"] = network / rounds;
        state.counters["cpu_s_server_and_rest"] = rest / rounds;
    }
};

// A server holding the notes of the big answer, which this process then
// lets go of.
std::unique_ptr<ServerProcess> filledServer(int notes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("answer.json"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(answer(notes)) != answer(notes).size())
        return nullptr;
    out.close();
    // The server has it now: held here too, it would count as the client's.
    answers().erase(notes);
    malloc_trim(0);
    auto server = std::make_unique<ServerProcess>(file);
    return server->isRunning() ? std::move(server) : nullptr;
}

void BM_InitialRoundPullsNotes(benchmark::State& state)
{
    const auto server = filledServer(int(state.range(0)));
    if (!server) {
        state.SkipWithError("the server did not start");
        return;
    }
    malloc_trim(0);
    double peakAboveMB = 0;
    CpuSplit cpu;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto device = std::make_unique<Device>(dir.path(), server->baseUrl());
        malloc_trim(0);
        const qint64 before = bench::statusKilobytes("VmRSS:");
        const bench::ResidentGrowth growth;
        bench::resetPeakResidentMemory();
        const CpuSplit cpuBefore = CpuSplit::now();
        state.ResumeTiming();

        const int applied = device->sync();

        state.PauseTiming();
        cpu += CpuSplit::now() - cpuBefore;
        ++rounds;
        peakAboveMB = std::max(peakAboveMB, double(bench::statusKilobytes("VmHWM:") - before) / 1024.0);
        // What the round still holds at its end, as heap and as mapped pages of the store.
        growth.report(state);
        if (applied != state.range(0) || !device->client.lastSyncTimestamp())
            state.SkipWithError("the notes were not pulled");
        device.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb"] = double(bench::statusKilobytes("VmHWM:")) / 1024.0;
    state.counters["peak_rss_mb_above_start"] = peakAboveMB;
    cpu.report(state, std::max(rounds, 1));
}
BENCHMARK(BM_InitialRoundPullsNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A store of 10,000 notes written here and never pushed, each with about
// 1 KB of text and a recording with a transcription of about 1 KB in 10
// segments; made once, copied for each use.
QString pendingStoreTemplate(int notes)
{
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    QString& path = paths[notes];
    if (path.isEmpty()) {
        const QString file = dir.path() + QStringLiteral("/default-%1.store").arg(notes);
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(file));
        ModelContext& context = container.mainContext();
        for (int i = 0; i < notes; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("Weekly sync %1").arg(i), words(60, i), std::nullopt,
                words(60, i + 1), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
                NoteVisibility::private_);
            auto recording = std::make_shared<NoteRecording>(65.0, 0, QStringLiteral("en"));
            auto transcription = std::make_shared<LocalTranscription>(words(110, i));
            transcription->setStatus(TranscriptionStatus::completed);
            QList<StoredSegment> segments;
            for (int s = 0; s < 10; ++s)
                segments.append({ s, s * 6.5, s * 6.5 + 6, words(12, s), QStringLiteral("Speaker 1") });
            transcription->setSegments(segments);
            recording->setTranscription(transcription);
            note->addToRecordings(recording);
            context.insert(note);
            if (i % 1000 == 999)
                context.save();
        }
        context.save();
        path = file;
    }
    return path;
}

void copyPendingStore(const QString& folder, int notes)
{
    const QString from = pendingStoreTemplate(notes);
    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        if (QFile::exists(from + suffix))
            QFile::copy(from + suffix, folder + QStringLiteral("/default.store") + suffix);
    }
}

void BM_ChunkedPushOfNotes(benchmark::State& state)
{
    double peakAboveMB = 0;
    size_t requests = 0;
    CpuSplit cpu;
    // The server process's own time, which the round waits for.
    double serverSeconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        copyPendingStore(dir.path(), int(state.range(0)));
        auto server = std::make_unique<ServerProcess>();
        if (!server->isRunning()) {
            state.SkipWithError("the server did not start");
            break;
        }
        auto device = std::make_unique<Device>(dir.path(), server->baseUrl());
        // A watermark: the round pushes at once, without a first pull.
        device->client.setLastSyncTimestamp(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
        malloc_trim(0);
        const qint64 before = bench::statusKilobytes("VmRSS:");
        const bench::ResidentGrowth growth;
        bench::resetPeakResidentMemory();
        const double serverBefore = server->cpuSeconds();
        const CpuSplit cpuBefore = CpuSplit::now();
        state.ResumeTiming();

        device->sync();

        state.PauseTiming();
        cpu += CpuSplit::now() - cpuBefore;
        serverSeconds += server->cpuSeconds() - serverBefore;
        ++rounds;
        peakAboveMB = std::max(peakAboveMB, double(bench::statusKilobytes("VmHWM:") - before) / 1024.0);
        // What the round still holds at its end, as heap and as mapped pages of the store.
        growth.report(state);
        requests = size_t(server->requestCount());
        FetchDescriptor<Note> pending;
        pending.predicate = SyncQueries::pendingNotePredicate();
        if (server->noteCount() != state.range(0) || device->container.mainContext().fetchCount(pending) != 0)
            state.SkipWithError("the notes were not pushed");
        device.reset();
        server.reset();
        state.ResumeTiming();
    }
    state.counters["requests"] = double(requests);
    state.counters["peak_rss_mb"] = double(bench::statusKilobytes("VmHWM:")) / 1024.0;
    state.counters["peak_rss_mb_above_start"] = peakAboveMB;
    state.counters["cpu_s_server_process"] = serverSeconds / std::max(rounds, 1);
    cpu.report(state, std::max(rounds, 1));
}
BENCHMARK(BM_ChunkedPushOfNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The push's change sets over 10,000 pending notes, from a context that has
// read nothing yet, as at the start of a round.
void BM_ChangeSetsOfPendingNotes(benchmark::State& state)
{
    QTemporaryDir dir;
    copyPendingStore(dir.path(), int(state.range(0)));
    test::FakeSyncServer server;
    Device device(dir.path(), server.baseUrl());
    const TargetMembership belongs = device.client.membership(SyncTarget::personal());
    for (auto _ : state) {
        state.PauseTiming();
        auto container = std::make_unique<ModelContainer>(
            CorvaneModelSchema::schema(), ModelConfiguration::file(dir.path() + QStringLiteral("/default.store")));
        state.ResumeTiming();
        const auto notes = SyncChangeSets::pendingNoteChangeRequests(container->mainContext(), belongs, {});
        const auto folders = SyncChangeSets::pendingFolderChangeRequests(container->mainContext(), belongs);
        state.PauseTiming();
        if (notes.size() != state.range(0) || !notes.front().recordings)
            state.SkipWithError("the pending notes were not all found");
        container.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChangeSetsOfPendingNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

void BM_PendingCountOfNotes(benchmark::State& state)
{
    QTemporaryDir dir;
    copyPendingStore(dir.path(), int(state.range(0)));
    test::FakeSyncServer server;
    Device device(dir.path(), server.baseUrl());
    for (auto _ : state)
        device.client.refreshPendingChangesCount(device.container.mainContext());
    if (device.client.pendingChangesCount() != state.range(0))
        state.SkipWithError("wrong pending count");
}
BENCHMARK(BM_PendingCountOfNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// The server-id backfill that starts every round, over a store of that many
// synced notes (each with a recording) read cold, as a round after the first
// pull meets them: "peak_rss_mb_above_start" is what it held at its height.
// The backfill at the start of a round, over the store `open` gives for
// each iteration, which it must leave as it found it.
template <class Open> void measureBackfill(benchmark::State& state, Open&& open, const char* changedSome)
{
    double peakAboveMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = open();
        malloc_trim(0);
        const qint64 before = bench::statusKilobytes("VmRSS:");
        bench::resetPeakResidentMemory();
        state.ResumeTiming();
        SyncRecordings::backfillServerIds(store->mainContext());
        state.PauseTiming();
        peakAboveMB = std::max(peakAboveMB, double(bench::statusKilobytes("VmHWM:") - before) / 1024.0);
        if (store->mainContext().hasChanges())
            state.SkipWithError(changedSome);
        store.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb_above_start"] = peakAboveMB;
}

void BM_BackfillOverSyncedNotes(benchmark::State& state)
{
    QTemporaryDir dir;
    {
        const SyncResponse response = SyncResponse::decode(answer(int(state.range(0))));
        auto store = openStore(dir);
        SyncNoteMerge::applyServerNoteChanges(response.changes, {}, store->mainContext());
        store->mainContext().save();
    }
    answers().erase(int(state.range(0)));
    measureBackfill(
        state, [&dir] { return openStore(dir); }, "the synced notes lacked nothing, yet the backfill changed some");
}
BENCHMARK(BM_BackfillOverSyncedNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same look at the start of a round over a library never pushed, where
// every recording lacks a server id and none of their notes may take one.
void BM_BackfillOverPendingNotes(benchmark::State& state)
{
    std::unique_ptr<QTemporaryDir> dir;
    measureBackfill(
        state,
        [&] {
            dir = std::make_unique<QTemporaryDir>();
            copyPendingStore(dir->path(), int(state.range(0)));
            return openStore(*dir);
        },
        "no note was synced, yet the backfill changed some");
}
BENCHMARK(BM_BackfillOverPendingNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The decode logs nothing on good data; keep any line off the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.Sync=false\n*.API=false"));
    QCoreApplication application(argc, argv);
    // The sync client's defaults, logs and records stay in a private home.
    test::TestHome home;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
