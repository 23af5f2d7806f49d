// The store layer on a library of 10,000 and of 50,000 notes (the argument),
// each with one recording and its transcription: open, fetch all live notes,
// fetch one by id, a search over titles and texts, and saving as many inserts
// in one context.
//
// The notes are of an ordinary size: a five-word title, about 250 characters
// of the user's notes, about 1,000 of transcript on the note and as much on
// its transcription. The fetch-all benchmark also reports the heap it takes:
// `peak_heap_MB` is the highest heap use during the fetch above the use
// before it, `held_heap_MB` what the fetched notes keep while held.
// The figures that count come from a Release build (-DCMAKE_BUILD_TYPE=Release).
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/store/StoreFileSqlite.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/store/StoreTextIndex.h"
#include "platform/persistence/Persistence.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <malloc.h>
#include <map>
#include <memory>
#include <sys/resource.h>

// ---- Heap accounting ----------------------------------------------------------
// Every malloc-family call of the program passes through here, Qt's and
// SQLite's included, so the peak is the real one and not an estimate from
// the resident set.

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// Counting costs time, so it runs only while a benchmark measures memory.
std::atomic<bool> heapCounting { false };
std::atomic<long long> heapInUse { 0 };
std::atomic<long long> heapPeak { 0 };

void counted(void* p)
{
    if (!p || !heapCounting.load(std::memory_order_relaxed))
        return;
    const long long now = heapInUse.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed)
        + static_cast<long long>(malloc_usable_size(p));
    long long peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) { }
}

void uncounted(void* p)
{
    if (p && heapCounting.load(std::memory_order_relaxed))
        heapInUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

// Heap taken by `work` beyond what was in use when it started: at its
// peak, and still held when it returns (blocks freed by `work` that were
// taken before it count against it).
struct HeapUse {
    double peakMB = 0;
    double heldMB = 0;
};
template <class Work> HeapUse measureHeap(Work&& work)
{
    heapInUse.store(0);
    heapPeak.store(0);
    heapCounting.store(true);
    work();
    heapCounting.store(false);
    return { double(heapPeak.load()) / (1024.0 * 1024.0), double(heapInUse.load()) / (1024.0 * 1024.0) };
}

} // namespace

extern "C" {
void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    counted(p);
    return p;
}
void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    counted(p);
    return p;
}
void* realloc(void* old, size_t size)
{
    uncounted(old);
    void* p = __libc_realloc(old, size);
    if (p)
        counted(p);
    else if (old && size != 0)
        counted(old); // the old block stays when growing fails
    return p;
}
void* memalign(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    counted(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p)
{
    uncounted(p);
    __libc_free(p);
}
}

