// The home page over a store of 10,000 notes, 40 calendar events and 20
// queued jobs: the recent notes' query and first paint and a save's refresh,
// the dictation card's show rule with no transcribed note, a tick of the live
// meeting card, the whole page's first paint, a switch back to it from
// another screen, a note saved by another writer, and a drop of 50 files.
#include "OffscreenApp.h"
#include "app/calendar/AppleCalendarManager.h"
#include "app/calendar/CalendarManager.h"
#include "app/calendar/CalendarStore.h"
#include "app/meetings/NotificationManager.h"
#include "app/server/CloudTranscriptionJobAPI.h"
#include "app/server/HTTPClient.h"
#include "app/server/TranscriptionService.h"
#include "app/settings/MeetingSettings.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/ui/dashboard/DashboardView.h"
#include "app/ui/dashboard/DictationDiscoveryBannerModel.h"
#include "app/ui/dashboard/LiveMeetingBanner.h"
#include "app/ui/dashboard/RecentNotesSection.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "core/account/KeychainHelper.h"
#include "core/account/KeychainStore.h"
#include "core/async/Promise.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncClient.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/calendar/DeviceCalendarSource.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDBusConnection>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// A function-local static is built on first call, so the initializer of `homeReady` below can use
// it before main. It lives until the process ends, and QTemporaryDir then removes the folder with
// the store and the defaults in it.
QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

// The value is a by-product; the initializer runs for its effect, before main, so that whatever
// later asks for the home or XDG folders gets the temporary ones and the user's own settings and
// data stay out of the figures.
const bool homeReady = [] {
    const QByteArray path = QFile::encodeName(home().path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    return true;
}();

// The counts are also what the benchmarks check against: `kEvents` ends the wait in DashboardWorld
// and is compared again before the page is timed.
constexpr int kNotes = 10000;
constexpr int kJobs = 20;
constexpr int kEvents = 40;

// 10,000 notes with bodies and no transcript, newest first.
QString storePath()
{
    // The static lambda seeds the file once per process; later calls return the same path. Edits
    // saved by one benchmark therefore stay in the store that the next one opens.
    static const QString path = [] {
        const QString file = home().filePath(QStringLiteral("dashboard.store"));
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(file));
        ModelContext& context = container.mainContext();
        // The sentence has 43 characters, so a body has 43 * 48 = 2,064, which makes a query that
        // loads whole notes pay for their text.
        const QString body = QString(QStringLiteral("Discussed the roadmap and the launch plan. ")).repeated(48);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kNotes; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("Meeting %1").arg(i), body, std::nullopt, QString(),
                std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
            // Note 0 is dated now and note i is i minutes older, so note 9,999 lies almost seven
            // days back. The distinct dates give the newest-first order one possible result.
            note->setCreatedAt(now.addSecs(-60 * i));
            note->setUpdatedAt(now.addSecs(-60 * i));
            context.insert(note);
        }
        // One save for all 10,000 inserts. The container is local to the lambda and is gone before
        // the path is handed out, so DashboardWorld opens the file afresh.
        context.save();
        return file;
    }();
    return path;
}

// A job service that accepts calls and never answers, so no queued job can make progress and
// change the page while it is being timed.
class DashboardSilentAPI final : public CloudTranscriptionJobAPI {
public:
    QCoro::Task<QUuid> createTranscriptionJob(QString, TranscriptionOptions) override
    {
        // Nothing resolves this promise, so the coroutine stays suspended at the co_await. The
        // co_return after it gives the coroutine its result type and is not reached.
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
    // The stream reads from a new channel that nothing else holds a reference to here, so no
    // update is ever put into it.
    JobUpdateStream jobUpdates(QUuid) override { return JobUpdateStream(std::make_shared<JobUpdateChannel>()); }
};

// The on-device counterpart of DashboardSilentAPI: it reports a speech model that is ready, but a
// transcription started on it stays pending.
class DashboardSilentEngine final : public LocalSpeechEngine {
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
        // The progress callback is dropped and an empty one passed on, which is enough because
        // `transcribe` never reports progress.
        return transcribe(std::move(p), std::move(l), std::move(t), {});
    }
};

