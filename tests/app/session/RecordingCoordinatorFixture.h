/*
 * Runs a real recording coordinator on fakes, with a SQLite store file and folders private to the
 * test. makeServices wires the fakes into the coordinator, and the fake capture managers it
 * creates share one script of answers and counters. A test sets that script and the fixture's
 * fields, starts and stops recordings, and reads back the counters, the remote records and the
 * list of recordings handed to transcription. Service callbacks read the fixture's fields when
 * they are called, so a test can change those between steps; the plain pointers are copied once
 * and need makeCoordinator to take effect.
 */
#pragma once

#include "app/recording/RecordingAlertState.h"
#include "app/recording/RecordingSessionMarker.h"
#include "app/session/AudioRecordingCoordinator.h"
#include "app/transcription/TranscriptionModel.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"
#include "platform/power/PowerInhibitor.h"
#include "platform/power/SleepWatcher.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/StandInStreamClient.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace corvane::test {

// The capture engine as far as the coordinator sees it, with scripted
// answers: a start error, the session id of its recording manager, the files
// it writes, and the result of a stop or a salvage.
class FakeCaptureManager final : public MeetingCaptureManager {
public:
    // Kept apart from the manager because the coordinator owns and may drop the manager, while the
    // test still needs the script and the counters. Fake managers made by the fixture get the same
    // object, so starts and stops add up across sessions.
    struct Shared {
        int warmUps = 0;
        int starts = 0;
        int stops = 0;
        int salvages = 0;
        int pauses = 0;
        int resumes = 0;
        bool failWarmUp = false;
        std::optional<QString> startError;
        std::shared_ptr<RealtimeAudioSession> lastLive;
        std::optional<QString> markerSession = QStringLiteral("1767268800");
        std::optional<QString> systemFile;
        std::optional<QString> micFile;
        // Each stop or salvage takes the next; none left answers nothing.
        std::deque<Finished> results;
        double capturedSeconds = 12;
        // Held until released, to stop while a conversion is still running.
        std::optional<Promise<>> holdStop;
        std::function<void(const QList<double>&)> levels;
        std::optional<SystemAudioReading> systemAudio;
    };

