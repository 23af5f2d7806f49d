// The transcriptions list over a real store of 10,000 transcribed recordings
// (500 of them waiting on the device) and 200 queued jobs: building the
// items, following one status change, a new jobs list, every queue
// position, and the screen's first cards, repaint, scrolling and ticking.

#include "OffscreenApp.h"
#include "ResidentMemory.h"

#include "app/meetings/NotificationManager.h"
#include "app/server/CloudTranscriptionJobAPI.h"
#include "app/server/HTTPClient.h"
#include "app/server/TranscriptionService.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/ui/lists/TranscriptionItemCard.h"
#include "app/ui/lists/TranscriptionItemsModel.h"
#include "app/ui/lists/TranscriptionsView.h"
#include "core/async/Clock.h"
#include "core/async/Promise.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

using namespace corvane;

namespace {

// Holds the store file, the queue's defaults and the paths of the queued jobs. Made on first use
// and removed at exit.
QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}
// Sets the folders before main runs, so that what the benchmarks start later reads and writes
// below the temporary home.
const bool homeReady = [] {
    const QByteArray path = QFile::encodeName(home().path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    return true;
}();

constexpr int kRecordings = 10000;
// Follows from seed(): one recording in 20 of 10,000 is pending on the device.
// BM_EveryQueuePosition checks it, so a change to kRecordings or to that rule has to be matched
// here.
constexpr int kPendingLocal = 500;
constexpr int kJobs = 200;

// A server that never answers. Each call waits on a promise that nobody fulfils, so a job can
// neither finish nor fail while something is being measured.
class SilentAPI final : public CloudTranscriptionJobAPI {
public:
    QCoro::Task<QUuid> createTranscriptionJob(QString, TranscriptionOptions) override
    {
        Promise<QUuid> never;
        QUuid id = co_await never;
        co_return id;
    }
    QCoro::Task<TranscriptionJob> getJobStatus(QUuid) override
    {
        Promise<TranscriptionJob> never;
        TranscriptionJob job = co_await never;
        co_return job;
    }
    // Nothing holds the sending side of this fresh channel, so no update ever arrives.
    JobUpdateStream jobUpdates(QUuid) override { return JobUpdateStream(std::make_shared<JobUpdateChannel>()); }
};

// Reports speech recognition as ready and the speaker model as missing, and never finishes a
// transcription. Work handed to it stays under way without using processor time.
class SilentEngine final : public LocalSpeechEngine {
public:
    OnDeviceModelState asrModelState() const override { return OnDeviceModelState::ready(); }
    OnDeviceModelState diarizationModelState() const override { return OnDeviceModelState::notDownloaded(); }
    QCoro::Task<LocalTranscriptionResult> transcribe(
        QString, std::optional<QString>, CancellationToken, std::function<void(double)>) override
    {
        Promise<LocalTranscriptionResult> never;
        LocalTranscriptionResult r = co_await never;
        co_return r;
    }
    QCoro::Task<LocalTranscriptionResult> transcribeWithDiarization(
        QString p, std::optional<QString> l, CancellationToken t, std::function<void(double)>) override
    {
        // The progress callback can be dropped, since transcribe() never calls one.
        return transcribe(std::move(p), std::move(l), std::move(t), {});
    }
};

// The one file that seed() fills and that each benchmark's container then opens.
QString storePath() { return home().filePath(QStringLiteral("transcriptions.store")); }

// One store for the whole program: every tenth recording has a note, every
// 20th waits on the device, every 7th is still running.
void seed()
{
    // Does its work once per process, as several benchmarks, and repeated calls of the same one,
    // ask for it. The container is local and closes on return, so later containers load the data
    // from the file and not from objects left in memory.
    static bool seeded = false;
    if (seeded)
        return;
    seeded = true;
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    ModelContext& context = container.mainContext();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kRecordings; ++i) {
        auto recording = std::make_shared<NoteRecording>(60.0 + i % 600, 0, std::nullopt);
        recording->setOriginalFilename(QStringLiteral("Recording %1.m4a").arg(i));
        // One minute apart going back from now, so recording 0 is the newest and the 10,000 cover
        // just under seven days.
        recording->setRecordedAt(now.addSecs(-60 * i));
        if (i % 10 == 0) {
            auto note = std::make_shared<Note>(QStringLiteral("Meeting %1").arg(i), QString(), std::nullopt, QString(),
                std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
            context.insert(note);
            // A recording with a note is not inserted by itself: it enters the context through the
            // note, which was inserted just before.
            note->addToRecordings(recording);
        } else {
            context.insert(recording);
        }
        auto t = std::make_shared<LocalTranscription>(QStringLiteral("Discussed the launch plan and owners."));
        // The tests run in this order, so a number that fits both, such as 140, is pending and not
        // running. That gives 500 pending, 1,357 transcribing and 8,143 enhanced. A pending
        // recording also has a note, because a multiple of 20 is a multiple of 10.
        if (i % 20 == 0) {
            t->setStatus(TranscriptionStatus::pending);
            t->setProviderType(TranscriptionProviderType::local);
        } else if (i % 7 == 0) {
            t->setStatus(TranscriptionStatus::transcribing);
            // A running transcription gets a recent start, five seconds before the seeding.
            t->setStartedAt(now.addSecs(-5));
        } else {
            t->setStatus(TranscriptionStatus::enhanced);
            t->setCleanedText(QStringLiteral("Discussed the launch plan and its owners."));
        }
        recording->setTranscription(t);
    }
    context.save();
}

// Makes 200 file jobs with new ids on each call: 50 transcribing at 40 and 150 completed at 100.
QList<QueuedJob> jobsList()
{
    QList<QueuedJob> jobs;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kJobs; ++i) {
        QueuedJob job;
        job.id = QUuid::createUuid();
        job.fileURL = QUrl::fromLocalFile(home().filePath(QStringLiteral("job-%1.wav").arg(i)));
        job.fileName = QStringLiteral("Import %1.wav").arg(i);
        job.status = i % 4 == 0 ? TranscriptionJobStatus::transcribing : TranscriptionJobStatus::completed;
        job.progress = i % 4 == 0 ? 40 : 100;
        // Jobs lie 97 seconds apart and recordings 60, so by date the two kinds mix. The oldest
        // job is 19,303 seconds back, which puts the jobs among roughly the newest 320 recordings.
        job.createdAt = now.addSecs(-97 * i);
        jobs.append(job);
    }
    return jobs;
}