// The device's calendar: 40 events over the coming days, every other one
// with a meeting link.
class DashboardCalendarSource final : public DeviceCalendarSource {
public:
    // Event i starts 30 + 90 * i minutes after construction and lasts 45, so neighbours never
    // overlap. The last one, i = 39, starts 3,540 minutes ahead, which is 59 hours. The times are
    // relative to now, so the events are upcoming whenever the benchmark runs.
    DashboardCalendarSource()
    {
        const QDateTime start = QDateTime::currentDateTime().addSecs(30 * 60);
        for (int i = 0; i < kEvents; ++i) {
            DeviceCalendarEvent event;
            event.identifier = QStringLiteral("event-%1").arg(i);
            event.title = QStringLiteral("Customer call %1").arg(i);
            event.startDate = start.addSecs(qint64(i) * 90 * 60);
            event.endDate = event.startDate->addSecs(45 * 60);
            if (i % 2 == 0)
                event.url = QUrl(QStringLiteral("https://meet.google.com/abc-defg-%1").arg(100 + i));
            event.hasCalendar = true;
            event.calendarTitle = QStringLiteral("Work");
            m_events << event;
        }
    }
    DeviceCalendarAuthorizationStatus authorizationStatus() const override
    {
        return DeviceCalendarAuthorizationStatus::fullAccess;
    }
    QCoro::Task<bool> requestFullAccess() override { co_return true; }
    // Returns the events that overlap the asked range, not just those inside it. An event that
    // ends exactly at `start` is included, one that starts exactly at `end` is not. The
    // dereferences rely on the constructor having set both dates.
    QList<DeviceCalendarEvent> events(const QDateTime& start, const QDateTime& end) const override
    {
        QList<DeviceCalendarEvent> out;
        for (const DeviceCalendarEvent& event : m_events)
            if (*event.startDate < end && *event.endDate >= start)
                out << event;
        return out;
    }

private:
    QList<DeviceCalendarEvent> m_events;
};

// Called from the initializer of `google`, so the in-memory store is in place before the
// GoogleAuthManager is constructed. `setStore` is static and so acts on the whole process, not on
// one world.
GoogleAuthManager::Options dashboardGoogleOptions(UserDefaults& defaults)
{
    // Signed out, from a keychain of its own.
    KeychainHelper::setStore(std::make_shared<InMemoryKeychainStore>());
    GoogleAuthManager::Options options;
    options.clientID = QStringLiteral("1-a.apps.googleusercontent.com");
    options.defaults = &defaults;
    return options;
}