    explicit FakeCaptureManager(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    QCoro::Task<> warmUp() override
    {
        ++m_shared->warmUps;
        // Gives up one event-loop turn, so the warm-up does not end inside the call and failWarmUp
        // is read after it.
        co_await NextTurnAwaiter {};
        if (m_shared->failWarmUp)
            throw std::runtime_error("no monitor");
    }
    QCoro::Task<> startRecording(std::shared_ptr<RealtimeAudioSession> live) override
    {
        // Counted before the scripted error is thrown, so a refused start still shows up here.
        ++m_shared->starts;
        m_shared->lastLive = live;
        if (m_shared->startError)
            throw std::runtime_error(m_shared->startError->toStdString());
        co_return;
    }
    void pauseRecording() override { ++m_shared->pauses; }
    void resumeRecording() override { ++m_shared->resumes; }
    QCoro::Task<Finished> stopAndConvertToM4A(std::function<void(double)> captureStopped) override
    {
        ++m_shared->stops;
        // The coroutine frame holds its own reference, so the script survives a wait during which
        // the coordinator destroys this manager.
        std::shared_ptr<Shared> shared = m_shared;
        // Reported before the hold: the coordinator learns the captured length, 12 s unless
        // scripted, while the conversion is still pending.
        captureStopped(shared->capturedSeconds);
        if (shared->holdStop) {
            // A copy shares its state with the test's promise, so resolving that one resumes this
            // stop, and replacing holdStop meanwhile does not touch it.
            const Promise<> hold = *shared->holdStop;
            co_await hold;
        }
        // Taken after the hold, so a held stop and a later one receive results in the order they
        // get past it, not the order they were called.
        Finished next = takeResult(*shared);
        co_return next;
    }
    QCoro::Task<Finished> salvageAndConvert() override
    {
        ++m_shared->salvages;
        Finished next = takeResult(*m_shared);
        co_return next;
    }
    QMetaObject::Connection observeAudioLevels(QObject*, std::function<void(const QList<double>&)> handler) override
    {
        // The handler is kept so a test can call it with levels; the empty connection leaves
        // nothing to disconnect.
        m_shared->levels = std::move(handler);
        return {};
    }
    std::optional<QString> recordingSessionId() const override { return m_shared->markerSession; }
    std::optional<SystemAudioReading> systemAudioReading() const override { return m_shared->systemAudio; }
    std::optional<QString> systemFileURL() const override { return m_shared->systemFile; }
    std::optional<QString> micFileURL() const override { return m_shared->micFile; }
    // Has a value even when neither path is scripted; the two URLs are then unset.
    std::optional<ParallelRecordingManager::RecordingResult> lastRecordingResult() const override
    {
        ParallelRecordingManager::RecordingResult result;
        result.systemURL = m_shared->systemFile;
        result.micURL = m_shared->micFile;
        return result;
    }

private:
    struct NextTurnAwaiter {
        bool await_ready() const noexcept { return false; }
        // Queues the resume on the application object instead of resuming here, so the coroutine
        // continues on a later turn of the event loop.
        void await_suspend(std::coroutine_handle<> h) const
        {
            QMetaObject::invokeMethod(
                qApp, [h] { h.resume(); }, Qt::QueuedConnection);
        }
        void await_resume() const noexcept { }
    };
    // Removes what it returns, so two queued results serve two stops or salvages in turn. An empty
    // queue gives nullopt, which is how a test scripts an engine that produced nothing.
    static Finished takeResult(Shared& shared)
    {
        if (shared.results.empty())
            return std::nullopt;
        Finished next = shared.results.front();
        shared.results.pop_front();
        return next;
    }

    std::shared_ptr<Shared> m_shared;
};

inline RealtimeAudioSession::Runtime standInSessionRuntime()
{
    RealtimeAudioSession::Runtime runtime;
    runtime.ownThread = false;
    return runtime;
}

// A live audio session that records what is asked of it, and of its client
// ("client fail notStarted"), in one list.
class FakeLiveSession final : public RealtimeAudioSession {
public:
    // The same list goes to the base's client and to this session, so their entries interleave in
    // call order. log may be moved only in the last initialiser: the client gets a copy and calls
    // is bound to the list first, and the reference stays valid because m_log keeps that list
    // alive.
    explicit FakeLiveSession(std::shared_ptr<QStringList> log = std::make_shared<QStringList>())
        : RealtimeAudioSession(std::make_shared<StandInStreamClient>(log), RealtimeAudioMode::mixed,
            std::numeric_limits<double>::quiet_NaN(), standInSessionRuntime())
        , calls(*log)
        , m_log(std::move(log))
    {
    }

    QStringList& calls;
    bool failStart = false;

    QCoro::Task<> start(QUrl, QString, bool) override
    {
        calls << QStringLiteral("start");
        if (failStart)
            throw std::runtime_error("stream refused");
        co_return;
    }
    void pause(double) override { calls << QStringLiteral("pause"); }
    void resume(double) override { calls << QStringLiteral("resume"); }
    void markTimelineUnresolved() override { calls << QStringLiteral("unresolved"); }
    // The time is part of the entry: endCapture(12) is logged as "endCapture 12".
    void endCapture(double at) override { calls << QStringLiteral("endCapture %1").arg(at); }
    QCoro::Task<RealtimeAudioSessionOutcome> finish(double at) override
    {
        calls << QStringLiteral("finish %1").arg(at);
        co_return RealtimeAudioSessionOutcome {};
    }
    QCoro::Task<> cancel() override
    {
        calls << QStringLiteral("cancel");
        co_return;
    }

private:
    std::shared_ptr<QStringList> m_log;
};

class FakeRealtime final : public RealtimeTranscription {
public:
    QUuid account = QUuid::createUuid();
    // Copied from account above, so the account for the token and the stored one agree until a
    // test changes one of them.
    std::optional<QUuid> storedAccount = account;
    bool makeNothing = false;
    bool failNextStart = false;
    std::vector<std::shared_ptr<FakeLiveSession>> sessions;
    std::function<void(const RealtimeStreamPreview&)> preview;
    QList<RealtimeAttemptKey> registered;
    QList<RealtimeAttemptKey> acknowledged;

    std::optional<RealtimeStreamConfiguration> configuration;