// The real job queue, its collaborators idle.
struct Queues {
    // Wires the queue to idle collaborators: nobody is signed in, the server's list of active jobs
    // is empty and a model download ends at once. The queue receives pointers to members of this
    // struct, so they have to live as long as it does.
    Queues()
    {
        RemoteLogger::Options options;
        options.ownThread = false;
        options.tokenProvider = [] { return std::optional<QString>(); };
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.corvane.debug"));
        remote
            = std::make_unique<RemoteLogger>(UserDefaults::standard(), Bundle(QString(), info), std::nullopt, options);
        TranscriptionJobQueue::Services services;
        services.api = &api;
        services.activeJobs = []() -> QCoro::Task<QList<TranscriptionJob>> { co_return QList<TranscriptionJob>(); };
        services.transcription = &transcription;
        services.isAuthenticated = [] { return false; };
        services.speech = &engine;
        services.downloadModels = []() -> QCoro::Task<> { co_return; };
        services.notifications = &quiet;
        services.remoteLogger = remote.get();
        services.defaults = &defaults;
        jobs = std::make_unique<TranscriptionJobQueue>(services);
        // Replaces whatever the new queue holds with the 200 jobs, before a model is attached to
        // it.
        jobs->setJobs(jobsList());
    }
    // The order of the members matters. The client needs the network manager and the transcription
    // service needs the client, so each comes after what it uses. The queue is last and is
    // therefore destroyed first, while the objects it points to still exist.
    SilentAPI api;
    SilentEngine engine;
    QNetworkAccessManager network;
    HTTPClient client { HTTPClient::Options { nullptr, &network, false } };
    TranscriptionService transcription { client };
    // No bus connection was opened under this name, so the manager has no desktop to notify.
    NotificationManager quiet { QDBusConnection(QStringLiteral("corvane-no-bus")), { [] { return false; } } };
    UserDefaults defaults { home().filePath(QStringLiteral("queue.defaults")) };
    std::unique_ptr<RemoteLogger> remote;
    std::unique_ptr<TranscriptionJobQueue> jobs;
};