void* operator new(size_t size)
{
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

// ---- The library ----------------------------------------------------------------

namespace {

using namespace corvane;

// The library sizes every benchmark runs at.
void librarySizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(50000); }

const char* const kWords[] = { "budget", "roadmap", "customer", "review", "launch", "design", "hiring", "quarter",
    "feedback", "metrics", "planning", "release", "support", "pricing", "research", "interview", "migration", "standup",
    "retro", "onboarding", "security", "latency", "storage", "meeting", "follow-up", "decision", "owner", "timeline",
    "risk", "scope", "the", "and", "we", "agreed", "to", "check", "with", "next", "week", "about" };

// Deterministic text of about `characters` characters.
QString text(quint32& seed, int characters)
{
    QString out;
    out.reserve(characters + 16);
    while (out.size() < characters) {
        seed = seed * 1664525u + 1013904223u;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += QLatin1String(kWords[(seed >> 8) % std::size(kWords)]);
    }
    return out;
}

// One note as the application makes it, with a recording and its transcription.
std::shared_ptr<Note> makeNote(int i, quint32& seed, bool withRecording)
{
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    auto note
        = std::make_shared<Note>(QStringLiteral("Note %1 %2").arg(i).arg(text(seed, 30)), text(seed, 250), std::nullopt,
            text(seed, 1000), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
    note->setCreatedAt(base.addSecs(i * 60));
    note->setUpdatedAt(base.addSecs(i * 60 + 30));
    if (i % 3 == 0)
        note->setTags({ QStringLiteral("work"), QStringLiteral("weekly") });
    if (i % 50 == 0)
        note->setDeletedAt(base.addSecs(i * 60 + 45)); // a few in the bin
    if (!withRecording)
        return note;
    auto recording = std::make_shared<NoteRecording>();
    recording->setDuration(600.0 + i % 300);
    recording->setRecordedAt(base.addSecs(i * 60));
    recording->setLocalFilePath(QStringLiteral("recordings/%1.m4a").arg(i));
    auto transcription = std::make_shared<LocalTranscription>();
    transcription->setText(text(seed, 1000));
    transcription->setStatusRaw(QStringLiteral("completed"));
    transcription->setCreatedAt(base.addSecs(i * 60 + 10));
    transcription->setLanguage(QStringLiteral("en"));
    recording->setTranscription(transcription);
    note->addToRecordings(recording);
    return note;
}

std::vector<std::shared_ptr<Note>> makeNotes(int count, bool withRecordings)
{
    quint32 seed = 42;
    std::vector<std::shared_ptr<Note>> notes;
    notes.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        notes.push_back(makeNote(i, seed, withRecordings));
    return notes;
}

// The store of each size shared by the read benchmarks, made once.
struct Library {
    QTemporaryDir folder;
    QString path;
    std::vector<QUuid> ids;

    explicit Library(int notes)
    {
        path = folder.filePath(QStringLiteral("default.store"));
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        ModelContext& context = container.mainContext();
        for (const auto& note : makeNotes(notes, true)) {
            context.insert(note);
            ids.push_back(note->id());
        }
        context.save();
    }
};

Library& library(int notes)
{
    static std::map<int, std::unique_ptr<Library>> made;
    auto& instance = made[notes];
    if (!instance)
        instance = std::make_unique<Library>(notes);
    return *instance;
}

Predicate liveNotes() { return Where(QStringLiteral("deletedAt")).isNull(); }

// ---- Benchmarks -------------------------------------------------------------------

void BM_OpenExistingStore(benchmark::State& state)
{
    const QString path = library(int(state.range(0))).path;
    for (auto _ : state) {
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        benchmark::DoNotOptimize(&container.mainContext());
    }
}
BENCHMARK(BM_OpenExistingStore)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

FetchDescriptor<Note> liveNotesNewestFirst()
{
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = liveNotes();
    descriptor.sortBy = { { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    return descriptor;
}

// A context that has seen none of the notes, as after start-up.
void BM_FetchAllLiveNotes(benchmark::State& state)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(library(int(state.range(0))).path));
    const FetchDescriptor<Note> descriptor = liveNotesNewestFirst();
    size_t fetched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto context = container.makeContext();
        state.ResumeTiming();
        auto notes = context->fetch(descriptor);
        state.PauseTiming();
        fetched = notes.size();
        notes.clear();
        context.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = double(fetched);
}
BENCHMARK(BM_FetchAllLiveNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// The heap the same fetch takes, with every allocation counted (which
// slows it, so it is timed apart from the plain fetch above).
void BM_FetchAllLiveNotesHeap(benchmark::State& state)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(library(int(state.range(0))).path));
    const FetchDescriptor<Note> descriptor = liveNotesNewestFirst();
    HeapUse worst;
    for (auto _ : state) {
        auto context = container.makeContext();
        std::vector<std::shared_ptr<Note>> notes;
        const HeapUse use = measureHeap([&] { notes = context->fetch(descriptor); });
        worst.peakMB = std::max(worst.peakMB, use.peakMB);
        worst.heldMB = std::max(worst.heldMB, use.heldMB);
    }
    state.counters["peak_heap_MB"] = worst.peakMB;
    state.counters["held_heap_MB"] = worst.heldMB;
}
BENCHMARK(BM_FetchAllLiveNotesHeap)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same fetch again in a context that already holds the notes.
void BM_FetchAllLiveNotesAgain(benchmark::State& state)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(library(int(state.range(0))).path));
    const FetchDescriptor<Note> descriptor = liveNotesNewestFirst();
    auto held = container.mainContext().fetch(descriptor);
    for (auto _ : state)
        benchmark::DoNotOptimize(container.mainContext().fetch(descriptor));
}
BENCHMARK(BM_FetchAllLiveNotesAgain)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