// The real job queue holding 20 jobs that never run, the real calendar
// manager and store over the device's 40 events, and the collaborators of
// the page that stay idle.
struct DashboardWorld {
    // The first world of the process also pays for seeding the store through `storePath`. The
    // benchmarks build their world ahead of the timed loop, so neither that nor the calendar load
    // below is measured.
    DashboardWorld()
        : container(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()))
        , watcher(container.mainContext(), 3600 * 1000)
    {
        CalendarManager::Options calendars;
        calendars.apple = &apple;
        calendars.google = &google;
        calendars.settings = &meetingSettings;
        calendarManager = std::make_unique<CalendarManager>(std::move(calendars));
        calendar = std::make_unique<CalendarStore>(calendarManager.get());
        {
            auto loading = calendarManager->refreshEvents();
            // The refresh needs the event loop, which nobody else runs here, so it is pumped until
            // all 40 events are in the store. After ten seconds the constructor goes on without
            // them; the benchmarks that paint the page compare the count themselves and report an
            // error.
            const QDeadlineTimer deadline(10000);
            while (calendar->events().size() < size_t(kEvents) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        RemoteLogger::Options options;
        options.ownThread = false;
        // No token here, nobody authenticated and an empty list of active jobs below: the
        // collaborators see a signed-out user.
        options.tokenProvider = [] { return std::optional<QString>(); };
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.corvane.debug"));
        remote = std::make_unique<RemoteLogger>(defaults, Bundle(QString(), info), std::nullopt, options);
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
        QList<QueuedJob> list;
        for (int i = 0; i < kJobs; ++i) {
            QueuedJob job;
            job.id = QUuid::createUuid();
            job.fileName = QStringLiteral("Call %1.m4a").arg(i);
            job.fileURL = QUrl::fromLocalFile(home().filePath(job.fileName));
            job.fileSize = 4'000'000;
            // Indexes 0, 4, 8, 12 and 16 are completed and the other 15 failed. None is waiting or
            // running, so the queue has no job to start, while the page still has rows of two
            // kinds to show.
            job.status = i % 4 == 0 ? TranscriptionJobStatus::completed : TranscriptionJobStatus::failed;
            job.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * i);
            list << job;
        }
        jobs->setJobs(list);
        SyncClient::Options o;
        o.defaults = &defaults;
        o.accountDefaults = &defaults;
        o.network = &network;
        o.accessTokenProvider = [] { return std::optional<QString>(); };
        sync = std::make_unique<SyncClient>(o);
    }

    // The result borrows pointers into this world and its import callback captures `this`, so a
    // view made from it must be destroyed first. The benchmarks ensure that by declaring the world
    // before the view.
    DashboardView::Dependencies dashboard()
    {
        DashboardView::Dependencies deps;
        deps.watcher = &watcher;
        deps.sync = sync.get();
        deps.jobQueue = jobs.get();
        deps.screenshotMode = false;
        deps.calendar.settings = &meetingSettings;
        deps.environment = environment();
        // Counts the files instead of importing them; BM_DropOfFiftyFiles compares the sum with
        // what it dropped.
        deps.model.onImportFiles = [this](const QList<QUrl>& urls) { imported += int(urls.size()); };
        return deps;
    }

    // Separate from `dashboard()` because BM_SidebarClickToDashboardPaint does not build the page
    // itself and hands just this part to the window content.
    DashboardEnvironment environment()
    {
        DashboardEnvironment environment;
        environment.defaults = &defaults;
        environment.analytics = &analytics;
        environment.calendar = calendar.get();
        return environment;
    }

    // The order of the members matters: they are built from top to bottom and destroyed in
    // reverse. `defaults` must precede the settings and the Google manager that use it, `device`
    // must precede `apple`, and `network` must precede `client`, which `transcription` needs in
    // turn.
    ModelContainer container;
    StoreChangeWatcher watcher;
    UserDefaults defaults { home().filePath(QStringLiteral("dashboard.defaults")) };
    AnalyticsService analytics { false, {} };
    MeetingSettings meetingSettings { defaults };
    DashboardCalendarSource device;
    AppleCalendarManager apple { { &device, nullptr, [] {} } };
    GoogleAuthManager google { dashboardGoogleOptions(defaults) };
    // These two are filled in the constructor's body, as the manager needs options that point at
    // members above. The store comes second, so it goes away before the manager whose pointer it
    // was given.
    std::unique_ptr<CalendarManager> calendarManager;
    std::unique_ptr<CalendarStore> calendar;
    DashboardSilentAPI api;
    DashboardSilentEngine engine;
    QNetworkAccessManager network;
    HTTPClient client { HTTPClient::Options { nullptr, &network, false } };
    TranscriptionService transcription { client };
    // No connection of this name is ever opened, so the object is a disconnected one and no
    // desktop notification can reach a real bus.
    NotificationManager quiet { QDBusConnection(QStringLiteral("corvane-no-bus")), { [] { return false; } } };
    std::unique_ptr<RemoteLogger> remote;
    std::unique_ptr<TranscriptionJobQueue> jobs;
    std::unique_ptr<SyncClient> sync;
    int imported = 0;
};

// A clock whose one timer fires when the benchmark says.
class DashboardTickClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override { return 0; }
    // Ignores the delay and the owner and keeps one callback, so a second call replaces the first.
    // The returned ids still differ, starting at 1.
    TimerId schedule(qint64, QObject*, std::function<void()> fn) override
    {
        m_fn = std::move(fn);
        return ++m_next;
    }
    // The id can be ignored because there is just one slot to empty.
    void cancel(TimerId) override { m_fn = nullptr; }
    void fire()
    {
        // Moved out before the call because the callback may schedule its next tick from inside
        // itself. That writes to `m_fn`, which must not be the function still running. With
        // nothing scheduled, `fire` does nothing.
        auto fn = std::move(m_fn);
        if (fn)
            fn();
    }

private:
    std::function<void()> m_fn;
    TimerId m_next = 0;
};

// QWidget::render paints at once into the image, without waiting for a paint event or needing a
// visible window. Creating the image is part of the time measured. DoNotOptimize keeps the pixels
// from being treated as unused.
void renderOnce(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

} // namespace

// The query of the 24 newest notes, the six cards and their first paint.
static void BM_RecentNotesQueryAndFirstPaint(benchmark::State& state)
{
    bench::offscreenApp();
    DashboardWorld world;
    for (auto _ : state) {
        // Everything from the dependencies to the section's destruction is inside the loop, so no
        // iteration can profit from a list or card made by an earlier one.
        RecentNotesSectionModel::Dependencies deps;
        deps.watcher = &world.watcher;
        deps.sync = world.sync.get();
        deps.screenshotMode = false;
        RecentNotesSection section(std::move(deps));
        section.resize(960, 560);
        renderOnce(section);
    }
}
BENCHMARK(BM_RecentNotesQueryAndFirstPaint)->Unit(benchmark::kMillisecond);

