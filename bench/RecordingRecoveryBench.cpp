// The launch after a crash mid-meeting: a two-hour session left behind by the
// capture writer (twelve segment files and its marker) is found, then
// recovered into its note.
#include "app/recording/RecordingRecoveryService.h"
#include "app/recording/RecordingSessionMarker.h"
#include "bench/RecordingBench.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

// Both benchmarks share one session, recorded on first use and left on disk with its marker saved.
// The first benchmark searches for it over and over; the second searches once more and recovers it
// into the stored note. Their registration order therefore matters, since a recovered session is
// no longer there to be found.
constexpr qint64 kMeetingSeconds = 2 * 3600;

// A home with a store, a note and the orphaned session's files and marker.
struct OrphanedSession {
    // Members are built in declaration order: the container's store path comes from the home, so
    // the home has to stand first.
    test::TestHome home;
    QTemporaryDir temp;
    ModelContainer container { CorvaneModelSchema::schema(),
        ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/bench.store")) };
    std::shared_ptr<Note> note;
    RecordingRecoveryService::Services services;
    int files = 0;

    OrphanedSession()
    {
        const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        bench::AudioTimeClock clock(start);
        ParallelRecordingManager manager(clock, {}, temp.path());
        // The returned segments are not needed. The manager and clock end with this constructor,
        // leaving only what is on disk for the search to work from.
        bench::recordMeeting(manager, clock, kMeetingSeconds);
        files = int(QDir(temp.path()).entryList(QDir::Files).size());

        QDir().mkpath(home.documents());
        // The provider is static and captures this object, so the object must stay in place for as
        // long as recordings resolve their URLs; the static in session() sees to that.
        NoteRecording::storageBaseURLProvider = [this] { return std::optional(QUrl::fromLocalFile(home.documents())); };
        note = std::make_shared<Note>(QStringLiteral("Planning"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
        container.mainContext().insert(note);
        container.mainContext().save();
        // Ties the files to the note through the session id the manager recorded under and the id
        // of the note just saved. The start is the same one the clock began from.
        RecordingSessionMarker::save({ manager.sessionId(), note->id(), start, QStringLiteral("coreAudioTap") });
        services.remoteLog.log
            = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        services.tempFolder = [this] { return temp.path(); };
    }
};

OrphanedSession& session()
{
    // Built on the first call, ahead of the caller's timed loop. The library may call a benchmark
    // several times to settle its iteration count, and the static keeps that from recording two
    // hours again.
    static OrphanedSession instance;
    return instance;
}

void BM_DiscoverTwoHourSession(benchmark::State& state)
{
    OrphanedSession& s = session();
    qsizetype found = 0;
    for (auto _ : state) {
        const auto sessions = RecordingRecoveryService::findOrphanedSessions(s.services);
        found = sessions.size();
        benchmark::DoNotOptimize(sessions.data());
    }
    state.counters["segment_files"] = s.files;
    state.counters["sessions"] = double(found);
}
BENCHMARK(BM_DiscoverTwoHourSession)->Unit(benchmark::kMillisecond);

// Runs last: the recovery uses up the session's files.
void BM_RecoverTwoHourSessionIntoItsNote(benchmark::State& state)
{
    OrphanedSession& s = session();
    for (auto _ : state) {
        const auto sessions = RecordingRecoveryService::findOrphanedSessions(s.services);
        // Exactly one session is required, as first() needs a non-empty list and a second session
        // would make the result ambiguous.
        if (sessions.size() != 1) {
            state.SkipWithError("the session was not found");
            return;
        }
        // Starts after the search, so recover_s covers the recovery alone while the benchmark's
        // own time includes both.
        QElapsedTimer timer;
        timer.start();
        const auto result = bench::wait(RecordingRecoveryService::recoverAndAttach(
            sessions.first(), s.container.mainContext(), QStringLiteral("en"), s.services));
        state.counters["recover_s"] = double(timer.elapsed()) / 1000.0;
        // Zero here means the recovery returned nothing; otherwise it can be held against the
        // estimate and the 7200 seconds recorded.
        state.counters["recovered_s"] = result ? result->duration : 0;
        state.counters["estimated_s"] = sessions.first().estimatedDuration;
    }
}
BENCHMARK(BM_RecoverTwoHourSessionIntoItsNote)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turns off info messages in every category, so they neither add to the timings nor break up
    // the results table.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
