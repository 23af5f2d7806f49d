/*
 * Sets up the ground the transcription list tests stand on and offers builders that fill it with
 * notes, recordings and queue jobs. The constructor wires the parts together by address, so the
 * order in which members are declared, built and torn down keeps the borrowed pointers valid.
 * Recordings go through the main context and are saved, while a queue job is a plain value that a
 * test hands to the job queue itself. Ages are counted back from one fake clock, which a test
 * moves by hand, so durations and progress come out exact.
 */
#pragma once

#include "app/diagnostics/MemoryMonitor.h"
#include "app/meetings/NotificationManager.h"
#include "app/server/CloudTranscriptionJobAPI.h"
#include "app/server/HTTPClient.h"
#include "app/server/JobService.h"
#include "app/server/TranscriptionService.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "core/async/CancellationError.h"
#include "core/async/Promise.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingAnalytics.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <memory>
#include <optional>

namespace corvane::test {

// An on-device engine and a server that take work and never answer, so
// whatever starts stays running until it is cancelled.
class ListsHangingEngine final : public LocalSpeechEngine {
public:
    // The two models answer differently: speech recognition is ready while diarization is not
    // downloaded, so code that asks for both meets a half-equipped device.
    OnDeviceModelState asrModelState() const override { return OnDeviceModelState::ready(); }
    OnDeviceModelState diarizationModelState() const override { return OnDeviceModelState::notDownloaded(); }
    QCoro::Task<LocalTranscriptionResult> transcribe(
        QString, std::optional<QString>, CancellationToken token, std::function<void(double)>) override
    {
        return hang(std::move(token));
    }
    QCoro::Task<LocalTranscriptionResult> transcribeWithDiarization(
        QString, std::optional<QString>, CancellationToken token, std::function<void(double)>) override
    {
        return hang(std::move(token));
    }
    int calls = 0;

private:
    // Counts the call and then waits on a promise that nothing resolves. The token is the only way
    // out: cancelling it rejects the promise, and the waiting coroutine ends with
    // CancellationError instead of a result.
    QCoro::Task<LocalTranscriptionResult> hang(CancellationToken token)
    {
        ++calls;
        Promise<LocalTranscriptionResult> waiting;
        // The callback holds a copy of the promise that shares its state with the awaited one. It
        // copies once more inside because a capture is const in a lambda that is not mutable. As a
        // local of the coroutine, the registration stays alive for as long as the wait lasts.
        CancellationRegistration registration(
            token, [waiting] { Promise(waiting).reject(std::make_exception_ptr(CancellationError())); });
        LocalTranscriptionResult given = co_await waiting;
        co_return given;
    }
};

class ListsSilentJobAPI final : public CloudTranscriptionJobAPI {
public:
    QCoro::Task<QUuid> createTranscriptionJob(QString, TranscriptionOptions) override
    {
        // Nobody else holds this promise, so it is neither resolved nor rejected and the request
        // stays open.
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
    // The channel is new and no one keeps a pointer to its sending side, so the stream stays open
    // without an update.
    JobUpdateStream jobUpdates(QUuid) override { return JobUpdateStream(std::make_shared<JobUpdateChannel>()); }
};

// A real store file in a private home with its change watcher, the real job
// queue and on-device queue over engines that never answer, and a fake clock.
class TranscriptionListsTest : public SettingsTest {
protected:
    TranscriptionListsTest()
    {
        start();
        clearHooks();
        // The store file lies directly in this folder, so the folder has to exist before the
        // container opens the file.
        QDir().mkpath(home.dataHome());
        store = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        watcher = std::make_unique<StoreChangeWatcher>(context(), 50);

        RemoteLogger::Options options;
        options.clock = &clock;
        options.ownThread = false;
        // The logger has no token to send with, although the job queue below is told that the user
        // is authenticated. The two answers are independent.
        options.tokenProvider = [] { return std::optional<QString>(); };
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.corvane.debug"));
        remote = std::make_unique<RemoteLogger>(defaults(), Bundle(QString(), info), std::nullopt, options);
        analyticsService = makeRecordingAnalytics(analyticsLines);
        MemoryMonitor::Services memoryServices;
        memoryServices.clock = &clock;
        // Shifting by 30 multiplies by 2^30, so the reading is 34,359,738,368 and 17,179,869,184.
        // The LL is needed because 32 << 30 does not fit a 32-bit int. A fixed reading keeps the
        // queue's behaviour apart from the memory of the machine that runs the tests.
        memoryServices.measure = [] { return MemoryMonitor::Reading { 32LL << 30, 16LL << 30 }; };
        memoryServices.devLog = [](const QString&) {};
        memory = std::make_unique<MemoryMonitor>(memoryServices);

        LocalTranscriptionQueue::Services local;
        local.engine = &engine;
        local.memoryMonitor = memory.get();
        local.settings = &model->transcription();
        local.remoteLogger = remote.get();
        local.analytics = analyticsService.get();
        local.clock = &clock;
        localQueue = std::make_unique<LocalTranscriptionQueue>(local);

        TranscriptionJobQueue::Services services;
        services.api = &api;
        // Finishes at once with an empty list, so the queue holds just what a test puts into it.
        services.activeJobs = []() -> QCoro::Task<QList<TranscriptionJob>> { co_return QList<TranscriptionJob>(); };
        services.transcription = &transcriptionService;
        services.isAuthenticated = [] { return true; };
        services.speech = &engine;
        services.downloadModels = []() -> QCoro::Task<> { co_return; };
        services.transcriptionSettings = &model->transcription();
        services.meetingSettings = &model->meeting();
        services.defaults = &defaults();
        services.notifications = &quiet;
        services.remoteLogger = remote.get();
        services.clock = &clock;
        jobQueue = std::make_unique<TranscriptionJobQueue>(services);
    }
    ~TranscriptionListsTest() override
    {
        // The queues go first, while the engine, clock and store they borrow still exist. settle()
        // then runs the events they leave behind, so that coroutines they let go can unwind before
        // the members are destroyed.
        jobQueue.reset();
        localQueue.reset();
        settle();
        clearHooks();
    }
    // The hooks are static, so one set by a test would outlive it and reach the next test in the
    // same process. They are cleared at both ends, and a derived constructor sets its own after
    // this has run.
    static void clearHooks()
    {
        NoteRecording::storageBaseURLProvider = nullptr;
        NoteRecording::fileExistenceChecker = nullptr;
        NoteRecording::fallbackFileURLResolver = nullptr;
    }
    // Handling one event may post another, so several rounds let such a chain run out, and the
    // fixed count keeps the loop from going on for ever. It does not sleep: a timer that is not
    // yet due stays unfired.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    QString storePath() const { return home.dataHome() + QStringLiteral("/lists.store"); }
    ModelContext& context() { return store->mainContext(); }