// A save of the newest note until the section has its new list.
static void BM_RecentNotesRefreshAfterSave(benchmark::State& state)
{
    bench::offscreenApp();
    DashboardWorld world;
    RecentNotesSectionModel::Dependencies deps;
    deps.watcher = &world.watcher;
    deps.sync = world.sync.get();
    deps.screenshotMode = false;
    RecentNotesSection section(std::move(deps));
    section.resize(960, 560);
    // `front()` needs a filled list, and the list is read right after construction with no events
    // run in between. The note belongs to the world's own context, so the save in the loop writes
    // this very object.
    std::shared_ptr<Note> newest = section.model().recentNotes().front();
    int changes = 0;
    QObject::connect(&section.model(), &RecentNotesSectionModel::changed, [&] { ++changes; });
    int i = 0;
    for (auto _ : state) {
        // Taken before the save, so that a change signalled during `save()` counts as well. Read
        // afterwards, it would leave the loop below waiting for a second change that nobody
        // causes.
        const int before = changes;
        newest->setTitle(QStringLiteral("Edited %1").arg(++i));
        world.container.mainContext().save();
        while (changes == before)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RecentNotesRefreshAfterSave)->Unit(benchmark::kMillisecond);

// The dictation card's show rule over 10,000 notes of which none has a transcript.
static void BM_DictationShowRuleWithoutTranscripts(benchmark::State& state)
{
    bench::offscreenApp();
    DashboardWorld world;
    for (auto _ : state) {
        DictationDiscoveryBannerModel::Dependencies deps;
        deps.watcher = &world.watcher;
        deps.defaults = &world.defaults;
        deps.analytics = &world.analytics;
        // A new model per iteration, so the rule is worked out from the store again and not taken
        // from an earlier answer.
        DictationDiscoveryBannerModel model(std::move(deps));
        model.beginVisit();
        // The seeded notes have no transcript, so the card must stay hidden. If it shows, the rule
        // took another path than the one this figure is meant for.
        if (model.isShown())
            state.SkipWithError("shown without a transcript");
    }
}
BENCHMARK(BM_DictationShowRuleWithoutTranscripts)->Unit(benchmark::kMillisecond);

// One firing of the live card's timer: the count, the label's new text and
// its repaint (the rest of the card does not change).
static void BM_LiveBannerTick(benchmark::State& state)
{
    bench::offscreenApp();
    // Declared before the banner, which holds on to it, so that it is still there when the banner
    // is destroyed.
    DashboardTickClock clock;
    MeetingItem meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Weekly product sync");
    meeting.duration = 1325;
    meeting.isLive = true;
    meeting.participantCount = 6;
    LiveMeetingBanner banner(
        meeting, [] {}, clock);
    banner.resize(900, banner.sizeHint().height());
    banner.show();
    // Handles the events of the first show here, so that the first tick is not charged for them.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // `fire` empties the clock's slot, so the next iteration has a tick to run if the callback
        // has scheduled one again.
        clock.fire();
        renderOnce(*banner.durationLabel());
    }
}
BENCHMARK(BM_LiveBannerTick)->Unit(benchmark::kMicrosecond);

// The whole page made and painted for the first time, 20 jobs queued.
static void BM_DashboardFirstPaint(benchmark::State& state)
{
    bench::offscreenApp();
    DashboardWorld world;
    // An error set before the loop makes the loop run no iterations, so a page without its events
    // yields an error instead of a figure that looks too good.
    if (world.calendar->events().size() != size_t(kEvents))
        state.SkipWithError("the calendar did not load its events");
    for (auto _ : state) {
        DashboardView view(world.dashboard());
        view.resize(1200, 900);
        view.show();
        // Runs what construction and showing have posted to the event loop, such as layout
        // requests, so that this work is part of the first paint's time.
        QCoreApplication::processEvents();
        renderOnce(view);
    }
}
BENCHMARK(BM_DashboardFirstPaint)->Unit(benchmark::kMillisecond);

