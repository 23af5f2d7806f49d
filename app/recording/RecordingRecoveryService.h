#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/recording/RecordingSessionMarker.h"
#include "core/async/Clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ModelContext;
class NoteRecording;

// What the launch finds and repairs of recordings an earlier run left
// unfinished: capture sessions cut short (found from their markers and their
// files, then turned into recordings of their notes), placeholders that never
// got a file, and trims interrupted half-way. Main thread; nothing here throws.
class RecordingRecoveryService {
public:
    struct RecoveryInfo {
        QString sessionId;
        std::optional<QUuid> noteId;
        QStringList systemFiles;
        QStringList micFiles;
        QStringList finalizedM4AFiles;
        double estimatedDuration = 0; // seconds
        QDateTime startTime;
    };

    struct RecoveryResult {
        std::shared_ptr<NoteRecording> recording;
        std::optional<QUuid> noteId;
        double duration = 0; // seconds
    };

    struct Segment {
        QString url;
        double duration = 0;
    };

    struct RawSegments {
        QStringList system;
        QStringList mic;
        QStringList removedSystem;
        QStringList removedMic;
    };

    // One track pair converted into one M4A file: the files it produced
    // (one on success, the salvaged pieces otherwise), empty on failure.
    using Converter
        = std::function<QCoro::Task<QStringList>(QString systemURL, std::optional<QString> micURL, QString outputURL)>;

    struct Services {
        Clock* clock = nullptr; // the system clock when null
        RemoteLogSink remoteLog;
        std::function<QString()> tempFolder; // the temporary recordings folder when empty
        Converter convert; // the recording manager's background conversion when empty
        std::function<QString()> systemTemporaryFolder; // StandardPaths' when empty
    };

    static constexpr double minimumSeconds = 2.0;

    // ---- Discovery

    static QList<RecoveryInfo> findOrphanedSessions(const Services& services);
    static std::optional<RecoveryInfo> inspectSession(const QString& sessionId, const std::optional<QUuid>& noteId,
        const std::optional<QDateTime>& startTime, const std::vector<QFileInfo>& listing, const Services& services);
    static QList<RecoveryInfo> scanUnmarkedSessions(
        const std::vector<QFileInfo>& listing, const QList<RecordingSessionMarker>& markers, const Services& services);
    static RawSegments collectRawSegments(const QString& sessionId, const std::vector<QFileInfo>& listing);
    static QStringList collectFinalizedFiles(
        const QString& sessionId, const std::vector<QFileInfo>& listing, bool hasNoSystemSegments);
    // The session a capture file belongs to: the text after its prefix up to
    // the first "_" (extension removed); nothing for other names.
    static std::optional<QString> sessionIdOf(const QString& fileName);

    // ---- Recovery into notes

    static QCoro::Task<std::optional<RecoveryResult>> recoverAndAttach(
        RecoveryInfo info, ModelContext& context, std::optional<QString> language, Services services);
    static std::optional<RecoveryResult> findPersistedRecovery(const QString& sessionId, ModelContext& context);
    static std::optional<RecoveryResult> attachRecoveredSegments(const QList<Segment>& segments,
        const RecoveryInfo& info, ModelContext& context, const std::optional<QString>& language,
        const Services& services);
    static void removeSessionSources(const RecoveryInfo& info, const QList<Segment>& segments);
    // Reports a note holding less than 80 % of the audio just recovered for it.
    static void reportSegmentLoss(const QString& sessionId, double attached, double total, qsizetype segmentsRecovered,
        qsizetype segmentsOnNote, const Services& services);

    // ---- Launch clean-ups

    // Deletes recordings without a file, a server id or content that are
    // older than `ageSeconds`; answers how many.
    static int cleanupOrphanedPlaceholders(ModelContext& context, double ageSeconds, const Services& services);
    // Puts back a recording file an interrupted trim left only as its
    // snapshot, and removes the trim's working files.
    static void rollbackOrphanTrims(const Services& services);
};

// Removes stale capture files of the temporary recordings folder and trim
// snapshots past their restore window, once per launch.
class TempCleanup {
public:
    struct Services {
        Clock* clock = nullptr;
        RemoteLogSink remoteLog;
        std::function<QString()> tempFolder;
        // When a file came to be: its birth time where the file system keeps
        // one, else its modification time.
        std::function<std::optional<QDateTime>(const QFileInfo&)> fileAge;
    };

    static void run(const Services& services);
    static void removeExpiredTrimSnapshots(ModelContext& context, const Services& services);
    static std::optional<QDateTime> creationTime(const QFileInfo& file);
};

} // namespace corvane