void BM_FetchOneById(benchmark::State& state)
{
    const auto& ids = library(int(state.range(0))).ids;
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(library(int(state.range(0))).path));
    ModelContext& context = container.mainContext();
    size_t i = 0;
    for (auto _ : state) {
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == ids[(i++ * 7919) % ids.size()];
        descriptor.fetchLimit = 1;
        auto notes = context.fetch(descriptor);
        if (notes.size() != 1)
            state.SkipWithError("a stored note was not found");
    }
}
BENCHMARK(BM_FetchOneById)->Apply(librarySizes)->Unit(benchmark::kMicrosecond);

// The notes list's search: live notes whose title or text holds a word.
void BM_SearchTitlesAndText(benchmark::State& state)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(library(int(state.range(0))).path));
    ModelContext& context = container.mainContext();
    FetchDescriptor<Note> descriptor;
    const QString needle = QStringLiteral("Migration");
    descriptor.predicate = liveNotes()
        && (Where(QStringLiteral("title")).contains(needle) || Where(QStringLiteral("userNotes")).contains(needle)
            || Where(QStringLiteral("transcriptionText")).contains(needle));
    descriptor.sortBy = { { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    size_t found = 0;
    for (auto _ : state)
        found = context.fetch(descriptor).size();
    state.counters["found"] = double(found);
}
BENCHMARK(BM_SearchTitlesAndText)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

void BM_CountLiveNotes(benchmark::State& state)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(library(int(state.range(0))).path));
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = liveNotes();
    for (auto _ : state)
        benchmark::DoNotOptimize(container.mainContext().fetchCount(descriptor));
}
BENCHMARK(BM_CountLiveNotes)->Apply(librarySizes)->Unit(benchmark::kMicrosecond);

// The everyday save: one edited note written back to the large store.
void BM_SaveOneEdit(benchmark::State& state)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(library(int(state.range(0))).path));
    ModelContext& context = container.mainContext();
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = Where(QStringLiteral("id")) == library(int(state.range(0))).ids[4242];
    const auto note = context.fetch(descriptor).at(0);
    int edit = 0;
    for (auto _ : state) {
        note->setUserNotes(QStringLiteral("edit %1").arg(++edit));
        context.save();
    }
}
BENCHMARK(BM_SaveOneEdit)->Apply(librarySizes)->Unit(benchmark::kMicrosecond);

// A context that follows other writers' commits, as every screen with a live
// list has, saving a new note and then its deletion in the large store.
void BM_SaveNewNoteWhileFollowing(benchmark::State& state)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(library(int(state.range(0))).path));
    ModelContext& context = container.mainContext();
    context.trackStoreChanges();
    quint32 seed = 7;
    for (auto _ : state) {
        auto note = makeNote(int(state.iterations()), seed, false);
        context.insert(note);
        context.save();
        context.deleteObject(note);
        context.save();
    }
}
BENCHMARK(BM_SaveNewNoteWhileFollowing)->Apply(librarySizes)->Unit(benchmark::kMicrosecond);

