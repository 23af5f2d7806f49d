/*
 * Carries out the launch's recording chores by handing them to the recovery, cleanup and
 * file-removal services, all fed from one set of services. The search for cut-short sessions comes
 * first: it fills a table by session id that recovery reads its details from and that the removal
 * of unreferenced files uses as its protected list. Chores that work on the store do nothing when
 * the context is null.
 */
#include "app/entry/RecordingLaunchCare.h"

#include "app/recording/UnreferencedRecordingFiles.h"
#include "platform/persistence/ModelContext.h"

#include <QCoreApplication>
#include <QTimer>

namespace corvane {

RecordingLaunchCare::RecordingLaunchCare(RecordingRecoveryService::Services services)
    : m_services(std::move(services))
{
    // Filled in once here, so recovery and cleanup later log through the same sink.
    if (!m_services.remoteLog.log)
        m_services.remoteLog = RemoteLogSink::shared();
}

TempCleanup::Services RecordingLaunchCare::cleanupServices() const
{
    TempCleanup::Services services;
    services.clock = m_services.clock;
    services.remoteLog = m_services.remoteLog;
    services.tempFolder = m_services.tempFolder;
    return services;
}

void RecordingLaunchCare::rollBackOrphanTrims() { RecordingRecoveryService::rollbackOrphanTrims(m_services); }

QList<RecoveryInfo> RecordingLaunchCare::findOrphanedSessions()
{
    // A new search replaces the old result; a session it no longer finds can be neither recovered
    // nor protected.
    m_found.clear();
    QList<RecoveryInfo> sessions;
    for (const RecordingRecoveryService::RecoveryInfo& info :
        RecordingRecoveryService::findOrphanedSessions(m_services)) {
        // The list handed out has only four fields per session, so the full record stays here for
        // recovery.
        m_found.insert(info.sessionId, info);
        sessions.append({ info.sessionId, info.noteId, info.estimatedDuration, info.startTime });
    }
    return sessions;
}

QCoro::Task<std::optional<RecoveryResult>> RecordingLaunchCare::recoverAndAttach(
    RecoveryInfo session, ModelContext* context, QString languageCode)
{
    const auto found = m_found.constFind(session.sessionId);
    // Only a session from the latest search can be recovered.
    if (!context || found == m_found.constEnd())
        co_return std::nullopt;
    QCoro::Task<std::optional<RecordingRecoveryService::RecoveryResult>> recovering
        = RecordingRecoveryService::recoverAndAttach(*found, *context, languageCode, m_services);
    const std::optional<RecordingRecoveryService::RecoveryResult> result = co_await std::move(recovering);
    if (!result)
        co_return std::nullopt;
    // A recording without a note is reported with a null QUuid.
    std::optional<RecoveryResult> recovered
        = RecoveryResult { result->recording, result->noteId.value_or(QUuid()), result->duration };
    co_return recovered;
}

void RecordingLaunchCare::removeEmptyPlaceholders(ModelContext* context, int olderThanSeconds)
{
    if (context)
        RecordingRecoveryService::cleanupOrphanedPlaceholders(*context, olderThanSeconds, m_services);
}

void RecordingLaunchCare::startTempCleanup()
{
    const TempCleanup::Services services = cleanupServices();
    // The services are captured by value, so the queued run does not depend on this object still
    // existing.
    QTimer::singleShot(0, qApp, [services] { TempCleanup::run(services); });
}

void RecordingLaunchCare::removeExpiredTrimSnapshots(ModelContext* context)
{
    if (context)
        TempCleanup::removeExpiredTrimSnapshots(*context, cleanupServices());
}

void RecordingLaunchCare::removeUnreferencedRecordingFiles(ModelContext* context)
{
    if (!context)
        return;
    UnreferencedRecordingFiles::Options options;
    options.clock = m_services.clock;
    for (auto it = m_found.cbegin(); it != m_found.cend(); ++it)
        options.protectedSessionIds.insert(it.key());
    UnreferencedRecordingFiles::remove(*context, options);
}

} // namespace corvane
