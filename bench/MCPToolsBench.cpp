// The note tools over a store of 10,000 and of 50,000 notes (the argument), each with one recording and a
// transcript of about 2 KB: search for a word found only in one transcript
// (after the first call, as the first call, and after another connection's
// edit), for one letter, get_note, list_recent_notes (limit 20) and
// get_note_stats, run against the store the way corvane-mcp runs them. The last two start the real
// corvane-mcp over that store: one times its first search after the session
// is set up, the other sends it 100 searches and reports its peak resident
// memory (counter "peak_rss_mb").
#include "core/json/JSONCodec.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/store/StoreSchemaRepair.h"
#include "mcp/SearchNotesTool.h"
#include "mcp/ToolRegistry.h"
#include "platform/persistence/Persistence.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace {

using namespace corvane;

const QString kNeedle = QStringLiteral("zephyrquartz");

// The library sizes every benchmark runs at.
void librarySizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(50000); }

// The one note whose transcript holds the needle, and its title.
int needleNote(int notes) { return notes / 2; }
QString needleTitle(int notes) { return QStringLiteral("Meeting %1").arg(needleNote(notes)); }

QString transcript(int index, int notes)
{
    static const QString words = QStringLiteral(
        "we talked about the roadmap for next quarter and the budget for hiring while the team reviewed "
        "open questions about release timing customer feedback and the migration plan for older accounts ");
    QString text;
    while (text.size() < 2000)
        text += words;
    if (index == needleNote(notes))
        text += kNeedle;
    return text;
}

// The store of `notes` notes, made once per process in a temporary folder, or
// kept in the folder named by CORVANE_BENCH_DIR and made only when missing there, then
// repaired as every start of the application or corvane-mcp does (which
// builds the text index of a store that lacks it).
struct Store {
    QTemporaryDir temporary;
    QString root;
    QString identifier = QStringLiteral(CORVANE_BUNDLE_IDENTIFIER);
    QString path;
    QUuid someNote;
    double indexBuildMs = 0;
    int notes = 0;

    QString dataHome() const { return root + QStringLiteral("/data-%1").arg(notes); }

    explicit Store(int count)
        : notes(count)
    {
        make();
        QElapsedTimer timer;
        timer.start();
        StoreSchemaRepair::repair(path);
        indexBuildMs = double(timer.nsecsElapsed()) / 1e6;
    }

    void make()
    {
        root = qEnvironmentVariableIsSet("CORVANE_BENCH_DIR") ? qEnvironmentVariable("CORVANE_BENCH_DIR")
                                                              : temporary.path();
        path = dataHome() + u'/' + identifier + QStringLiteral("/default.store");
        const bool exists = QFileInfo::exists(path);
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        if (exists) {
            auto context = container.makeContext();
            FetchDescriptor<Note> descriptor;
            descriptor.predicate = Where(QStringLiteral("title")) == QStringLiteral("Meeting %1").arg(notes / 3);
            someNote = context->fetch(descriptor).front()->id();
            return;
        }
        auto context = container.makeContext();
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < notes; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("Meeting %1").arg(i), QStringLiteral("Agenda and notes"),
                std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
                NoteVisibility::private_);
            note->setUpdatedAt(start.addSecs(i * 60));
            auto recording = std::make_shared<NoteRecording>(600.0, 0, std::nullopt);
            recording->setRecordedAt(start.addSecs(i * 60));
            auto transcription = std::make_shared<LocalTranscription>(transcript(i, notes));
            transcription->setStatus(TranscriptionStatus::completed);
            recording->setTranscription(transcription);
            note->addToRecordings(recording);
            context->insert(note);
            if (i == notes / 3)
                someNote = note->id();
            if (i % 1000 == 999)
                context->save();
        }
        context->save();
    }
};

Store& store(int notes)
{
    static std::map<int, std::unique_ptr<Store>> made;
    auto& s = made[notes];
    if (!s)
        s = std::make_unique<Store>(notes);
    return *s;
}
Store& store(const benchmark::State& state) { return store(int(state.range(0))); }

// The tools' side: one container and context, as corvane-mcp opens them.
struct Tools {
    explicit Tools(const Store& store)
        : container(CorvaneModelSchema::schema(), ModelConfiguration::file(store.path))
    {
    }
    ModelContainer container;
    ToolRegistry registry { container.mainContext() };
};