// Another writer saves an edit of one note; then a context that follows
// other writers, as every screen with a live list has, reads a held note by
// key as a list does for each row it shows (second argument 0), or looks at
// every table for what the commit changed (1), as its watcher then does.
void BM_ReadAfterAnotherWritersCommit(benchmark::State& state)
{
    const Library& shared = library(int(state.range(0)));
    const bool look = state.range(1) != 0;
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(shared.path));
    ModelContext& context = container.mainContext();
    context.trackStoreChanges();
    auto byId = [&](const QUuid& id) {
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == id;
        return descriptor;
    };
    const auto held = context.fetch(byId(shared.ids[100])).at(0);
    ModelContainer other(CorvaneModelSchema::schema(), ModelConfiguration::file(shared.path));
    ModelContext& writer = other.mainContext();
    const auto theirs = writer.fetch(byId(shared.ids[200])).at(0);
    int edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        theirs->setUserNotes(QStringLiteral("edited elsewhere %1").arg(++edit));
        writer.save();
        state.ResumeTiming();
        if (look)
            context.refreshFromStore();
        else
            benchmark::DoNotOptimize(context.model(held->persistentModelID()));
        state.PauseTiming();
        context.refreshFromStore();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadAfterAnotherWritersCommit)
    ->Args({ 10000, 0 })
    ->Args({ 50000, 0 })
    ->Args({ 10000, 1 })
    ->Args({ 50000, 1 })
    ->Unit(benchmark::kMicrosecond);

// Saving as many new notes as the second argument in one context into a new
// store; with the first argument 1 each note also brings its recording and
// transcription (three rows a note). With a third argument 1 the store has
// the full-text index the application's start adds, whose triggers mark
// every new note pending for the index inside the save.
void BM_SaveInserts(benchmark::State& state)
{
    const bool withRecordings = state.range(0) != 0;
    const int count = int(state.range(1));
    const bool withTextIndex = state.range(2) != 0;
    double faults = 0;
    double userMs = 0;
    double systemMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        auto container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        if (withTextIndex)
            StoreSchemaRepair::ensureTextIndex(path);
        ModelContext& context = container->mainContext();
        auto notes = makeNotes(count, withRecordings);
        for (const auto& note : notes)
            context.insert(note);
        // The machine's share of a save (page faults on the page cache's
        // fresh memory, writing the log) beside the process's own.
        rusage before {};
        getrusage(RUSAGE_SELF, &before);
        state.ResumeTiming();
        context.save();
        state.PauseTiming();
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        faults += double(after.ru_minflt - before.ru_minflt);
        userMs += ms(after.ru_utime) - ms(before.ru_utime);
        systemMs += ms(after.ru_stime) - ms(before.ru_stime);
        notes.clear();
        container.reset();
        // Removing the store's files (tens of MB, discarded by the file
        // system) waits on the disk; it belongs to no save.
        folder.remove();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(withRecordings ? 3 * count : count);
    state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    state.counters["user_ms"] = benchmark::Counter(userMs, benchmark::Counter::kAvgIterations);
    state.counters["system_ms"] = benchmark::Counter(systemMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SaveInserts)
    ->Args({ 0, 10000, 0 })
    ->Args({ 0, 50000, 0 })
    ->Args({ 1, 10000, 0 })
    ->Args({ 1, 50000, 0 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveInserts)->Args({ 0, 10000, 1 })->Args({ 0, 50000, 1 })->Unit(benchmark::kMillisecond)->Iterations(1);

// What the text index's worker then does after such a save: every saved
// note's text taken into the index, 100 rows a transaction. Seconds a run.
void BM_IndexPendingText(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        {
            ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
            StoreSchemaRepair::ensureTextIndex(path);
            ModelContext& context = container.mainContext();
            for (const auto& note : makeNotes(count, false))
                context.insert(note);
            context.save();
        }
        StoreFileConnection db(path, StoreFileConnection::Mode::readWrite);
        state.ResumeTiming();
        while (StoreTextIndex::indexPending(db.handle(), 100).value_or(1) > 0) { }
    }
}
BENCHMARK(BM_IndexPendingText)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Saving 10,000 new notes in one context into a copy of the large library,
// as a first pull into a well-filled store does: every index already holds
// the library's rows, so the save reads their pages as it goes.
void BM_SaveInsertsIntoLibrary(benchmark::State& state)
{
    const QString source = library(int(state.range(0))).path;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        QFile::copy(source, path);
        auto container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        ModelContext& context = container->mainContext();
        quint32 seed = 4242;
        std::vector<std::shared_ptr<Note>> notes;
        for (int i = 0; i < 10000; ++i) {
            notes.push_back(makeNote(i, seed, false));
            context.insert(notes.back());
        }
        state.ResumeTiming();
        context.save();
        state.PauseTiming();
        notes.clear();
        container.reset();
        // Removing the store's files (tens of MB, discarded by the file
        // system) waits on the disk; it belongs to no save.
        folder.remove();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveInsertsIntoLibrary)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// A store to delete: each note with its recording, transcription and three
// revisions, and 50 folders; made once per size and copied for each run.
QString deletionTemplate(int notes)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> made;
    auto& folder = made[notes];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        ModelContainer container(
            CorvaneModelSchema::schema(), ModelConfiguration::file(folder->filePath(QStringLiteral("default.store"))));
        ModelContext& context = container.mainContext();
        for (int i = 0; i < 50; ++i)
            context.insert(std::make_shared<NoteFolder>(QStringLiteral("Folder %1").arg(i), QStringLiteral("folder"),
                QStringLiteral("A680FF"), i, std::nullopt, std::nullopt, NoteScope::personal));
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (const auto& note : makeNotes(notes, true)) {
            context.insert(note);
            for (int r = 0; r < 3; ++r) {
                auto revision = std::make_shared<NoteRevision>();
                revision->setId(QUuid::createUuid());
                revision->setNoteId(note->id());
                revision->setTitle(note->title());
                revision->setUserNotes(QStringLiteral("Version %1").arg(r));
                revision->setCreatedAt(base.addSecs(r));
                revision->setReason(NoteRevisionReason::bodySave);
                context.insert(revision);
            }
        }
        context.save();
    }
    return folder->filePath(QStringLiteral("default.store"));
}

