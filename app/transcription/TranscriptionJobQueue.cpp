/*
 * Runs file transcription jobs from a saved list, either on the device or on the server.
 * processQueue starts pending jobs while fewer than maxConcurrent are in flight; startJob gives
 * the run a token and a serial, the run reports through updateJob, and endRun lets the next job
 * start. Server runs listen to job events first and poll if that fails. Coroutines hold the queue
 * through a QPointer and must test it after a wait before touching members. Dismissed jobs are
 * remembered so that launch recovery does not bring them back.
 */
#include "app/transcription/TranscriptionJobQueue.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/APIService.h"
#include "app/server/TranscriptionService.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/TranscriptionNotifications.h"
#include "app/transcription/cloud/CloudTranscriptionProcessor.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/async/Race.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/util/ErrorDescription.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

namespace corvane {

namespace {

using Status = TranscriptionJobStatus;
constexpr auto kJobQueueCategory = RemoteLogger::Category::transcription;

// The states that end a job; updateJob stamps the completion time when it is given one of them.
bool isOutcome(Status status)
{
    return status == Status::completed || status == Status::enhanced || status == Status::failed;
}

// A failed job worth keeping: it has a server job and was not cancelled.
bool isResumableFailure(const QueuedJob& job)
{
    return job.status == Status::failed && job.remoteJobId && !TranscriptionErrorMessage::isCancellation(job.error);
}

// A fingerprint matches by name and size, so an empty name or a size of zero would also match
// unrelated server jobs.
bool leavesFingerprint(const QueuedJob& job)
{
    return job.provider == TranscriptionProviderType::cloud && job.fileSize >= 1 && !job.fileName.isEmpty();
}

// The segments are set even when the list is empty, and submitLocalResult relies on that when it
// dereferences them. The enhanced text stays unset until applyEnhancedText supplies it.
TranscriptionResult resultOf(const LocalTranscriptionResult& local)
{
    TranscriptionResult result;
    result.text = local.text;
    QList<TranscriptionSegment> segments;
    segments.reserve(qsizetype(local.segments.size()));
    for (const auto& segment : local.segments)
        segments.append({ segment.id, segment.start, segment.end, segment.text, segment.speaker });
    result.segments = segments;
    result.language = local.language;
    result.duration = local.duration;
    return result;
}

// The type behind an exception_ptr can be learned only by throwing it again, so the error is
// rethrown and caught here.
bool isTimeout(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SSETimeoutError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A static inside the function is built on first use, so the source can be set during start-up
// whatever the order in which other statics are initialized.
std::function<TranscriptionNotifications*()>& sharedNotificationsSource()
{
    static std::function<TranscriptionNotifications*()> source;
    return source;
}

TranscriptionNotifications* sharedNotifications()
{
    const auto& source = sharedNotificationsSource();
    return source ? source() : nullptr;
}

} // namespace

TranscriptionJobQueue::TranscriptionJobQueue(Services services, QObject* parent)
    : QObject(parent)
    , m_api(services.api)
    , m_activeJobs(std::move(services.activeJobs))
    , m_transcription(services.transcription)
    , m_isAuthenticated(std::move(services.isAuthenticated))
    , m_downloadModels(std::move(services.downloadModels))
    , m_transcriptionSettings(
          services.transcriptionSettings ? *services.transcriptionSettings : SettingsModel::shared().transcription())
    , m_meetingSettings(services.meetingSettings ? *services.meetingSettings : SettingsModel::shared().meeting())
    , m_defaults(services.defaults ? *services.defaults : UserDefaults::standard())
    , m_notifications(services.notifications ? services.notifications : sharedNotifications())
    , m_remote(services.remoteLogger ? *services.remoteLogger : RemoteLogger::shared())
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_sleep(std::move(services.sleep))
{
    // Services that were not supplied fall back to the app's shared ones. These defaults must be
    // in place before restoreJobs at the end, which can start jobs at once.
    if (!m_api)
        m_api = &APIService::shared();
    if (!m_activeJobs)
        m_activeJobs = [] { return APIService::shared().jobs().getActiveJobs(); };
    if (!m_transcription)
        m_transcription = &APIService::shared().transcription();
    if (!m_isAuthenticated)
        m_isAuthenticated = [] { return APIService::shared().isAuthenticated(); };
    if (!services.speech)
        m_ownedSpeech = std::make_unique<OnDeviceSpeechEngine>(OnDeviceSpeechService::shared());
    // The queue uses the engine through a plain pointer in both cases; it owns the engine only
    // when it had to create one, and a supplied engine has to outlive it.
    m_speech = services.speech ? services.speech : m_ownedSpeech.get();
    if (!m_downloadModels)
        m_downloadModels = [] { return OnDeviceSpeechService::shared().ensureModelsDownloaded(); };
    if (!m_sleep) {
        // The sleep function captures the clock and not the queue, so calling it does not depend
        // on the queue. It receives nanoseconds and divides down to whole milliseconds: 2,500,000
        // becomes 2.
        Clock* clock = &m_clock;
        m_sleep = [clock](quint64 nanoseconds, CancellationToken token) {
            return cancellableSleep(*clock, qint64(nanoseconds / 1'000'000), std::move(token));
        };
    }
    // Has to stay last, since restoring ends in processQueue and a run executes its first steps
    // immediately, using the members set above.
    restoreJobs();
}

// The map is emptied before the tokens are cancelled, because cancelling can run callbacks
// straight away and they must not alter the map being walked.
TranscriptionJobQueue::~TranscriptionJobQueue()
{
    const auto tasks = std::exchange(m_activeTasks, {});
    for (const auto& [id, task] : tasks)
        task.token.cancel();
}

// The constructor calls the source once and keeps the pointer it returns, so the source has to be
// set before the shared queue is first used.
void TranscriptionJobQueue::setSharedNotifications(std::function<TranscriptionNotifications*()> notifications)
{
    sharedNotificationsSource() = std::move(notifications);
}

TranscriptionJobQueue& TranscriptionJobQueue::shared()
{
    // The queue is created on first use and not deleted, so no destructor runs at exit while other
    // statics are being torn down.
    static TranscriptionJobQueue* queue = new TranscriptionJobQueue(Services {});
    return *queue;
}

// ---------------------------------------------------------------------------
// The list

void TranscriptionJobQueue::setJobs(QList<QueuedJob> jobs)
{
    // The new list must be in place before the clean-up below, which looks each id up in it.
    // Entries of jobs that are gone are dropped so that the map of announced states does not keep
    // growing.
    m_jobs = std::move(jobs);
    for (auto it = m_announced.begin(); it != m_announced.end();)
        it = indexOf(it->first) < 0 ? m_announced.erase(it) : std::next(it);
    saveJobs();
    Q_EMIT jobsChanged();
}

// An index holds only until the list next changes. Code that waits or emits a signal has to look
// the job up again by its id.
qsizetype TranscriptionJobQueue::indexOf(const QUuid& jobId) const
{
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        if (m_jobs.at(i).id == jobId)
            return i;
    }
    return -1;
}

std::optional<QueuedJob> TranscriptionJobQueue::job(const QUuid& id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_jobs.at(index);
}

QList<QueuedJob> TranscriptionJobQueue::completedJobs() const
{
    QList<QueuedJob> out;
    for (const QueuedJob& job : m_jobs) {
        if (job.status == Status::completed || job.status == Status::enhanced)
            out.append(job);
    }
    return out;
}

// Queued and sending jobs are not counted here although isInFlight includes them, so this number
// can be lower than the number of slots in use.
int TranscriptionJobQueue::activeJobCount() const
{
    return int(std::count_if(m_jobs.begin(), m_jobs.end(), [](const QueuedJob& job) {
        return job.status == Status::uploading || job.status == Status::transcribing
            || job.status == Status::postProcessing;
    }));
}

// ---------------------------------------------------------------------------
// Scheduling

void TranscriptionJobQueue::processQueue()
{
    const auto inFlight
        = std::count_if(m_jobs.begin(), m_jobs.end(), [](const QueuedJob& job) { return job.isInFlight(); });
    // The result can be negative, because server jobs picked up by launch recovery run without
    // asking for a slot. With a limit of 3 and 2 jobs in flight, one pending job would start.
    qsizetype free = maxConcurrent - inFlight;
    if (free <= 0)
        return;
    // The ids are collected first because startJob emits jobsChanged, and a handler may change the
    // list while it would still be walked. Jobs start in list order.
    QList<QUuid> starting;
    for (const QueuedJob& job : m_jobs) {
        if (free == 0)
            break;
        if (job.status == Status::pending) {
            starting.append(job.id);
            --free;
        }
    }
    for (const QUuid& id : starting)
        startJob(id);
}

// Gives the job a new run and cancels the one it had, so two runs do not go on following one job.
// The caller must pass the returned serial and token to the coroutine it starts.
TranscriptionJobQueue::ActiveTask TranscriptionJobQueue::startTask(const QUuid& jobId)
{
    if (const auto previous = m_activeTasks.find(jobId); previous != m_activeTasks.end())
        previous->second.token.cancel();
    // Serials are not reused, so a run can tell whether the entry is still its own. If run 4 is
    // replaced by run 7, run 4 finds 7 in the map and leaves the job alone.
    ActiveTask task { m_nextSerial++, CancellationToken() };
    m_activeTasks[jobId] = task;
    return task;
}

// True only when a different run holds the entry. A missing entry gives false: cancelJob erases
// it, and a run cancelled that way may still record the cancellation.
bool TranscriptionJobQueue::isHandedOver(const QUuid& jobId, quint64 serial) const
{
    const auto task = m_activeTasks.find(jobId);
    return task != m_activeTasks.end() && task->second.serial != serial;
}

// Call this after the run's last updateJob. A job still marked as in flight would be counted by
// processQueue here and keep its slot from the next one.
void TranscriptionJobQueue::endRun(const QUuid& jobId, quint64 serial)
{
    // A later run of the same job keeps its own entry.
    const auto task = m_activeTasks.find(jobId);
    if (task != m_activeTasks.end() && task->second.serial == serial)
        m_activeTasks.erase(task);
    processQueue();
}

void TranscriptionJobQueue::startJob(const QUuid& jobId)
{
    const qsizetype index = indexOf(jobId);
    if (index < 0)
        return;
    QueuedJob& job = m_jobs[index];
    // Read before the signal below, after which the job reference must not be used, since a
    // handler may have replaced the list.
    const bool local = job.provider == TranscriptionProviderType::local;
    job.status = local ? Status::transcribing : Status::uploading;
    // Records the status as announced, so that later updates are compared with the start of this
    // run and not with the end of an earlier one.
    m_announced[jobId] = job.status;
    job.startedAt = m_clock.now();
    saveJobs();
    Q_EMIT jobsChanged();
    // The status was changed before the launch, so the job already holds its slot if the
    // coroutine's first steps lead back into processQueue.
    const ActiveTask task = startTask(jobId);
    if (local) {
        // The coroutine runs at once up to its first real wait and continues after the task object
        // is dropped. Its arguments are copied into it, and the QPointer tells it later whether
        // the queue still exists.
        [[maybe_unused]] QCoro::Task<> running = runLocalTranscription(QPointer(this), jobId, task.serial, task.token);
    } else {
        [[maybe_unused]] QCoro::Task<> running = runCloudTranscription(QPointer(this), jobId, task.serial, task.token);
    }
}

// Changes only what is given; an unset argument leaves its field alone, so an old error cannot be
// cleared this way. Interim updates come from events or polls and show a status without announcing
// it. If a job announced as transcribing gets an interim completed and then a final completed, the
// final one still differs from transcribing and sends one notification.
void TranscriptionJobQueue::updateJob(const QUuid& jobId, std::optional<int> progress,
    std::optional<TranscriptionJobStatus> status, std::optional<QString> error,
    std::optional<TranscriptionResult> result, bool interim)
{
    const qsizetype index = indexOf(jobId);
    if (index < 0)
        return;
    QueuedJob& job = m_jobs[index];
    const auto announced = m_announced.find(jobId);
    // Has to be read before the status is overwritten below. A job with no announced state is
    // compared with its present status.
    const Status previous = announced != m_announced.end() ? announced->second : job.status;
    if (progress)
        job.progress = *progress;
    if (status) {
        job.status = *status;
        if (isOutcome(*status))
            job.completedAt = m_clock.now();
        if (!interim)
            m_announced[jobId] = *status;
    }
    if (error)
        job.error = error;
    if (result)
        job.result = result;
    // A copy, because saving and signalling come next and a handler may replace the list that the
    // reference points into.
    const QueuedJob updated = job;
    saveJobs();
    Q_EMIT jobsChanged();
    // Comes last, so the list is saved and observers are told before a notification goes out.
    // Repeating the announced status sends nothing.
    if (status && !interim && *status != previous)
        notifyOutcome(updated, previous, error);
}

void TranscriptionJobQueue::notifyOutcome(
    const QueuedJob& job, TranscriptionJobStatus, const std::optional<QString>& error)
{
    if (!m_notifications)
        return;
    // Completed and enhanced lead to the same notice. A job without a result is announced with a
    // count of 0 words.
    if (job.status == Status::completed || job.status == Status::enhanced) {
        qsizetype words = 0;
        if (job.result) {
            // An empty enhanced text counts the transcript itself.
            const bool enhanced = job.result->enhancedText && !job.result->enhancedText->isEmpty();
            words = countWords(enhanced ? *job.result->enhancedText : job.result->text);
        }
        m_notifications->postTranscriptionReady(job.fileName, words);
    } else if (job.status == Status::failed) {
        const std::optional<QString> text = error ? error : job.error;
        // A failure without a text, either passed in or stored, is not announced.
        if (text)
            m_notifications->postTranscriptionFailed(job.fileName, *text);
    }
}

void TranscriptionJobQueue::applyEnhancedText(const QUuid& jobId, const QString& text)
{
    const qsizetype index = indexOf(jobId);
    // The enhanced text is attached to an existing transcript, so a job that was removed
    // meanwhile, or has no result, is left unchanged.
    if (index < 0 || !m_jobs.at(index).result) {
        qCCritical(
            AppLogs::transcription, "Job %s no longer exists, skipping enhancement update", uuidBytes(jobId).data());
        return;
    }
    QueuedJob& job = m_jobs[index];
    job.result->enhancedText = text;
    job.status = Status::enhanced;
    // Written directly instead of through updateJob: the job was already announced as completed,
    // and the added text should not send a second notification.
    m_announced[jobId] = Status::enhanced;
    saveJobs();
    Q_EMIT jobsChanged();
    qCInfo(AppLogs::transcription, "Job %s updated with enhanced text (%ld chars)", uuidBytes(jobId).data(),
        long(text.size()));
}

// Called when a job is uploaded, so a job that waited in the queue gets the settings in force at
// that moment and not those from when it was added.
TranscriptionOptions TranscriptionJobQueue::makeTranscriptionOptions() const
{
    const QString setting = m_meetingSettings.diarizationSetting.value();
    // Stays at meeting for a setting that matches neither name below, including unknown values.
    DiarizationSetting preset = DiarizationSetting::meeting;
    if (setting == QLatin1String("general"))
        preset = DiarizationSetting::general;
    else if (setting == QLatin1String("telephonic"))
        preset = DiarizationSetting::telephonic;
    const std::optional<qint64> speakers = m_meetingSettings.expectedSpeakers.value();
    // Without an expected number of speakers the count is passed on as unset and not as zero.
    TranscriptionOptions options
        = TranscriptionOptions::meeting(speakers ? std::optional<int>(int(*speakers)) : std::nullopt, preset);
    if (m_meetingSettings.postProcessEnabled.value())
        options.workflowSlug = toRaw(WorkflowSlug::fullTranscriptionPipeline);
    return options;
}

// Works on the queue's own record, since the caller's copy may be out of date, and ignores a job
// that is no longer failed. The server id is kept, so a cloud job that has one attaches to its
// server job, and one without it is uploaded again.
void TranscriptionJobQueue::retryJob(const QueuedJob& given)
{
    const qsizetype index = indexOf(given.id);
    if (index < 0 || m_jobs.at(index).status != Status::failed)
        return;
    // The fingerprint left by a cancel has to go, or recovery could take the retried job's server
    // copy for a dismissed one.
    forgetDismissedJob(m_jobs.at(index));
    QueuedJob& job = m_jobs[index];
    job.status = Status::pending;
    m_announced[job.id] = Status::pending;
    job.progress = 0;
    job.error.reset();
    saveJobs();
    Q_EMIT jobsChanged();
    processQueue();
}

void TranscriptionJobQueue::cancelJob(const QueuedJob& given)
{
    if (const auto task = m_activeTasks.find(given.id); task != m_activeTasks.end()) {
        // The token is copied because erasing destroys the entry that holds it. Erasing before
        // cancelling lets the ending run see that it was cancelled and not replaced by another
        // run.
        const CancellationToken token = task->second.token;
        m_activeTasks.erase(task);
        token.cancel();
    }
    const qsizetype index = indexOf(given.id);
    if (index < 0)
        return;
    // Remembered before the list is saved, so that the server's copy is not taken up again at the
    // next launch.
    rememberDismissedJob(m_jobs.at(index));
    QueuedJob& job = m_jobs[index];
    job.status = Status::failed;
    // The run may report the same cancellation later. Since failed is already announced here, that
    // report is no change and the user gets no failure notice for their own cancel.
    m_announced[job.id] = Status::failed;
    job.error = TranscriptionErrorMessage::cancelled();
    saveJobs();
    Q_EMIT jobsChanged();
}

void TranscriptionJobQueue::removeJob(const QueuedJob& given)
{
    // Cancelling first stops the run and records the dismissal while the job can still be found. A
    // late update from the run then meets no such id and does nothing.
    cancelJob(given);
    QList<QueuedJob> kept;
    for (const QueuedJob& job : m_jobs) {
        if (job.id != given.id)
            kept.append(job);
    }
    setJobs(std::move(kept));
}

void TranscriptionJobQueue::clearCompletedJobs()
{
    QList<QueuedJob> kept;
    for (const QueuedJob& job : m_jobs) {
        // Dismissed before it is dropped, so recovery does not add a finished cloud job again.
        // Failed, pending and running jobs stay in the list.
        if (job.status == Status::completed || job.status == Status::enhanced)
            rememberDismissedJob(job);
        else
            kept.append(job);
    }
    setJobs(std::move(kept));
}

// ---------------------------------------------------------------------------
// Persistence

void TranscriptionJobQueue::saveJobs()
{
    // Finished jobs, cancelled ones and failures without a server job live in memory only. What is
    // stored is what a later launch can take up again.
    QList<QueuedJob> kept;
    for (const QueuedJob& job : m_jobs) {
        if (job.status == Status::pending || job.isInFlight() || isResumableFailure(job))
            kept.append(job);
    }
    if (kept.isEmpty()) {
        m_defaults.remove(jobsKey);
        return;
    }
    QByteArray data;
    try {
        data = QueuedJob::encodeList(kept);
    } catch (const std::exception& error) {
        // The previously stored list stays in place when encoding fails.
        qCCritical(AppLogs::transcription, "Failed to persist jobs: %s", qUtf8Printable(localizedDescription(error)));
        return;
    }
    m_defaults.setData(jobsKey, data);
    qCInfo(AppLogs::transcription, "Persisted %ld jobs to UserDefaults", long(kept.size()));
}

void TranscriptionJobQueue::restoreJobs()
{
    const std::optional<QByteArray> data = m_defaults.data(jobsKey);
    if (!data)
        return;
    QList<QueuedJob> stored;
    try {
        stored = QueuedJob::decodeList(*data);
    } catch (const std::exception& error) {
        qCCritical(
            AppLogs::transcription, "Failed to load persisted jobs: %s", qUtf8Printable(localizedDescription(error)));
        // An unreadable list is deleted, so the next launch does not fail on the same data again.
        m_defaults.remove(jobsKey);
        return;
    }
    QList<QueuedJob> restored = restorable(std::move(stored));
    if (restored.isEmpty()) {
        m_defaults.remove(jobsKey);
        return;
    }
    const auto count = restored.size();
    // Also writes the filtered list back, which removes the jobs that restorable dropped from
    // storage.
    setJobs(std::move(restored));
    qCInfo(AppLogs::transcription, "Restored %ld jobs from persistence", long(count));
    processQueue();
}

// Prepares stored jobs for a new process. The coroutines that drove in-flight jobs are gone, so
// these go back to pending, as do failures that still have a server job; their server ids remain
// and let the new run attach.
QList<QueuedJob> TranscriptionJobQueue::restorable(QList<QueuedJob> stored)
{
    QList<QueuedJob> restored;
    for (QueuedJob& job : stored) {
        if (job.isInFlight() || isResumableFailure(job)) {
            job.status = Status::pending;
            job.progress = 0;
        }
        // A job with a server id needs no file here. Without one the audio must still exist, so an
        // upload that was cut off before the id arrived is dropped if its file was deleted.
        const bool keep = job.remoteJobId || (!job.isRemoteOnly && QFileInfo::exists(job.fileURL.toLocalFile()));
        if (keep)
            restored.append(std::move(job));
    }
    return restored;
}

void TranscriptionJobQueue::dismissRemoteJob(const QUuid& remoteJobId)
{
    // The newest id stands first and appears once, so cutting the list at its limit drops the
    // oldest dismissals. From a, b, c, dismissing b again gives b, a, c.
    QList<QUuid> ids = loadDismissedRemoteJobIds();
    ids.removeAll(remoteJobId);
    ids.prepend(remoteJobId);
    if (ids.size() > dismissedLimit)
        ids.resize(dismissedLimit);
    saveDismissedRemoteJobIds(ids);
    qCInfo(AppLogs::transcription, "Dismissed remote job recovery for %s", uuidBytes(remoteJobId).data());
}

// Unusable entries are skipped one by one, so a single damaged value does not lose the remaining
// dismissals.
QList<QUuid> TranscriptionJobQueue::loadDismissedRemoteJobIds() const
{
    QList<QUuid> ids;
    for (const QVariant& value : m_defaults.array(dismissedIdsKey).value_or(QVariantList())) {
        const QUuid id(value.toString());
        // The type is tested as well because toString also converts other kinds of values, which
        // are not valid entries here.
        if (value.typeId() == QMetaType::QString && !id.isNull())
            ids.append(id);
    }
    return ids;
}

void TranscriptionJobQueue::saveDismissedRemoteJobIds(const QList<QUuid>& ids)
{
    if (ids.isEmpty()) {
        m_defaults.remove(dismissedIdsKey);
        return;
    }
    QVariantList values;
    for (const QUuid& id : ids)
        values.append(uuidString(id));
    m_defaults.setArray(dismissedIdsKey, values);
}

// Reading also cleans up: entries past their lifetime are left out of the answer and removed from
// storage.
QList<DismissedRemoteJobFingerprint> TranscriptionJobQueue::loadDismissedRemoteJobFingerprints()
{
    QList<DismissedRemoteJobFingerprint> stored;
    try {
        if (const std::optional<QByteArray> data = m_defaults.data(dismissedFingerprintsKey))
            stored = DismissedRemoteJobFingerprint::decodeList(*data);
    } catch (const std::exception&) {
        // An unreadable list counts as empty, and the stored data stays until the next save
        // replaces it.
        return {};
    }
    const QDateTime cutoff = m_clock.now().addSecs(-fingerprintLifetimeSeconds);
    QList<DismissedRemoteJobFingerprint> fresh;
    for (const DismissedRemoteJobFingerprint& fingerprint : stored) {
        // An entry whose age is exactly the lifetime is already expired.
        if (fingerprint.dismissedAt > cutoff)
            fresh.append(fingerprint);
    }
    // Expiry is the only thing that can make the sizes differ, so storage is written only when
    // something was dropped.
    if (fresh.size() != stored.size())
        saveDismissedRemoteJobFingerprints(fresh);
    return fresh;
}

void TranscriptionJobQueue::saveDismissedRemoteJobFingerprints(const QList<DismissedRemoteJobFingerprint>& fingerprints)
{
    if (fingerprints.isEmpty()) {
        m_defaults.remove(dismissedFingerprintsKey);
        return;
    }
    m_defaults.setData(dismissedFingerprintsKey, DismissedRemoteJobFingerprint::encodeList(fingerprints));
}

// Keeps two traces of a job. The server id is exact, while the fingerprint covers a job cancelled
// during its upload, when the server may already have it but its id has not come back yet.
void TranscriptionJobQueue::rememberDismissedJob(const QueuedJob& job)
{
    if (job.remoteJobId)
        dismissRemoteJob(*job.remoteJobId);
    if (!leavesFingerprint(job))
        return;
    QList<DismissedRemoteJobFingerprint> fingerprints = loadDismissedRemoteJobFingerprints();
    // An older entry for the same name and size is replaced, which starts its lifetime afresh and
    // avoids duplicates.
    fingerprints.removeIf([&job](const DismissedRemoteJobFingerprint& f) { return f.matches(job); });
    fingerprints.prepend({ job.fileName, job.fileSize, m_clock.now() });
    if (fingerprints.size() > dismissedLimit)
        fingerprints.resize(dismissedLimit);
    saveDismissedRemoteJobFingerprints(fingerprints);
}

void TranscriptionJobQueue::forgetDismissedJob(const QueuedJob& job)
{
    if (!leavesFingerprint(job))
        return;
    QList<DismissedRemoteJobFingerprint> fingerprints = loadDismissedRemoteJobFingerprints();
    fingerprints.removeIf([&job](const DismissedRemoteJobFingerprint& f) { return f.matches(job); });
    saveDismissedRemoteJobFingerprints(fingerprints);
}

// Saved at once, because a restart decides by this id between attaching and uploading. Passing no
// id forgets the server job, and the next run then uploads the file anew.
void TranscriptionJobQueue::setRemoteJobId(const QUuid& jobId, std::optional<QUuid> remoteJobId)
{
    const qsizetype index = indexOf(jobId);
    if (index < 0)
        return;
    m_jobs[index].remoteJobId = remoteJobId;
    saveJobs();
    Q_EMIT jobsChanged();
}

// ---------------------------------------------------------------------------
// The on-device route

QCoro::Task<> TranscriptionJobQueue::runLocalTranscription(
    QPointer<TranscriptionJobQueue> queue, QUuid jobId, quint64 serial, CancellationToken token)
{
    if (!queue)
        co_return;
    const qsizetype index = queue->indexOf(jobId);
    if (index < 0)
        co_return;
    // The path and name are copied out now, since the index may be wrong after the first wait.
    const QString path = queue->m_jobs.at(index).fileURL.toLocalFile();
    const QString fileName = QFileInfo(path).fileName();
    std::optional<LocalTranscriptionResult> local;
    std::exception_ptr failure;
    try {
        // Models are fetched only when needed, and the job keeps its slot during the download.
        if (!queue->m_speech->asrModelState().isReady()) {
            qCInfo(AppLogs::transcription, "Models not downloaded, auto-downloading before transcription...");
            queue->m_remote.log(QStringLiteral("Auto-downloading ASR models before transcription"),
                RemoteLogger::Level::info, kJobQueueCategory);
            QCoro::Task<> downloading = queue->m_downloadModels();
            co_await std::move(downloading);
            if (!queue)
                co_return;
        }
        // Checked again because a download that returns without an error does not by itself prove
        // that the models are ready.
        if (!queue->m_speech->asrModelState().isReady())
            throw OnDeviceSpeechError::modelsNotDownloaded();
        queue->updateJob(jobId, 10, Status::transcribing, std::nullopt, std::nullopt);
        // Speaker separation needs both the setting and its own model. If either is missing the
        // job is still transcribed, just without that step.
        const bool diarize = queue->m_transcriptionSettings.localDiarizationEnabled.value()
            && queue->m_speech->diarizationModelState().isReady();
        if (diarize) {
            qCInfo(AppLogs::transcription, "Local transcription + diarization starting: %s", qUtf8Printable(fileName));
            QCoro::Task<LocalTranscriptionResult> running
                = queue->m_speech->transcribeWithDiarization(path, std::nullopt, token, {});
            LocalTranscriptionResult result = co_await std::move(running);
            local = std::move(result);
        } else {
            qCInfo(AppLogs::transcription, "Local transcription starting: %s", qUtf8Printable(fileName));
            if (!queue->m_speech->asrModelState().isReady())
                throw OnDeviceSpeechError::modelsNotDownloaded();
            QCoro::Task<LocalTranscriptionResult> running = queue->m_speech->transcribe(path, std::nullopt, token, {});
            LocalTranscriptionResult result = co_await std::move(running);
            local = std::move(result);
        }
        // A job cancelled while the device finished ends cancelled, not completed.
        token.throwIfCancelled();
    } catch (...) {
        // Kept for below, where the queue's existence is tested before the failure is recorded in
        // it.
        failure = std::current_exception();
    }
    if (!queue)
        co_return;
    if (failure) {
        // Whatever the engine threw, a cancelled token makes it a cancellation. If a newer run has
        // taken over the job, its status belongs to that run and is not touched.
        if (token.isCancelled()) {
            if (!queue->isHandedOver(jobId, serial))
                queue->updateJob(
                    jobId, std::nullopt, Status::failed, TranscriptionErrorMessage::cancelled(), std::nullopt);
        } else {
            const QString description = localizedDescription(failure);
            queue->updateJob(jobId, std::nullopt, Status::failed, description, std::nullopt);
            qCCritical(
                AppLogs::transcription, "Local transcription failed (JobQueue): %s", qUtf8Printable(description));
            queue->m_remote.error(QStringLiteral("Local transcription failed (JobQueue): ") + description,
                kJobQueueCategory,
                RemoteLogger::Metadata { { QStringLiteral("error_message"), description },
                    { QStringLiteral("provider"), QStringLiteral("Local") }, { QStringLiteral("file"), fileName } });
        }
        queue->endRun(jobId, serial);
        co_return;
    }

    // The job is completed before anything goes to the server, so the transcript is there and
    // announced even if the enhancement fails or takes long.
    queue->updateJob(jobId, 100, Status::completed, std::nullopt, resultOf(*local));
    qCInfo(AppLogs::transcription, "Local transcription completed: %s", qUtf8Printable(fileName));
    // Enhancement needs a signed-in user, the setting switched on and some text to work with.
    if (queue->m_isAuthenticated() && queue->m_transcriptionSettings.noteEnhancement.value()
        && !local->text.isEmpty()) {
        QCoro::Task<> submitting = queue->submitLocalResult(jobId, *local, token);
        co_await std::move(submitting);
        if (!queue)
            co_return;
    }
    // Reached after the submission has ended, so this run does not start the next pending job
    // until then.
    queue->endRun(jobId, serial);
}

QCoro::Task<> TranscriptionJobQueue::submitLocalResult(
    QUuid jobId, LocalTranscriptionResult local, CancellationToken token)
{
    // Sends a finished local transcript to the server for enhancement. Errors are only logged and
    // not passed on, because the job already has its result and must stay completed.
    const QPointer<TranscriptionJobQueue> self(this);
    std::exception_ptr failure;
    try {
        token.throwIfCancelled();
        const TranscriptionResult result = resultOf(local);
        // Distinct speaker labels, gathered and sorted for the log line; the submitted text is
        // built from the segments.
        QStringList speakers;
        for (const auto& segment : local.segments) {
            if (segment.speaker && !speakers.contains(*segment.speaker))
                speakers.append(*segment.speaker);
        }
        speakers.sort();
        qCInfo(AppLogs::transcription, "JobQueue formatDiarizedText: segments=%ld, speakers=%s",
            long(local.segments.size()), qUtf8Printable(speakers.join(QStringLiteral(", "))));
        const QString text = NoteTranscriptionService::formatDiarizedText(*result.segments, local.text);
        // The transcript itself stays out of the log.
        qCInfo(AppLogs::transcription, "JobQueue text preview: %ld chars", long(text.size()));
        qCInfo(AppLogs::transcription, "Submitting local transcription to server...");
        QCoro::Task<TranscriptionService::LocalTranscriptionResponse> submitting
            = m_transcription->submitLocalTranscription(
                text, local.language, local.duration, std::nullopt, std::nullopt, std::nullopt);
        const TranscriptionService::LocalTranscriptionResponse answer = co_await std::move(submitting);
        if (!self)
            co_return;
        // A job cancelled while the request was running must not be turned into an enhanced one by
        // a late answer.
        token.throwIfCancelled();
        // Text that comes with the answer is applied at once. Otherwise the job stays completed
        // with its plain transcript.
        if (answer.enhancedText && !answer.enhancedText->isEmpty()) {
            qCInfo(AppLogs::transcription, "Enhanced text received synchronously!");
            applyEnhancedText(jobId, *answer.enhancedText);
        } else {
            qCInfo(AppLogs::transcription, "Server submission complete: enhancementQueued=%d",
                int(answer.isEnhancementQueued));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (isCancellationError(failure) || token.isCancelled())
        qCCritical(AppLogs::transcription, "Enhancement cancelled");
    else
        qCCritical(
            AppLogs::transcription, "Server submission failed: %s", qUtf8Printable(localizedDescription(failure)));
}

// ---------------------------------------------------------------------------
// The server route

QCoro::Task<> TranscriptionJobQueue::runCloudTranscription(
    QPointer<TranscriptionJobQueue> queue, QUuid jobId, quint64 serial, CancellationToken token)
{
    if (!queue)
        co_return;
    const qsizetype index = queue->indexOf(jobId);
    if (index < 0)
        co_return;
    // A copy, since the list can change during the waits below. Its server id decides the route:
    // attach when there is one, upload when there is none.
    const QueuedJob start = queue->m_jobs.at(index);
    std::exception_ptr failure;
    try {
        QUuid remoteId;
        bool finished = false;
        if (start.remoteJobId) {
            remoteId = *start.remoteJobId;
            // The server job may have ended while nobody was listening, so its state is read
            // before any waiting starts.
            QCoro::Task<TranscriptionJob> reading = queue->m_api->getJobStatus(remoteId);
            const TranscriptionJob server = co_await std::move(reading);
            if (!queue)
                co_return;
            token.throwIfCancelled();
            // The job was removed from the list during the request, so the run ends here instead
            // of following a server job that nothing shows.
            if (queue->indexOf(jobId) < 0)
                throw CancellationError();
            switch (server.status) {
            case Status::completed:
            case Status::enhanced:
                if (!server.result)
                    throw CloudTranscriptionError::noResult();
                // The outcome is already known, so it is stored as final and the wait below is
                // skipped.
                queue->updateJob(jobId, 100, server.status, std::nullopt, server.result);
                finished = true;
                break;
            case Status::failed:
                // The id is forgotten before the error is thrown. A retry then uploads the file
                // again instead of attaching to the job that failed.
                queue->setRemoteJobId(jobId, std::nullopt);
                throw CloudTranscriptionError::serverError(
                    server.error.value_or(QStringLiteral("Job failed on server")));
            // In other states the server is still working, and the code below attaches to the job.
            default:
                break;
            }
        } else {
            token.throwIfCancelled();
            // Five per cent is under the threshold of estimatedTimeRemaining, so no remaining time
            // is shown during the upload.
            queue->updateJob(jobId, 5, Status::uploading, std::nullopt, std::nullopt);
            QCoro::Task<QUuid> creating
                = queue->m_api->createTranscriptionJob(start.fileURL.toLocalFile(), queue->makeTranscriptionOptions());
            remoteId = co_await std::move(creating);
            if (!queue)
                co_return;
            // Saved before the wait, so a restart attaches instead of uploading again.
            queue->setRemoteJobId(jobId, remoteId);
        }
        if (!finished) {
            qCInfo(AppLogs::transcription, "Job %s attached to remote: %s", uuidBytes(jobId).data(),
                uuidBytes(remoteId).data());
            // Ten per cent passes that threshold, so an estimate can appear from here on, before
            // the server reports its own progress.
            queue->updateJob(jobId, 10, Status::transcribing, std::nullopt, std::nullopt);
            QCoro::Task<> finishing = queue->waitForOutcome(jobId, remoteId, start.estimatedDuration(), token);
            co_await std::move(finishing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!queue)
        co_return;
    // A run that was cancelled because a newer one took over says nothing; the newer run owns the
    // status. After cancelJob the entry is gone, and the cancellation is written again without a
    // second notice.
    if (failure && !(token.isCancelled() && queue->isHandedOver(jobId, serial))) {
        QString text;
        if (token.isCancelled()) {
            text = TranscriptionErrorMessage::cancelled();
        } else {
            // After a terminal error there is nothing left to attach to, so the id is dropped.
            // After other errors it stays, and a retry or restart takes up the same server job.
            if (isTerminalCloudJobError(failure))
                queue->setRemoteJobId(jobId, std::nullopt);
            text = localizedDescription(failure);
        }
        queue->updateJob(jobId, std::nullopt, Status::failed, text, std::nullopt);
    }
    queue->endRun(jobId, serial);
}

// ---------------------------------------------------------------------------
// Waiting for a server job

QCoro::Task<> TranscriptionJobQueue::waitForOutcome(
    QUuid jobId, QUuid remoteJobId, double estimatedDuration, CancellationToken token)
{
    // The common last stage of cloud runs and recovered jobs. Failures go to the caller, which
    // knows whether its run was replaced.
    const QPointer<TranscriptionJobQueue> self(this);
    QCoro::Task<TranscriptionResult> waiting = subscribeAndWait(jobId, remoteJobId, estimatedDuration, token);
    TranscriptionResult result = co_await std::move(waiting);
    if (!self)
        co_return;
    // Decided before the result is moved away on the next line. This update is not interim, so it
    // is the one that can notify the user.
    const Status outcome = result.enhancedText ? Status::enhanced : Status::completed;
    updateJob(jobId, 100, outcome, std::nullopt, std::move(result));
}

double TranscriptionJobQueue::adaptiveTimeout(double estimatedDuration)
{
    // A quarter of the audio's length, held between the two limits. A file of 9,600,000 bytes
    // counts as 1,200 seconds of audio, which gives 300 seconds before the limits apply.
    return std::min(std::max(estimatedDuration * 0.25, minimumWaitSeconds), maximumWaitSeconds);
}

double TranscriptionJobQueue::secondsSince(const QDateTime& start) const
{
    return double(start.msecsTo(m_clock.now())) / 1000.0;
}

QCoro::Task<> TranscriptionJobQueue::pause(qint64 ms, CancellationToken token)
{
    // The sleep function takes nanoseconds, so 5 milliseconds are passed as 5,000,000.
    QCoro::Task<> sleeping = m_sleep(quint64(ms) * 1'000'000ULL, std::move(token));
    co_await std::move(sleeping);
}

QCoro::Task<TranscriptionResult> TranscriptionJobQueue::subscribeAndWait(
    QUuid jobId, QUuid remoteJobId, double estimatedDuration, CancellationToken token)
{
    // Listens for events against a time limit, and polls when listening fails or takes too long.
    // The start time is noted here so that polling gets only what is left of the limit.
    const QPointer<TranscriptionJobQueue> self(this);
    const double timeout = adaptiveTimeout(estimatedDuration);
    const QDateTime start = m_clock.now();
    qCDebug(AppLogs::transcription, "subscribeAndWait: adaptive timeout %lds (estimated duration: %lds)", long(timeout),
        long(estimatedDuration));
    // A size of zero, or a recovered job that was not found, gives no length. The wait still
    // works, with the shortest limit.
    if (estimatedDuration <= 0) {
        qCCritical(AppLogs::transcription, "Estimated duration is 0 for job %s, using minimum timeout: %lds",
            uuidBytes(jobId).data(), long(timeout));
    }

    Racer<TranscriptionResult> events = [this, jobId, remoteJobId](CancellationToken racing) {
        return waitForJobEvents(jobId, remoteJobId, std::move(racing));
    };
    Clock* clock = &m_clock;
    const auto timeoutMs = qint64(timeout * 1000.0);
    // This side of the race has no result to return: it sleeps and then throws, so a timeout
    // arrives as an error that isTimeout can recognize. It captures the clock instead of the
    // queue.
    Racer<TranscriptionResult> timer
        = [clock, timeoutMs](CancellationToken racing) -> QCoro::Task<TranscriptionResult> {
        QCoro::Task<> sleeping = cancellableSleep(*clock, timeoutMs, racing);
        co_await std::move(sleeping);
        throw SSETimeoutError();
    };
    std::exception_ptr failure;
    try {
        QCoro::Task<TranscriptionResult> racing = race<TranscriptionResult>(std::move(events), std::move(timer), token);
        TranscriptionResult result = co_await std::move(racing);
        co_return result;
    } catch (...) {
        // A handler cannot contain co_await, so the error is carried out of it and polling starts
        // afterwards.
        failure = std::current_exception();
    }
    // A cancelled wait ends here whatever error was caught, and does not fall back to polling. The
    // queue is tested first because the code below uses its members.
    if (!self || token.isCancelled()) {
        if (self && isTimeout(failure))
            qCCritical(AppLogs::transcription, "SSE timeout for %s, falling back to polling", uuidBytes(jobId).data());
        throw CancellationError();
    }
    if (isTimeout(failure)) {
        qCCritical(AppLogs::transcription, "SSE timeout for %s, falling back to polling", uuidBytes(jobId).data());
    } else {
        qCCritical(AppLogs::transcription, "SSE failed for %s, falling back to polling: %s", uuidBytes(jobId).data(),
            qUtf8Printable(localizedDescription(failure)));
    }
    // If the stream breaks after 40 of 300 seconds, polling gets 260. After a full timeout nothing
    // is left, and the minimum still allows some polls.
    const double budget = std::max(timeout - secondsSince(start), minimumPollingSeconds);
    QCoro::Task<TranscriptionResult> polling = pollUntilComplete(jobId, remoteJobId, budget, token);
    TranscriptionResult result = co_await std::move(polling);
    co_return result;
}

QCoro::Task<TranscriptionResult> TranscriptionJobQueue::waitForJobEvents(
    QUuid jobId, QUuid remoteJobId, CancellationToken token)
{
    const QPointer<TranscriptionJobQueue> self(this);
    // Optional so that the cancellation callback can destroy it. It is declared before the
    // registration and so outlives it, which keeps the callback from reaching a stream that is
    // gone.
    std::optional<JobUpdateStream> stream;
    stream.emplace(m_api->jobUpdates(remoteJobId));
    // Dropping the stream closes its connection and ends a pending read.
    const CancellationRegistration closing(token, [&stream] { stream.reset(); });
    std::optional<TranscriptionResult> completed;
    while (stream) {
        QCoro::Task<std::optional<TranscriptionJob>> reading = stream->next();
        const std::optional<TranscriptionJob> event = co_await std::move(reading);
        if (!self)
            throw CancellationError();
        // Leaves the loop both when the stream ends and when the wait is cancelled; the code after
        // the loop tells the two apart.
        if (!event || token.isCancelled())
            break;
        // Interim, because a completed event may be followed by an enhanced one and the user
        // should be notified once, with the final outcome.
        updateJob(jobId, event->progress, event->status, std::nullopt, std::nullopt, true);
        switch (event->status) {
        case Status::failed:
            // A failure after the transcript arrived concerns the enhancement alone, so the
            // transcript is returned as a success.
            if (completed) {
                TranscriptionResult result = *completed;
                co_return result;
            }
            throw CloudTranscriptionError::serverError(event->error.value_or(QStringLiteral("Unknown error")));
        case Status::enhanced:
            if (completed) {
                qCInfo(AppLogs::transcription, "SSE: Enhanced received, returning merged result");
                // The transcript comes from the completed event and the enhanced text from this
                // one, so an enhanced event with an empty transcript loses nothing.
                TranscriptionResult merged = *completed;
                merged.enhancedText = event->result ? event->result->enhancedText : std::nullopt;
                co_return merged;
            }
            // Without an earlier completed event, as when listening began late, this event has to
            // bring the transcript itself.
            if (event->result && !event->result->text.isEmpty()) {
                TranscriptionResult result = *event->result;
                co_return result;
            }
            throw APIError::invalidResponse();
        case Status::completed:
            if (!event->result)
                throw APIError::invalidResponse();
            // Keeps the transcript and reads on. The break leaves the switch and not the loop, so
            // the stream stays open for the enhanced event.
            completed = event->result;
            qCInfo(AppLogs::transcription, "SSE: Completed received, waiting for enhanced...");
            break;
        default:
            break;
        }
    }
    // Tested before cancellation: once a transcript has arrived, the end of the stream counts as a
    // success.
    if (completed) {
        qCCritical(AppLogs::transcription, "SSE stream ended without enhanced event, returning completed result");
        TranscriptionResult result = *completed;
        co_return result;
    }
    if (token.isCancelled())
        throw CancellationError();
    // The stream ended without an outcome. The error makes subscribeAndWait turn to polling.
    throw APIError::invalidResponse();
}

QCoro::Task<TranscriptionResult> TranscriptionJobQueue::pollUntilComplete(
    QUuid jobId, QUuid remoteJobId, double maxDuration, CancellationToken token)
{
    // Reaches the same outcomes as the event stream by asking for the job's status at intervals,
    // and likewise holds a finished transcript back for a while in case its enhancement follows.
    const QPointer<TranscriptionJobQueue> self(this);
    const QDateTime start = m_clock.now();
    qCDebug(AppLogs::transcription, "pollUntilComplete: maxDuration %lds", long(maxDuration));
    std::optional<TranscriptionResult> completed;
    std::optional<QDateTime> completedAt;
    for (;;) {
        token.throwIfCancelled();
        // Checked between requests, so the last request and pause can run past the limit. A
        // transcript already in hand is returned instead of the timeout error.
        if (secondsSince(start) > maxDuration) {
            if (completed) {
                qCCritical(AppLogs::transcription,
                    "Polling timeout after %lds, returning completed result without enhancement", long(maxDuration));
                TranscriptionResult result = *completed;
                co_return result;
            }
            throw APIError::transcriptionFailed(
                0, QStringLiteral("Polling timeout after %1s").arg(qint64(maxDuration)));
        }
        // The grace period runs from the first completed answer. When it is over, the plain
        // transcript is returned even if the overall limit has time left.
        if (completedAt && completed && secondsSince(*completedAt) > enhancementGraceSeconds) {
            qCCritical(AppLogs::transcription, "Enhancement timeout after %lds, returning raw result",
                long(secondsSince(*completedAt)));
            TranscriptionResult result = *completed;
            co_return result;
        }
        QCoro::Task<TranscriptionJob> reading = m_api->getJobStatus(remoteJobId);
        const TranscriptionJob answer = co_await std::move(reading);
        if (!self)
            throw CancellationError();
        token.throwIfCancelled();
        updateJob(jobId, answer.progress, answer.status, std::nullopt, std::nullopt, true);
        if (answer.status == Status::failed) {
            // As with events, a failure after completion does not discard the transcript.
            if (completed) {
                TranscriptionResult result = *completed;
                co_return result;
            }
            throw CloudTranscriptionError::serverError(answer.error.value_or(QStringLiteral("Unknown error")));
        }
        // Status records carry no "enhanced": a completed answer with its
        // enhanced text is as good as one.
        if (carriesEnhancement(answer)) {
            if (!answer.result)
                throw APIError::invalidResponse();
            qCInfo(AppLogs::transcription, "Polling: Enhanced received");
            TranscriptionResult result = *answer.result;
            co_return result;
        }
        // A completed answer without a result is not accepted as completion; polling goes on until
        // a result arrives or the limit is reached.
        if (answer.status == Status::completed && answer.result) {
            completed = answer.result;
            // Set once, because moving it with each later answer would keep restarting the grace
            // period.
            if (!completedAt)
                completedAt = m_clock.now();
            qCInfo(AppLogs::transcription, "Polling: Completed, waiting for enhanced...");
        }
        QCoro::Task<> pausing = pause(pollIntervalMs, token);
        co_await std::move(pausing);
        if (!self)
            throw CancellationError();
    }
}

// ---------------------------------------------------------------------------
// Launch recovery

QCoro::Task<int> TranscriptionJobQueue::recoverActiveJobs()
{
    const QPointer<TranscriptionJobQueue> self(this);
    QList<TranscriptionJob> active;
    try {
        QCoro::Task<QList<TranscriptionJob>> asking = m_activeJobs();
        QList<TranscriptionJob> answer = co_await std::move(asking);
        active = std::move(answer);
    } catch (const std::exception& error) {
        if (self) {
            qCCritical(
                AppLogs::transcription, "Failed to recover jobs: %s", qUtf8Printable(localizedDescription(error)));
        }
        // A failed request recovers nothing and is not passed on to the caller; the existing list
        // stays as it was.
        co_return 0;
    }
    if (!self)
        co_return 0;
    int recovered = 0;
    int dismissed = 0;
    for (const TranscriptionJob& server : active) {
        // The stored ids are read again for each server job, since the loop itself adds to them
        // and observers of jobsChanged may do so too.
        if (loadDismissedRemoteJobIds().contains(server.id)) {
            ++dismissed;
            continue;
        }
        const auto fingerprints = loadDismissedRemoteJobFingerprints();
        const bool matched = std::any_of(fingerprints.begin(), fingerprints.end(), [&](const auto& fingerprint) {
            return fingerprint.fileName == server.originalFilename && fingerprint.fileSize == server.fileSize;
        });
        if (matched) {
            // The id is stored as well, so the job remains dismissed by its id after the
            // fingerprint has expired.
            dismissRemoteJob(server.id);
            ++dismissed;
            continue;
        }
        // The job may be in the list already, for instance restored from storage by the
        // constructor. Adding it again would show it twice.
        const bool followed = std::any_of(
            m_jobs.begin(), m_jobs.end(), [&](const QueuedJob& job) { return job.remoteJobId == server.id; });
        if (followed)
            continue;
        QList<QueuedJob> jobs = m_jobs;
        // Later server jobs land in front of earlier ones, so an answer of a, b puts b first.
        jobs.prepend(QueuedJob::fromRemoteJob(server));
        setJobs(std::move(jobs));
        // The two ids are the same because a recovered job takes the server's id as its own. It is
        // followed right away, without waiting for a slot.
        resumeRemoteJob(server.id, server.id);
        ++recovered;
    }
    qCInfo(AppLogs::transcription, "Recovered %ld active jobs (dismissed %ld)", long(recovered), long(dismissed));
    co_return recovered;
}

void TranscriptionJobQueue::resumeRemoteJob(const QUuid& jobId, const QUuid& remoteJobId)
{
    const std::optional<QueuedJob> found = job(jobId);
    // The job's size gives the estimate; a job that is not found gives 0 and with it the shortest
    // wait.
    const double estimated = found ? found->estimatedDuration() : 0;
    const ActiveTask task = startTask(jobId);
    [[maybe_unused]] QCoro::Task<> running
        = runResume(QPointer(this), jobId, remoteJobId, estimated, task.serial, task.token);
}

// Follows a server job that is already running, without the upload and status check of
// runCloudTranscription. It ends by removing its own entry and not through endRun.
QCoro::Task<> TranscriptionJobQueue::runResume(QPointer<TranscriptionJobQueue> queue, QUuid jobId, QUuid remoteJobId,
    double estimatedDuration, quint64 serial, CancellationToken token)
{
    if (!queue)
        co_return;
    std::exception_ptr failure;
    try {
        QCoro::Task<> finishing = queue->waitForOutcome(jobId, remoteJobId, estimatedDuration, token);
        co_await std::move(finishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!queue)
        co_return;
    // Cancelled because the queue started the job: its new run follows the
    // same server job, so this wait leaves the job as it is.
    if (failure && !(token.isCancelled() && queue->isHandedOver(jobId, serial))) {
        // A cancelled wait is reported with the cancellation text, whatever error it ended in, so
        // isResumableFailure can tell it from a real failure.
        const QString text
            = token.isCancelled() ? TranscriptionErrorMessage::cancelled() : localizedDescription(failure);
        queue->updateJob(jobId, std::nullopt, Status::failed, text, std::nullopt);
    }
    // Starts no other job.
    const auto task = queue->m_activeTasks.find(jobId);
    // The entry is erased only if it still carries this run's serial; otherwise it belongs to a
    // later run, which needs it to be cancellable.
    if (task != queue->m_activeTasks.end() && task->second.serial == serial)
        queue->m_activeTasks.erase(task);
}

} // namespace corvane