// Where the pending on-device recordings wait: in store order.
TranscriptionQueuePositions pendingPositions(const TranscriptionItemsModel& model)
{
    TranscriptionQueuePositions positions;
    for (const TranscriptionItem& item : model.items()) {
        // The size is read before the insertion, so the first item gets 0 and the third gets 2.
        // Items pending with another provider, and file jobs that are not pending, take no number.
        if (item.status == TranscriptionJobStatus::pending && item.provider == TranscriptionProviderType::local)
            positions.firstIndex.insert(item.id, int(positions.firstIndex.size()));
    }
    positions.pendingCount = int(positions.firstIndex.size());
    return positions;
}

// Times the construction of the model together with its first row count. Opening the store and
// creating the watcher happen while the clock is stopped, and each iteration uses a new container,
// so recordings loaded by the previous one are not reused.
void BM_ItemsFirstBuild(benchmark::State& state)
{
    bench::offscreenApp();
    seed();
    Queues queues;
    for (auto _ : state) {
        state.PauseTiming();
        auto container
            = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        auto watcher = std::make_unique<StoreChangeWatcher>(container->mainContext());
        state.ResumeTiming();
        auto model = std::make_unique<TranscriptionItemsModel>(*watcher, *queues.jobs, nullptr, Clock::system());
        benchmark::DoNotOptimize(model->rowCount());
        // The build alone: the list going away is not counted.
        state.PauseTiming();
        // 10,000 recordings and 200 jobs have to give 10,200 rows; a model that filled itself
        // later would fail here instead of looking fast.
        if (model->rowCount() != kRecordings + kJobs)
            state.SkipWithError("wrong row count");
        // Taken down in the reverse of the order of building: the model refers to the watcher, and
        // the watcher to the container's context.
        model.reset();
        watcher.reset();
        container.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ItemsFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// The store's part of the first build: the recordings with their
// transcriptions and notes, fetched into a fresh context.
void BM_RecordingsFetchAlone(benchmark::State& state)
{
    bench::offscreenApp();
    seed();
    for (auto _ : state) {
        state.PauseTiming();
        auto container
            = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        state.ResumeTiming();
        FetchDescriptor<NoteRecording> all;
        // Asks for both relationships along with the recordings, so that the time covers the
        // related objects as well.
        all.relationshipKeyPathsForPrefetching = { QStringLiteral("transcription"), QStringLiteral("note") };
        benchmark::DoNotOptimize(container->mainContext().fetch(all).size());
    }
}
BENCHMARK(BM_RecordingsFetchAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

// A model attached to a real store and a real queue, ready to follow changes. The members stand in
// order of dependence, so the model goes first at the end and the queues last.
struct LiveList {
    LiveList()
    {
        // Must come before the container is opened, or the first benchmark to run would open an
        // empty store.
        seed();
        container
            = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        watcher = std::make_unique<StoreChangeWatcher>(container->mainContext());
        model = std::make_unique<TranscriptionItemsModel>(*watcher, *queues.jobs, nullptr, Clock::system());
    }
    Queues queues;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<StoreChangeWatcher> watcher;
    std::unique_ptr<TranscriptionItemsModel> model;
};

// Changes one transcription in the middle of the list and counts the model's dataChanged signals.
// The count must equal the iterations exactly, so a change that is missed, signalled twice or put
// off until the event loop runs makes the benchmark fail.
void BM_OneStatusChangeToRowSignal(benchmark::State& state)
{
    bench::offscreenApp();
    LiveList list;
    const TranscriptionItem& middle = list.model->item(kRecordings / 2);
    const auto transcription = middle.recording()->transcription();
    int signals = 0;
    QObject::connect(list.model.get(), &QAbstractItemModel::dataChanged, [&] { ++signals; });
    bool flip = false;
    for (auto _ : state) {
        // Alternates between two statuses so that each call is a real change from the one before.
        // Seeding never uses failed, so the first step is one too.
        flip = !flip;
        transcription->setStatus(flip ? TranscriptionStatus::failed : TranscriptionStatus::enhanced);
    }
    if (signals != int(state.iterations()))
        state.SkipWithError("a change went unsignalled");
}
BENCHMARK(BM_OneStatusChangeToRowSignal)->Unit(benchmark::kMicrosecond);

// From the queue's announcement of its new list to the model done with it
// (the queue's own saving of the list is not counted).
void BM_NewJobsListApplied(benchmark::State& state)
{
    bench::offscreenApp();
    seed();
    Queues queues;
    QElapsedTimer since;
    // Nanoseconds summed over all announcements.
    qint64 total = 0;
    // Connected before the model, so it runs first; the last one after it.
    QObject::connect(queues.jobs.get(), &TranscriptionJobQueue::jobsChanged, [&] { since.start(); });
    auto container
        = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    StoreChangeWatcher watcher(container->mainContext());
    TranscriptionItemsModel model(watcher, *queues.jobs, nullptr, Clock::system());
    // Direct connections run in the order in which they were made, so this slot sees the time
    // after the model's own has returned.
    QObject::connect(queues.jobs.get(), &TranscriptionJobQueue::jobsChanged, [&] { total += since.nsecsElapsed(); });
    QList<QueuedJob> jobs = queues.jobs->jobs();
    int progress = 0;
    for (auto _ : state) {
        // Progress runs from 1 to 98 and starts over. Each list therefore differs from the last,
        // and the job never reaches 0 or 100.
        jobs[0].progress = 1 + (progress++ % 98);
        queues.jobs->setJobs(jobs);
    }
    // Nanoseconds to microseconds per iteration: 4,500,000 ns over 30 iterations gives 150. This
    // counter is the figure for the model; the benchmark's own time also holds the queue's work.
    state.counters["model_us"] = double(total) / 1e3 / double(state.iterations());
}
BENCHMARK(BM_NewJobsListApplied)->Unit(benchmark::kMicrosecond);

// Asks each item of the list for its place in the queue, against positions worked out once before
// the loop. The expected 500 are checked first, so that the time belongs to a known amount of
// work.
void BM_EveryQueuePosition(benchmark::State& state)
{
    bench::offscreenApp();
    LiveList list;
    const TranscriptionQueuePositions positions = pendingPositions(*list.model);
    if (positions.pendingCount != kPendingLocal)
        state.SkipWithError("unexpected pending count");
    int found = 0;
    for (auto _ : state) {
        // Starts from zero on each pass, so the counter reported at the end is that of one pass
        // and not a sum.
        found = 0;
        for (const TranscriptionItem& item : list.model->items())
            found += item.queuePosition(positions) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["positions"] = found;
}
BENCHMARK(BM_EveryQueuePosition)->Unit(benchmark::kMillisecond);

// Connects a view to the prepared list and queues, with actions that do nothing. The pointers are
// borrowed: the list and the local queue have to outlive the view, which is why the benchmarks
// declare their Screen first.
TranscriptionsViewModel::Dependencies screenDependencies(LiveList& list, LocalTranscriptionQueue& local)
{
    TranscriptionsViewModel::Dependencies deps;
    deps.watcher = list.watcher.get();
    deps.jobQueue = list.queues.jobs.get();
    deps.localQueue = &local;
    deps.transcribe = [](const std::shared_ptr<NoteRecording>&, ModelContext&) {};
    deps.cancelTranscription = [](const QUuid&, const std::shared_ptr<LocalTranscription>&, ModelContext*) {};
    return deps;
}

// What a view needs around it. The local queue takes pointers into the list, so it is declared
// after it and destroyed before it.
struct Screen {
    LiveList list;
    LocalTranscriptionQueue local { LocalTranscriptionQueue::Services {
        &list.queues.engine, nullptr, nullptr, list.queues.remote.get(), nullptr, nullptr } };
};

// Covers the making of the view, its layout, the first paint and the events that these leave
// behind. The store and the queues are built once before the loop. The check for visible cards
// runs with the clock stopped and guards against timing an empty screen.
void BM_ScreenShownToFirstCardsPainted(benchmark::State& state)
{
    bench::offscreenApp();
    Screen screen;
    for (auto _ : state) {
        TranscriptionsView view(screenDependencies(screen.list, screen.local));
        view.resize(1000, 800);
        view.show();
        // Paints what is on the screen now.
        view.repaint();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (view.cardList()->visibleCards().isEmpty())
            state.SkipWithError("no cards");
        view.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScreenShownToFirstCardsPainted)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StatusChangeToCardRepainted(benchmark::State& state)
{
    bench::offscreenApp();
    Screen screen;
    TranscriptionsView view(screenDependencies(screen.list, screen.local));
    view.resize(1000, 800);
    view.show();
    QCoreApplication::processEvents();
    // This card has to stand for a recording, since a file job has no transcription whose status
    // could be changed.
    TranscriptionItemCard* card = view.cardList()->visibleCards().at(1);
    const auto transcription = card->item().recording()->transcription();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        transcription->setStatus(flip ? TranscriptionStatus::failed : TranscriptionStatus::enhanced);
        // Paints at once, so the time runs from the status change to the finished drawing and does
        // not depend on the event loop.
        card->repaint();
    }
}
BENCHMARK(BM_StatusChangeToCardRepainted)->Unit(benchmark::kMillisecond);

// Pages through the whole list once, painting after each page, and reports the number of pages and
// the growth in resident memory.
void BM_ScrollToTheEnd(benchmark::State& state)
{
    bench::offscreenApp();
    Screen screen;
    for (auto _ : state) {
        // Begun before the view exists and reported while it is still alive, so the growth
        // includes the view and the cards it made on the way.
        bench::ResidentGrowth growth;
        TranscriptionsView view(screenDependencies(screen.list, screen.local));
        view.resize(1000, 800);
        view.show();
        QCoreApplication::processEvents();
        QScrollBar* bar = view.cardList()->verticalScrollBar();
        int steps = 0;
        // The maximum is read again on each pass, so the loop still reaches the end if the range
        // changes while scrolling. QScrollBar clamps the value, so the last step lands exactly on
        // the maximum.
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            view.cardList()->viewport()->repaint();
            ++steps;
        }
        state.counters["pages"] = steps;
        growth.report(state);
    }
}
BENCHMARK(BM_ScrollToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// CPU time of the process over wall time while 50 running cards tick on
// the real clock for two seconds.
void BM_FiftyActiveCardsTicking(benchmark::State& state)
{
    constexpr int kRunning = 50;
    bench::offscreenApp();
    Screen screen;
    for (auto _ : state) {
        TranscriptionsView view(screenDependencies(screen.list, screen.local));
        // A first size that is surely tall enough for 50 cards; the exact height can be worked out
        // once the layout is known.
        view.resize(1000, kRunning * TranscriptionCardList::pitch + 200);
        view.show();
        QCoreApplication::processEvents();
        // Room for 50 cards under the header, and no more.
        const int listHeight
            = TranscriptionCardList::margin + kRunning * TranscriptionCardList::pitch - TranscriptionCardList::spacing;
        // The view's height less the viewport's is what the header and frame take up. Adding the
        // wanted list height to it leaves the viewport at exactly that height.
        view.resize(1000, view.height() - view.cardList()->viewport()->height() + listHeight);
        QCoreApplication::processEvents();
        // The first 50 cards run: the recordings' transcriptions and the file jobs.
        QList<QueuedJob> jobs = screen.list.queues.jobs->jobs();
        const QList<TranscriptionItemCard*> cards = view.cardList()->visibleCards().mid(0, kRunning);
        for (TranscriptionItemCard* card : cards) {
            // Recordings change directly in the store's objects. File jobs are matched by id in a
            // copy of the list, which goes to the queue once, after the loop.
            if (const auto recording = card->item().recording()) {
                recording->transcription()->setStatus(TranscriptionStatus::transcribing);
                continue;
            }
            for (QueuedJob& job : jobs)
                if (job.id == card->item().id)
                    job.status = TranscriptionJobStatus::transcribing;
        }
        screen.list.queues.jobs->setJobs(jobs);
        QCoreApplication::processEvents();
        // The CPU figure means something only if exactly 50 cards tick, so the model's own count
        // of timers is checked.
        const int timers = view.model().runningTimerCount();
        if (timers != kRunning)
            state.SkipWithError("not every card runs");
        timespec cpu0 {};
        // Counts the processor time of all threads of the process. It is read after the cards were
        // started and their events handled, so the setup is left out.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        QElapsedTimer wall;
        wall.start();
        // The event loop sleeps between timers, so what is used in these two seconds is the
        // ticking and its repainting.
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        idle.exec();
        timespec cpu1 {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        // The nanosecond part may be negative and still comes out right: 1 second and -900,000,000
        // ns give 1,000 - 900 = 100 ms, which is 5 percent of 2,000 ms.
        const double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
        state.counters["ticking_cards"] = timers;
        state.counters["cpu_percent"] = 100.0 * cpuMs / double(wall.elapsed());
    }
}
// Once is enough, as the pass has a fixed length. The time shown is mostly the two-second wait;
// the result is in the counters.
BENCHMARK(BM_FiftyActiveCardsTicking)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