// A sidebar click back to the home page, which stays alive between visits,
// until its first paint.
static void BM_SidebarClickToDashboardPaint(benchmark::State& state)
{
    bench::offscreenApp();
    DashboardWorld world;
    MainAppView::Dependencies deps;
    deps.context = &world.container.mainContext();
    deps.watcher = &world.watcher;
    deps.jobQueue = world.jobs.get();
    MainAppView window(std::move(deps));
    SidebarServices sidebar;
    sidebar.sync = world.sync.get();
    MainAppWindowContent content(window, sidebar, NotesLibraryServices {});
    // Set before the content is shown, so the home page has its calendar and defaults from the
    // start.
    content.setDashboardEnvironment(world.environment());
    content.resize(1400, 900);
    content.show();
    QCoreApplication::processEvents();
    if (world.calendar->events().size() != size_t(kEvents))
        state.SkipWithError("the calendar did not load its events");
    for (auto _ : state) {
        state.PauseTiming();
        // The way to the other screen, with the events it posts, runs while the clock is stopped.
        // Without draining them here they would be handled after ResumeTiming and counted as part
        // of the switch back.
        window.handleSidebarSelection(NavigationItem::tasks);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window.handleSidebarSelection(NavigationItem::dashboard);
        QCoreApplication::processEvents();
        // The page is dereferenced below, so a missing one must end the loop as well as report the
        // error.
        if (!content.dashboard()) {
            state.SkipWithError("no home page");
            break;
        }
        renderOnce(*content.dashboard());
    }
}
BENCHMARK(BM_SidebarClickToDashboardPaint)->Unit(benchmark::kMillisecond);

// A note saved by another writer until the page's recent notes have it.
static void BM_DashboardRefreshAfterOtherWriter(benchmark::State& state)
{
    bench::offscreenApp();
    DashboardWorld world;
    DashboardView view(world.dashboard());
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();
    // A second container on the same file plays the other writer: its save does not pass through
    // the world's own context, so the page has to learn of it from the store.
    ModelContainer other(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    FetchDescriptor<Note> newestOnly;
    // Newest first with a limit of one gives note 0. Editing the title leaves `createdAt` alone,
    // so this note stays at the head of the page's list and the edit concerns a card on display.
    newestOnly.sortBy = { { QStringLiteral("createdAt"), SortOrder::Reverse } };
    newestOnly.fetchLimit = 1;
    auto newest = other.mainContext().fetch(newestOnly);
    int changes = 0;
    QObject::connect(&view.recentNotes()->model(), &RecentNotesSectionModel::changed, [&] { ++changes; });
    // Counted across runs, which share the store: the title is always new.
    static int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        newest.front()->setTitle(QStringLiteral("From the assistant %1").arg(++i));
        other.mainContext().save();
        // Read before the poll for the same reason as in BM_RecentNotesRefreshAfterSave: the
        // change may be signalled while `poll()` still runs.
        const int before = changes;
        state.ResumeTiming();
        // Polled by hand, so the time covers the check of the store and the refresh that follows,
        // not the wait for the watcher's next turn.
        world.watcher.poll();
        while (changes == before)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_DashboardRefreshAfterOtherWriter)->Unit(benchmark::kMillisecond);

// A drop of 50 files (45 of them audio) handed to the import.
static void BM_DropOfFiftyFiles(benchmark::State& state)
{
    bench::offscreenApp();
    DashboardWorld world;
    DashboardView view(world.dashboard());
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();
    QMimeData data;
    QList<QUrl> urls;
    // Indexes 9, 19, 29, 39 and 49 become PDFs, which leaves 45 audio files. The files are not
    // created; the drop carries just their URLs.
    for (int i = 0; i < 50; ++i)
        urls << QUrl::fromLocalFile(home().filePath(
            QStringLiteral("call %1.%2").arg(i).arg(i % 10 == 9 ? QStringLiteral("pdf") : QStringLiteral("m4a"))));
    data.setUrls(urls);
    for (auto _ : state) {
        // The drag enters before it drops, as it would on a desktop. Both events go straight to
        // the view at the middle of its 1200 x 900 area, and sendEvent returns after they are
        // handled. They hold a pointer to `data`, which therefore lives outside the loop.
        QDragEnterEvent enter(QPoint(600, 450), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        QDropEvent drop(QPointF(600, 450), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
    }
    // The world is new in each run, so its count starts at 0 and must end at 45 per iteration, for
    // example 450 after ten. PDFs let through or a drop that was refused would both show up here.
    if (world.imported != 45 * int(state.iterations()))
        state.SkipWithError(qPrintable(QStringLiteral("the drop did not reach the import: %1 of %2")
                                .arg(world.imported)
                                .arg(45 * int(state.iterations()))));
}
BENCHMARK(BM_DropOfFiftyFiles)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