    std::shared_ptr<Note> addNote(const QString& title)
    {
        auto note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context().insert(note);
        context().save();
        return note;
    }

    // Left alone, this describes a completed two-minute cloud recording without note, text or
    // file. Cases fill it with designated initializers, which C++ accepts only in the order of
    // declaration, so moving a field breaks their calls.
    struct RecordingSpec {
        std::optional<QString> name = QStringLiteral("Standup.m4a");
        double duration = 120;
        qint64 secondsAgo = 0;
        std::optional<TranscriptionStatus> status = TranscriptionStatus::completed; // none: no transcription
        TranscriptionProviderType provider = TranscriptionProviderType::cloud;
        QString text;
        std::optional<QString> cleaned;
        std::shared_ptr<Note> note;
        std::optional<QByteArray> file; // "recordings/<name>" with these bytes
    };

    std::shared_ptr<NoteRecording> addRecording(const RecordingSpec& spec)
    {
        auto recording = std::make_shared<NoteRecording>(spec.duration, 0, std::nullopt, clock);
        recording->setOriginalFilename(spec.name);
        recording->setRecordedAt(clock.now().addSecs(-spec.secondsAgo));
        if (spec.file) {
            // The file needs a name on disk even when the recording has none. It is then take.m4a,
            // while the recording's own filename stays empty.
            const QString name = spec.name.value_or(QStringLiteral("take.m4a"));
            QDir().mkpath(home.documents() + QStringLiteral("/recordings"));
            QFile out(home.documents() + QStringLiteral("/recordings/") + name);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(*spec.file);
            // The stored path is relative. It leads to the file once storageBaseURLProvider points
            // at home.documents(), as the derived test classes set it.
            recording->setLocalFilePath(QStringLiteral("recordings/") + name);
        }
        // The note is already in the context, so linking the recording to it is relied on to bring
        // the recording in. A loose recording needs its own insert.
        if (spec.note)
            spec.note->addToRecordings(recording);
        else
            context().insert(recording);
        // Without a status the recording keeps no transcription, the text, cleaned text and
        // provider of the spec are ignored, and transcription() must not be dereferenced.
        if (spec.status) {
            auto transcription = std::make_shared<LocalTranscription>(spec.text, clock);
            transcription->setStatus(*spec.status);
            transcription->setProviderType(spec.provider);
            transcription->setCleanedText(spec.cleaned);
            recording->setTranscription(transcription);
        }
        // A single save at the end hands over the recording, its link to the note and its
        // transcription together.
        context().save();
        return recording;
    }

    // Only builds the value: nothing is queued until it goes to setJobs(), and no file is written
    // at the URL.
    QueuedJob job(const QString& name, TranscriptionJobStatus status, qint64 secondsAgo = 0,
        TranscriptionProviderType provider = TranscriptionProviderType::cloud)
    {
        QueuedJob out;
        out.id = QUuid::createUuid();
        out.fileURL = QUrl::fromLocalFile(home.path() + QStringLiteral("/") + name);
        out.fileName = name;
        out.fileSize = 2048;
        out.status = status;
        out.createdAt = clock.now().addSecs(-secondsAgo);
        out.provider = provider;
        return out;
    }

    // Declared first because the client and the transcription service below take its address while
    // they are built, and members are destroyed in reverse order, so the clock goes last.
    FakeClock clock;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<StoreChangeWatcher> watcher;
    std::unique_ptr<RemoteLogger> remote;
    QStringList analyticsLines;
    std::unique_ptr<AnalyticsService> analyticsService;
    std::unique_ptr<MemoryMonitor> memory;
    ListsHangingEngine engine;
    ListsSilentJobAPI api;
    QNetworkAccessManager network;
    HTTPClient client { HTTPClient::Options { &clock, &network, false } };
    TranscriptionService transcriptionService { client, &clock };
    // No connection is registered under this name, so the bus object is a disconnected one and
    // notifications do not reach the desktop of whoever runs the tests.
    NotificationManager quiet { QDBusConnection(QStringLiteral("corvane-no-bus")), { [] { return false; } } };
    std::unique_ptr<LocalTranscriptionQueue> localQueue;
    std::unique_ptr<TranscriptionJobQueue> jobQueue;
};

} // namespace corvane::test