// Deleting every note (with its recordings, transcriptions and revisions)
// and every folder in one save, as the sign-out wipe does: from fetching to
// saved, in a context that has loaded nothing, the main thread's stall. The
// second argument 0 fetches and deletes object by object, 1 deletes in bulk.
void BM_DeleteEverything(benchmark::State& state)
{
    const int notes = int(state.range(0));
    const bool bulk = state.range(1) != 0;
    const QString source = deletionTemplate(notes);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        QFile::copy(source, path);
        auto container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        ModelContext& context = container->mainContext();
        state.ResumeTiming();
        if (bulk) {
            context.deleteAll<Note>();
            context.deleteAll<NoteRevision>();
            context.deleteAll<NoteFolder>();
        } else {
            FetchDescriptor<Note> everyNote;
            everyNote.relationshipKeyPathsForPrefetching = { QStringLiteral("recordings.transcription") };
            for (const auto& note : context.fetch(everyNote))
                context.deleteObject(note);
            for (const auto& revision : context.fetch<NoteRevision>())
                context.deleteObject(revision);
            for (const auto& noteFolder : context.fetch<NoteFolder>())
                context.deleteObject(noteFolder);
        }
        context.save();
        state.PauseTiming();
        if (context.fetchCount<Note>() != 0 || context.fetchCount<NoteRevision>() != 0)
            state.SkipWithError("rows were left");
        container.reset();
        // Removing the store's files (tens of MB, discarded by the file
        // system) waits on the disk; it belongs to no save.
        folder.remove();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(notes * 6 + 50);
}
BENCHMARK(BM_DeleteEverything)
    ->Args({ 10000, 0 })
    ->Args({ 10000, 1 })
    ->Args({ 50000, 0 })
    ->Args({ 50000, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