    std::shared_ptr<RealtimeAudioSession> makeSession(const RealtimeAttemptKey&,
        const RealtimeStreamConfiguration& streamConfiguration,
        std::function<void(const RealtimeStreamPreview&)> onPreview,
        std::function<void(const RealtimeStreamLogEvent&)>) override
    {
        // Recorded first, so a test can see what was asked for even when makeNothing refuses the
        // session.
        configuration = streamConfiguration;
        if (makeNothing)
            return nullptr;
        preview = std::move(onPreview);
        sessions.push_back(std::make_shared<FakeLiveSession>());
        // Works once: exchange clears the flag, so with it set the next session fails to start and
        // the one after starts normally.
        sessions.back()->failStart = std::exchange(failNextStart, false);
        return sessions.back();
    }
    // No token falls back to the stored account, the literal "token" gives account, and other
    // tokens give none.
    std::optional<QUuid> accountID(const std::optional<QString>& token) override
    {
        if (!token)
            return storedAccount;
        return *token == QStringLiteral("token") ? std::optional(account) : std::nullopt;
    }
    QCoro::Task<> beginAttempt(RealtimeAttemptKey key) override
    {
        registered << key;
        co_return;
    }
    QCoro::Task<> cancelAttempt(RealtimeAttemptKey key) override
    {
        acknowledged << key;
        co_return;
    }
    void logStreamEvent(const RealtimeStreamLogEvent&) override { }
    double currentHostTime() override { return 42; }
};

// Remote records the coordinator sends.
struct RemoteRecorder {
    struct Record {
        QString message;
        RemoteLogger::Level level;
        RemoteLogger::Category category;
        RemoteLogger::Metadata metadata;
    };
    std::vector<Record> records;

    // The sink captures this recorder by address, so the recorder must stay in place and outlive
    // whatever holds the sink.
    RemoteLogSink sink()
    {
        RemoteLogSink sink;
        sink.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                       const RemoteLogger::Metadata& metadata) {
            records.push_back({ message, level, category, metadata });
        };
        return sink;
    }
    // Matches the whole message and returns copies, which stay valid when more records arrive.
    std::vector<Record> named(const QString& message) const
    {
        std::vector<Record> out;
        for (const Record& record : records)
            if (record.message == message)
                out.push_back(record);
        return out;
    }
};

// A coordinator over fakes, a real SQLite store file in a private home, and a
// private temporary recordings folder.
class RecordingCoordinatorTest : public ::testing::Test {
public:
    struct Transcribed {
        std::shared_ptr<NoteRecording> recording;
        std::shared_ptr<AudioRecordingCoordinator::RealtimeResultTask> live;
    };