Tools& tools(const benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Tools>> made;
    auto& t = made[int(state.range(0))];
    if (!t)
        t = std::make_unique<Tools>(store(state));
    return *t;
}

void run(benchmark::State& state, const QString& tool, const JSONObject& arguments, const QString& expect = {})
{
    MCPToolOutcome outcome = tools(state).registry.execute(tool, arguments); // first call outside the timing
    if (outcome.isError || (!expect.isEmpty() && !outcome.content.front().text.contains(expect))) {
        state.SkipWithError("unexpected tool result");
        return;
    }
    for (auto _ : state) {
        outcome = tools(state).registry.execute(tool, arguments);
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_SearchTranscriptWord(benchmark::State& state)
{
    run(state, QStringLiteral("search_notes"), JSONObject { { QStringLiteral("query"), kNeedle } },
        needleTitle(int(state.range(0))));
}
BENCHMARK(BM_SearchTranscriptWord)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// A search with nothing kept from an earlier one (as after another writer's
// change to a note that searches had read).
void BM_SearchTranscriptWordCold(benchmark::State& state)
{
    const JSONObject arguments { { QStringLiteral("query"), kNeedle } };
    for (auto _ : state) {
        ToolRegistry registry(tools(state).container.mainContext());
        benchmark::DoNotOptimize(registry.execute(QStringLiteral("search_notes"), arguments));
    }
}
BENCHMARK(BM_SearchTranscriptWordCold)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

void BM_SearchOneLetter(benchmark::State& state)
{
    run(state, QStringLiteral("search_notes"), JSONObject { { QStringLiteral("query"), QStringLiteral("z") } },
        needleTitle(int(state.range(0))));
}
BENCHMARK(BM_SearchOneLetter)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// The application edits a note's title and saves; the next search sees it.
void BM_SearchAfterAnotherWritersEdit(benchmark::State& state)
{
    ModelContainer application(CorvaneModelSchema::schema(), ModelConfiguration::file(store(state).path));
    auto context = application.makeContext();
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = Where(QStringLiteral("id")) == store(state).someNote;
    const auto note = context->fetch(descriptor).front();
    const QString title = note->title();
    const JSONObject arguments { { QStringLiteral("query"), kNeedle } };
    tools(state).registry.execute(QStringLiteral("search_notes"), arguments);
    int edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        note->setTitle(title + QStringLiteral(" (%1)").arg(++edit % 2));
        context->save();
        state.ResumeTiming();
        benchmark::DoNotOptimize(tools(state).registry.execute(QStringLiteral("search_notes"), arguments));
    }
    note->setTitle(title);
    context->save();
}
BENCHMARK(BM_SearchAfterAnotherWritersEdit)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// The scan of every note that the index replaces, for comparison.
void BM_SearchTranscriptWordScan(benchmark::State& state)
{
    const QString lowered = kNeedle.toLower();
    for (auto _ : state)
        benchmark::DoNotOptimize(SearchNotesTool::scan(tools(state).container.mainContext(), lowered, 20));
}
BENCHMARK(BM_SearchTranscriptWordScan)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

void BM_GetNote(benchmark::State& state)
{
    run(state, QStringLiteral("get_note"),
        JSONObject { { QStringLiteral("id"), store(state).someNote.toString(QUuid::WithoutBraces) } });
}
BENCHMARK(BM_GetNote)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

void BM_ListRecentNotes(benchmark::State& state)
{
    run(state, QStringLiteral("list_recent_notes"), JSONObject { { QStringLiteral("limit"), 20 } });
}
BENCHMARK(BM_ListRecentNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

void BM_GetNoteStats(benchmark::State& state)
{
    run(state, QStringLiteral("get_note_stats"), JSONObject {}, QString::number(state.range(0)));
}
BENCHMARK(BM_GetNoteStats)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// The text index's pages against the text it indexes (counters "text_mb",
// "index_mb", "ratio"), and how long the repair took to build it for this
// process's store ("repair_ms", a build only when the store was new).
void BM_TextIndexSize(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(store(state).path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto number = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        const double value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_double(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    };
    double indexBytes = 0;
    double textBytes = 0;
    for (auto _ : state) {
        indexBytes = number("SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'Z\\_%SEARCH%' ESCAPE '\\'");
        textBytes
            = number("SELECT (SELECT sum(length(CAST(coalesce(ZTITLE, '') || coalesce(ZUSERNOTES, '') || "
                     "coalesce(ZUSERNOTESMARKDOWN, '') || coalesce(ZTRANSCRIPTIONTEXT, '') AS BLOB))) FROM ZNOTE) "
                     "+ (SELECT sum(length(CAST(coalesce(ZCLEANEDTEXT, ZTEXT) AS BLOB))) FROM ZLOCALTRANSCRIPTION)");
    }
    sqlite3_close(db);
    state.counters["text_mb"] = textBytes / 1e6;
    state.counters["index_mb"] = indexBytes / 1e6;
    state.counters["ratio"] = textBytes > 0 ? indexBytes / textBytes : 0;
    state.counters["repair_ms"] = store(state).indexBuildMs;
}
BENCHMARK(BM_TextIndexSize)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(1);

QString mcpExecutable()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Corvane.app/Contents/MacOS/corvane-mcp");
}

// The build compared with, when CORVANE_BENCH_BASELINE_MCP names its
// corvane-mcp (copied next to this build's, where it finds the same host).
QString baselineMcpExecutable() { return qEnvironmentVariable("CORVANE_BENCH_BASELINE_MCP"); }

// The real corvane-mcp over the store of `dataHome`, started.
bool startMcp(QProcess& process, const QString& dataHome, const QString& executable = mcpExecutable())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("CORVANE_MCP_DISABLE_TELEMETRY"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(executable, {});
    return process.waitForStarted(10000);
}

QByteArray mcpExchange(QProcess& process, const QByteArray& line)
{
    process.write(line + '\n');
    while (!process.canReadLine() && process.waitForReadyRead(30000)) { }
    return process.readLine();
}

// Sessions of the real corvane-mcp over the store of `dataHome`, as an
// assistant starts them: the time from start to the answer of "initialize"
// (counter "initialize_ms", the mean over the sessions), and, as each
// iteration's time, of the first search sent once the session is set up.
// `ready` readies the store first.
void timeSessionsToFirstSearch(benchmark::State& state, const QString& dataHome, const QString& executable,
    bool listTools, const std::function<bool()>& ready = {})
{
    if (executable.isEmpty() || !QFileInfo::exists(executable)) {
        state.SkipWithError("corvane-mcp not built, or no baseline named");
        return;
    }
    double initializeMsTotal = 0;
    for (auto _ : state) {
        if (ready && !ready()) {
            state.SkipWithError("the store could not be readied");
            return;
        }
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        if (!startMcp(process, dataHome, executable)) {
            state.SkipWithError("corvane-mcp did not start");
            return;
        }
        mcpExchange(process,
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
            R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        initializeMsTotal += double(timer.nsecsElapsed()) / 1e6;
        process.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                      "\n");
        if (listTools)
            mcpExchange(process, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
        QElapsedTimer search;
        search.start();
        const QByteArray answer = mcpExchange(process,
            R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":")"
                + kNeedle.toUtf8() + "\"}}}");
        state.SetIterationTime(double(search.nsecsElapsed()) / 1e9);
        if (!answer.contains(needleTitle(int(state.range(0))).toUtf8()))
            state.SkipWithError("the note was not found");
        process.closeWriteChannel();
        process.waitForFinished(60000);
    }
    state.counters["initialize_ms"] = benchmark::Counter(initializeMsTotal, benchmark::Counter::kAvgIterations);
}

// What an assistant sees of a new session over the indexed store. Second
// argument 1: the baseline build's corvane-mcp, skipped when none is named.
void BM_McpStartAndFirstSearch(benchmark::State& state)
{
    timeSessionsToFirstSearch(
        state, store(state).dataHome(), state.range(1) ? baselineMcpExecutable() : mcpExecutable(), true);
}
BENCHMARK(BM_McpStartAndFirstSearch)
    ->ArgsProduct({ { 10000, 50000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The benchmark's store as another program or an older build leaves it,
// without the text index, in a data home of its own; copied afresh for
// each start, as corvane-mcp builds the index into it.
struct UnindexedStore {
    QString dataHome;
    QString path;
    QString original;

    explicit UnindexedStore(const Store& from)
        : dataHome(from.root + QStringLiteral("/unindexed-%1").arg(from.notes))
        , path(dataHome + u'/' + from.identifier + QStringLiteral("/default.store"))
        , original(path + QStringLiteral(".original"))
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(original);
        sqlite3* db = nullptr;
        sqlite3_open(from.path.toUtf8().constData(), &db);
        sqlite3_exec(db, ("VACUUM INTO '" + original.toUtf8() + "'").constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open(original.toUtf8().constData(), &db);
        // Triggers first, then the full-text tables (which take their own
        // tables with them), then the rest.
        for (const char* kind : { "trigger", "virtual", "table" }) {
            const QByteArray filter = kind == std::string_view("virtual")
                ? "type = 'table' AND sql LIKE 'CREATE VIRTUAL%'"
                : "type = '" + QByteArray(kind) + "'";
            sqlite3_stmt* names = nullptr;
            sqlite3_prepare_v2(db,
                "SELECT name FROM sqlite_master WHERE name LIKE 'Z\\_%SEARCH%' ESCAPE '\\' AND " + filter, -1, &names,
                nullptr);
            QList<QByteArray> found;
            while (sqlite3_step(names) == SQLITE_ROW)
                found << reinterpret_cast<const char*>(sqlite3_column_text(names, 0));
            sqlite3_finalize(names);
            for (const QByteArray& name : found) {
                const QByteArray what = kind == std::string_view("trigger") ? "TRIGGER" : "TABLE";
                sqlite3_exec(db, "DROP " + what + " IF EXISTS \"" + name + "\"", nullptr, nullptr, nullptr);
            }
        }
        // VACUUM INTO writes a rollback-journal file; every store the
        // application has opened is in WAL mode, and switching a copy to it
        // at each start would be measured as corvane-mcp's own (a sync of
        // the file, some 60 ms here).
        sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    bool reset() const
    {
        for (const QString& leftover : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") })
            QFile::remove(leftover);
        return QFile::copy(original, path);
    }
};

// The first search of a session on a store without the text index (built
// meanwhile), sent right after "initialize". Second argument 1: the
// baseline build's corvane-mcp (see `baselineMcpExecutable`), skipped when
// none is named.
void BM_McpStartToFirstSearchWithoutIndex(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<UnindexedStore>> made;
    auto& unindexed = made[int(state.range(0))];
    if (!unindexed)
        unindexed = std::make_unique<UnindexedStore>(store(state));
    timeSessionsToFirstSearch(state, unindexed->dataHome, state.range(1) ? baselineMcpExecutable() : mcpExecutable(),
        false, [&] { return unindexed->reset(); });
}
BENCHMARK(BM_McpStartToFirstSearchWithoutIndex)
    ->ArgsProduct({ { 10000, 50000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Peak resident memory of the real corvane-mcp after 100 searches, the
// highest of its sessions, and the searches that found the note in the
// session where the fewest did ("answered").
void BM_McpPeakMemoryAfter100Searches(benchmark::State& state)
{
    if (!QFileInfo::exists(mcpExecutable())) {
        state.SkipWithError("corvane-mcp not built");
        return;
    }
    double highestPeakMb = 0;
    int fewestAnswered = 100;
    for (auto _ : state) {
        QProcess process;
        if (!startMcp(process, store(state).dataHome())) {
            state.SkipWithError("corvane-mcp did not start");
            return;
        }
        int answered = 0;
        for (int i = 1; i <= 100; ++i) {
            process.write(QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(i)
                + R"(,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":")" + kNeedle.toUtf8()
                + "\"}}}\n");
            while (!process.canReadLine() && process.waitForReadyRead(30000)) { }
            if (process.readLine().contains(needleTitle(int(state.range(0))).toUtf8()))
                ++answered;
        }
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        double peakMb = 0;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peakMb = line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
            }
        }
        process.closeWriteChannel();
        process.waitForFinished(20000);
        highestPeakMb = std::max(highestPeakMb, peakMb);
        fewestAnswered = std::min(fewestAnswered, answered);
    }
    state.counters["peak_rss_mb"] = highestPeakMb;
    state.counters["answered"] = fewestAnswered;
}
BENCHMARK(BM_McpPeakMemoryAfter100Searches)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
