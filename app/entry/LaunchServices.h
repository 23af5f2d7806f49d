#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class ModelContext;
class NoteRecording;

// One interrupted recording session found at launch.
struct RecoveryInfo {
    QString sessionId;
    std::optional<QUuid> noteId;
    double estimatedDuration = 0; // seconds
    QDateTime startTime;
};

// A session turned into a recording of its note.
struct RecoveryResult {
    std::shared_ptr<NoteRecording> recording;
    QUuid noteId;
    double duration = 0; // seconds
};

// The services the launch tasks start, recover with and wire together. Each
// belongs to another part of the application; until that part is built its
// call here does nothing and counts nothing, so the launch order is fixed
// and testable now. Main thread.
class LaunchServices {
public:
    virtual ~LaunchServices() = default;

    // The meeting recording coordinator of the main view, made anew each time
    // the main view is shown.
    virtual void createMeetingRecordingCoordinator() { }

    // Tops the editor web-view pool up to its capacity.
    virtual void fillEditorPool() { }

    virtual void markEnergy(const QString& event) { Q_UNUSED(event); }
    virtual void startEnergySampling(int intervalSeconds, int leewaySeconds)
    {
        Q_UNUSED(intervalSeconds);
        Q_UNUSED(leewaySeconds);
    }

    // Whether the on-device speech model is ready to use.
    virtual bool hasLocalModel() const { return false; }
    // Starts the edge enhancement warm-up once per process; never awaited.
    virtual void warmUpEdgeEnhancement() { }

    // The child tasks that run beside the recovery.
    virtual QCoro::Task<> prepareAudio() { co_return; }
    virtual QCoro::Task<> requestNotificationPermission() { co_return; }
    virtual QCoro::Task<> refreshCalendars() { co_return; }
    // Server jobs taken up again; 0 after a failure.
    virtual QCoro::Task<int> recoverActiveJobs() { co_return 0; }

    // Recording recovery and clean-ups.
    virtual void rollBackOrphanTrims() { }
    virtual QList<RecoveryInfo> findOrphanedSessions() { return {}; }
    // Nothing when the session cannot be recovered.
    virtual QCoro::Task<std::optional<RecoveryResult>> recoverAndAttach(
        RecoveryInfo session, ModelContext* context, QString languageCode)
    {
        Q_UNUSED(session);
        Q_UNUSED(context);
        Q_UNUSED(languageCode);
        co_return std::nullopt;
    }
    virtual void transcribe(const std::shared_ptr<NoteRecording>& recording, ModelContext* context)
    {
        Q_UNUSED(recording);
        Q_UNUSED(context);
    }
    virtual void removeEmptyPlaceholders(ModelContext* context, int olderThanSeconds)
    {
        Q_UNUSED(context);
        Q_UNUSED(olderThanSeconds);
    }
    virtual void repairRecordingPaths(ModelContext* context) { Q_UNUSED(context); }
    // Started in the background; never awaited.
    virtual void startTempCleanup() { }
    virtual void removeExpiredTrimSnapshots(ModelContext* context) { Q_UNUSED(context); }
    // Once, after recovery: audio in the recordings folder no recording names.
    virtual void removeUnreferencedRecordingFiles(ModelContext* context) { Q_UNUSED(context); }

    // Interrupted transcriptions taken up again, each returning its count.
    virtual int recoverActiveTranscriptions(ModelContext* context) { return (void)context, 0; }
    virtual int recoverStuckLocalTranscriptions(ModelContext* context) { return (void)context, 0; }
    virtual int recoverStuckCloudTranscriptions(ModelContext* context) { return (void)context, 0; }
    virtual int recoverRetriableTranscriptions(ModelContext* context) { return (void)context, 0; }
    // Points the transcription service at the main context and starts its
    // sync-event observer and the user's server event stream.
    virtual void startTranscriptionListeners(ModelContext* context) { Q_UNUSED(context); }

    // The wiring once everything above is done.
    virtual void wireMeetingRecordingCoordinator() { }
    virtual void startMeetingDetection() { }
    virtual void setupDictationHotkeys() { }
    virtual void connectReadAloudHotkey() { }
};

} // namespace corvane