    // The store path comes from home and context refers into container, so home, container and
    // context must be declared in that order.
    RecordingCoordinatorTest()
        : container(CorvaneModelSchema::schema(),
            ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")))
        , context(container.mainContext())
    {
        // These hooks are static and so shared by the whole process; the provider captures this
        // fixture and must be cleared before it goes away.
        NoteRecording::storageBaseURLProvider = [this] { return std::optional(QUrl::fromLocalFile(base())); };
        NoteRecording::fileExistenceChecker = nullptr;
        NoteRecording::fallbackFileURLResolver = nullptr;
        capture = std::make_shared<FakeCaptureManager::Shared>();
        makeCoordinator();
    }
    ~RecordingCoordinatorTest() override
    {
        // Goes first, while the storage provider and the fakes it points to still work.
        coordinator.reset();
        NoteRecording::storageBaseURLProvider = nullptr;
    }

    void makeCoordinator()
    {
        // The old coordinator goes before the new one is built, so the two never act on the same
        // models at once.
        coordinator.reset();
        coordinator
            = std::make_unique<AudioRecordingCoordinator>(recording, liveAudio, transcriptionModel, makeServices());
    }

    // The fixture's fakes as a coordinator's services.
    AudioRecordingCoordinator::Services makeServices()
    {
        AudioRecordingCoordinator::Services services;
        services.clock = &clock;
        services.remoteLog = remote.sink();
        // A test's factory wins over the fake, and both paths count in managersMade.
        services.makeCaptureManager = [this]() -> std::unique_ptr<MeetingCaptureManager> {
            ++managersMade;
            if (makeCaptureManager)
                return makeCaptureManager();
            return std::make_unique<FakeCaptureManager>(capture);
        };
        services.systemAudioCaptureAvailable = [this] { return systemAudio; };
        services.availableCapacity = [this](const QString& path) {
            capacityAskedFor = path;
            return freeBytes;
        };
        services.tempRecordingsDirectory = [this] { return tempFolder.path(); };
        services.realtime = &realtime;
        services.realtimeEnabled = [this] { return realtimeSwitch; };
        services.provider = [this] { return provider; };
        services.accessToken = [this] { return token; };
        services.baseURL = [this] { return baseURL; };
        services.defaultLanguage = [this] { return language; };
        // Only notes what would be transcribed; no transcription runs, so the size of the list
        // tells tests when a recording has reached this step.
        services.transcribe = [this](const std::shared_ptr<NoteRecording>& recording, ModelContext&,
                                  const std::shared_ptr<AudioRecordingCoordinator::RealtimeResultTask>& live) {
            transcribed.push_back({ recording, live });
        };
        services.isStoreDegraded = [this] { return storeDegraded; };
        services.noteVisibility = [this] { return visibility; };
        services.alerts = &alerts;
        services.resetDictationHold = [this] { ++holdResets; };
        services.markEnergy = [this](const QString& event) { energy << event; };
        // Copied as plain pointers here, unlike the callbacks that look at the fixture later: set
        // power and sleepWatcher before makeCoordinator.
        services.power = power;
        services.sleepWatcher = sleepWatcher;
        return services;
    }

    QString base() const { return home.documents(); }

    std::shared_ptr<Note> makeNote(const QString& title = QStringLiteral("Weekly sync"))
    {
        auto note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        // Inserted and saved, because the coordinator turns away notes that are not in the live
        // context.
        context.insert(note);
        context.save();
        return note;
    }

    // A file of `bytes` in the temporary recordings folder.
    QString tempFile(const QString& name, qsizetype bytes = 4096)
    {
        const QString path = tempFolder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Zero bytes leaves an empty file, which the empty-audio cases use. The file is closed
        // when the function returns, so the bytes are written out before the caller uses the path.
        file.write(QByteArray(bytes, 'a'));
        return path;
    }

    // Starts a recording into `note` and waits for the start to end.
    void start(const std::shared_ptr<Note>& note, AudioRecordingCoordinator::Completion completion = {},
        std::optional<QString> lang = std::nullopt)
    {
        runTask(coordinator->startRecording(note, lang, std::move(completion)));
    }
    // The session has no target, so its file is stashed or retained unless a completion is
    // attached later.
    void startWithoutNote() { runTask(coordinator->startRecordingSession()); }

    static ParallelRecordingManager::ConversionResult success(const QString& url)
    {
        return { ParallelRecordingManager::ConversionResult::Kind::success, url, {} };
    }
    static ParallelRecordingManager::ConversionResult partial(const QList<AudioRecordingCoordinator::Segment>& pieces)
    {
        ParallelRecordingManager::ConversionResult result;
        result.kind = ParallelRecordingManager::ConversionResult::Kind::partialSuccess;
        for (const auto& piece : pieces)
            result.pieces.append({ piece.url, piece.duration });
        return result;
    }

    // Sorted here because tests index by position and the note's own order is not relied on.
    std::vector<std::shared_ptr<NoteRecording>> recordingsOf(const std::shared_ptr<Note>& note)
    {
        auto recordings = note->recordings();
        std::sort(recordings.begin(), recordings.end(),
            [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
        return recordings;
    }

    TestHome home;
    QTemporaryDir tempFolder;
    FakeClock clock;
    ModelContainer container;
    ModelContext& context;
    RemoteRecorder remote;
    FakeRealtime realtime;
    RecordingAlertState alerts;
    std::shared_ptr<FakeCaptureManager::Shared> capture;
    // A real capture manager instead of the fake (before makeCoordinator).
    std::function<std::unique_ptr<MeetingCaptureManager>()> makeCaptureManager;
    int managersMade = 0;
    bool systemAudio = true;
    std::optional<qint64> freeBytes = 50'000'000'000;
    QString capacityAskedFor;
    bool realtimeSwitch = false;
    TranscriptionProviderType provider = TranscriptionProviderType::cloud;
    std::optional<QString> token = QStringLiteral("token");
    QString baseURL = QStringLiteral("https://api.example.test");
    QString language = QStringLiteral("de");
    bool storeDegraded = false;
    AudioRecordingCoordinator::NoteVisibility visibility;
    int holdResets = 0;
    PowerInhibitor* power = nullptr;
    SleepWatcher* sleepWatcher = nullptr;
    QStringList energy;
    std::vector<Transcribed> transcribed;
    RecordingModel recording;
    LiveAudioModel liveAudio { clock };
    TranscriptionModel transcriptionModel;
    std::unique_ptr<AudioRecordingCoordinator> coordinator;
};

} // namespace corvane::test
