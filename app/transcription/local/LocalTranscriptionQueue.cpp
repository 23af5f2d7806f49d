/*
 * Schedules on-device transcriptions one pass at a time and tells a delegate how they go.
 * enqueue() puts an item in m_state.pending, and processQueue() takes items out while slots and
 * memory allow. prepareAndStart() then checks the recording and its file, claims a slot through
 * registerRun() and hands a Run to runTranscription(). m_state is the truth, while m_activeCount
 * and m_pendingCount are copies that lag until refreshCounts() is called, so a change to m_state
 * needs that call before the next scheduling decision. Items left waiting after a pass are looked
 * at again by a delayed retry.
 */
#include "app/transcription/local/LocalTranscriptionQueue.h"

#include "app/diagnostics/AppLogs.h"
#include "app/diagnostics/MemoryMonitor.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/async/CancellableSleep.h"
#include "core/async/Clock.h"
#include "core/async/NextTurn.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/MediaError.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/util/DurationFormatter.h"
#include "core/util/TextValues.h"
#include "core/util/UuidString.h"
#include "platform/persistence/Persistence.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using Metadata = RemoteLogger::Metadata;
constexpr auto kQueueCategory = RemoteLogger::Category::transcription;

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }
// Binary units: 3221225472 bytes give 3.0.
double gibibytes(quint64 bytes) { return double(bytes) / double(1ull << 30); }

} // namespace

QString TranscriptionTimeoutError::errorDescription() const
{
    // Fractions of a second are cut off, not rounded: 45.7 gives "45s", 90 gives "1m 30s" and
    // exactly 60 gives "1m 0s".
    const qint64 whole = qint64(timeoutSeconds);
    const QString time = timeoutSeconds >= 60
        ? QStringLiteral("%1m %2s").arg(qint64(timeoutSeconds / 60)).arg(qint64(std::fmod(timeoutSeconds, 60)))
        : QStringLiteral("%1s").arg(whole);
    // The three values go into one arg() call, which fills the places in a single pass. Chained
    // calls would also replace a "%1" that happens to stand in the file name.
    return QStringLiteral("Local transcription timed out after %1 (recording: %2s, file: %3)")
        .arg(time, oneDecimal(recordingDuration), fileName);
}

OnDeviceModelState OnDeviceSpeechEngine::asrModelState() const { return m_service.asrModelState(); }

OnDeviceModelState OnDeviceSpeechEngine::diarizationModelState() const { return m_service.diarizationModelState(); }

bool OnDeviceSpeechEngine::recognisesLanguage(const std::optional<QString>& code) const
{
    return m_service.recognisesLanguage(code);
}

QStringList OnDeviceSpeechEngine::recognisedLanguages() const { return m_service.recognisedLanguages(); }

QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechEngine::transcribe(
    QString path, std::optional<QString> language, CancellationToken token, std::function<void(double)> onProgress)
{
    return m_service.transcribe(
        std::move(path), std::move(language), false, {}, std::move(token), std::move(onProgress));
}

QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechEngine::transcribeWithDiarization(
    QString path, std::optional<QString> language, CancellationToken token, std::function<void(double)> onProgress)
{
    return m_service.transcribeWithDiarization(
        std::move(path), std::move(language), std::move(token), std::move(onProgress));
}

LocalTranscriptionQueue::LocalTranscriptionQueue()
    : LocalTranscriptionQueue(Services {})
{
}

// A null service falls back to the shared one. m_ownedEngine is filled just when no engine is
// given, and it must stay declared before m_engine, which binds to the object it holds. An engine
// passed in stays the caller's and has to outlive the queue.
LocalTranscriptionQueue::LocalTranscriptionQueue(Services services, QObject* parent)
    : QObject(parent)
    , m_ownedEngine(services.engine ? nullptr : std::make_unique<OnDeviceSpeechEngine>(OnDeviceSpeechService::shared()))
    , m_engine(services.engine ? *services.engine : *m_ownedEngine)
    , m_memoryMonitor(services.memoryMonitor ? *services.memoryMonitor : MemoryMonitor::shared())
    , m_settings(services.settings ? *services.settings : SettingsModel::shared().transcription())
    , m_remote(services.remoteLogger ? *services.remoteLogger : RemoteLogger::shared())
    , m_analytics(services.analytics ? *services.analytics : AnalyticsService::shared())
    , m_clock(services.clock ? *services.clock : Clock::system())
{
}

LocalTranscriptionQueue::~LocalTranscriptionQueue()
{
    // Runs and the re-check reach the queue through a guarded pointer; with
    // the queue gone their work has nowhere to report, so it stops.
    for (const auto& [id, run] : m_state.active)
        run.task.cancel();
    if (m_pendingRetry)
        m_pendingRetry->cancel();
}

double LocalTranscriptionQueue::timeoutFor(double duration)
{
    // A quarter of the length within 60 to 1800 seconds: 120 s of audio gives 30, raised to 60;
    // 3600 s gives 900; 10800 s gives 2700, cut to 1800. An unknown length of 0 gets the 60 s
    // floor.
    return std::min(std::max(0.25 * duration, 60.0), 1800.0);
}

std::optional<qint64> LocalTranscriptionQueue::audioFileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return std::max<qint64>(info.size(), 0);
}

// Rethrows the error to learn its type, since an exception_ptr cannot be inspected directly. An
// OnDeviceSpeechError is judged by its cause, so one wrapping a MediaError of kind readerFailed
// gives true. A missing cause comes back as null and ends the recursion with false.
bool LocalTranscriptionQueue::isUnreadableAudioError(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const MediaError& media) {
        return media.kind() == MediaError::Case::readerSetupFailed || media.kind() == MediaError::Case::readerFailed
            || media.kind() == MediaError::Case::noAudioTrack;
    } catch (const OnDeviceSpeechError& speech) {
        return isUnreadableAudioError(speech.cause());
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Waiting items and counts

void LocalTranscriptionQueue::sortPending()
{
    // Known lengths come first in rising order and unknown ones (0 or less) last: 0, 300, 60
    // becomes 60, 300, 0. The comparison gives false both ways for two unknown or two equal
    // lengths, so the stable sort leaves those in the order they were queued.
    std::stable_sort(
        m_state.pending.begin(), m_state.pending.end(), [](const LocalQueueItem& a, const LocalQueueItem& b) {
            return a.duration > 0 && (b.duration <= 0 || a.duration < b.duration);
        });
}

bool LocalTranscriptionQueue::isQueued(const QUuid& transcriptionId) const
{
    const auto waiting = std::any_of(m_state.pending.begin(), m_state.pending.end(),
        [&](const LocalQueueItem& item) { return item.id == transcriptionId; });
    if (waiting)
        return true;
    const auto running = m_state.active.find(transcriptionId);
    // A cancelled run keeps its entry until finishRun() removes it, but does not count here. That
    // lets enqueue() accept the same transcription again while the old run is still winding down.
    return running != m_state.active.end() && !running->second.task.isCancelled();
}

// Unlike isQueued(), this also counts a cancelled run whose entry has not been removed yet.
bool LocalTranscriptionQueue::isQueuedOrRunning(const QUuid& transcriptionId) const
{
    return m_state.active.contains(transcriptionId)
        || std::any_of(m_state.pending.begin(), m_state.pending.end(),
            [&](const LocalQueueItem& item) { return item.id == transcriptionId; });
}

void LocalTranscriptionQueue::cancel(const QUuid& transcriptionId)
{
    std::erase_if(m_state.pending, [&](const LocalQueueItem& item) { return item.id == transcriptionId; });
    // The run is just told to stop. Its entry stays in the active map, and so holds its slot,
    // until finishRun() erases it.
    const auto running = m_state.active.find(transcriptionId);
    if (running != m_state.active.end())
        running->second.task.cancel();
}

// Brings the cached counts in line with m_state and signals what changed. Listeners connected
// directly run inside this call and may change the queue, so callers should not hold iterators
// into m_state across it.
void LocalTranscriptionQueue::refreshCounts()
{
    if (m_activeCount != int(m_state.active.size()))
        setActiveCount(int(m_state.active.size()));
    if (m_pendingCount != int(m_state.pending.size())) {
        m_pendingCount = int(m_state.pending.size());
        Q_EMIT pendingCountChanged(m_pendingCount);
    }
    Q_EMIT pendingListChanged();
}

void LocalTranscriptionQueue::setActiveCount(int count)
{
    m_activeCount = count;
    Q_EMIT activeCountChanged(count);
    // The monitor gets the new count before it measures again, so that the refresh already goes
    // with the changed number of runs.
    m_memoryMonitor.setActiveTaskCount(count);
    m_memoryMonitor.refresh();
}

// Claims the slot for a transcription; the active map holds one run per transcription id. A second
// claim returns false and leaves the first run's entry and token as they were. Waiting items with
// the same id are dropped on success. The counts are left for the caller to refresh.
bool LocalTranscriptionQueue::registerRun(const QUuid& transcriptionId, const QUuid& runId, CancellationToken task)
{
    if (m_state.active.contains(transcriptionId))
        return false;
    m_state.active.emplace(transcriptionId, LocalTranscriptionQueueState::ActiveRun { runId, std::move(task) });
    std::erase_if(m_state.pending, [&](const LocalQueueItem& item) { return item.id == transcriptionId; });
    return true;
}

bool LocalTranscriptionQueue::finishRun(const QUuid& transcriptionId, const QUuid& runId)
{
    const auto running = m_state.active.find(transcriptionId);
    // The run id must match as well, so a late end of an older run cannot remove the entry of a
    // newer run of the same transcription.
    if (running == m_state.active.end() || running->second.id != runId)
        return false;
    m_state.active.erase(running);
    m_lastProgressMs.erase(runId);
    m_lastFraction.erase(runId);
    if (const auto told = m_runProgress.find(transcriptionId); told != m_runProgress.end()) {
        // Copied first, because erasing the entry destroys the value that the signal still needs.
        const QUuid recordingId = told->second.recordingId;
        m_runProgress.erase(told);
        Q_EMIT runProgressChanged(recordingId, 0);
    }
    return true;
}

int LocalTranscriptionQueue::runProgress(const QUuid& recordingId) const
{
    // The map is keyed by transcription id, so finding a recording takes a walk through it. It
    // holds entries just for runs that have reported progress, hence the short list.
    for (const auto& [id, told] : m_runProgress) {
        if (told.recordingId == recordingId)
            return told.percent;
    }
    return 0;
}

void LocalTranscriptionQueue::reportRunProgress(
    const QUuid& transcriptionId, const QUuid& runId, const QUuid& recordingId, double fraction)
{
    const auto running = m_state.active.find(transcriptionId);
    // Three kinds of report are dropped: for a transcription with no run, from an older run than
    // the registered one, and from a run already cancelled. Without this a late figure would bring
    // back progress that finishRun() has cleared.
    if (running == m_state.active.end() || running->second.id != runId || running->second.task.isCancelled())
        return;
    // 1 from the engine's first figure (a long file's first window), so
    // that its figures replace the list's guess from then on; 100 is for a
    // finished transcription, which its status shows.
    const int percent = std::clamp(int(fraction * 100), 1, 99);
    // Any step forward counts for the run's time limit, also one within a
    // percent (an hour's file moves a percent in a minute of audio).
    if (fraction > m_lastFraction[runId]) {
        m_lastFraction[runId] = fraction;
        m_lastProgressMs[runId] = m_clock.monotonicMs();
    }
    // Creates an empty entry on the first report. Within one run the percentage can only rise; a
    // different run id replaces the entry even with a lower figure, so a restarted transcription
    // begins again from its own progress.
    RunProgress& told = m_runProgress[transcriptionId];
    if (told.runId == runId && percent <= told.percent)
        return;
    told = { runId, recordingId, percent };
    Q_EMIT runProgressChanged(recordingId, percent);
}

// ---------------------------------------------------------------------------
// Enqueue and the scheduling pass

void LocalTranscriptionQueue::enqueue(NoteRecording& recording, ModelContext& context)
{
    const std::shared_ptr<LocalTranscription> transcription = recording.transcription();
    if (!transcription)
        return;
    const LocalQueueItem item { transcription->id(), recording.id(), recording.duration(), m_clock.now() };
    // A duplicate is not added, and it does not replace the stored context either; for it the call
    // ends after refreshing the counts.
    const bool inserted = !isQueued(item.id);
    if (inserted) {
        m_state.pending.push_back(item);
        sortPending();
    }
    refreshCounts();
    if (!inserted)
        return;
    m_modelContext = &context;
    // Looked up afresh because sorting moves the item and listeners of refreshCounts() may have
    // changed the list. The position counts from 1, and an item no longer found is logged with the
    // pending count instead.
    const auto found = std::find_if(m_state.pending.begin(), m_state.pending.end(),
        [&](const LocalQueueItem& waiting) { return waiting.id == item.id; });
    const long position
        = found == m_state.pending.end() ? long(m_pendingCount) : long(found - m_state.pending.begin()) + 1;
    qCDebug(AppLogs::transcription, "Local queue: added %s (%s), position: %ld/%ld",
        qPrintable(recording.originalFilename().value_or(QStringLiteral("recording"))),
        qPrintable(item.duration > 0 ? DurationFormatter::basicString(item.duration) : QStringLiteral("unknown")),
        position, long(m_pendingCount));
    m_remote.log(QStringLiteral("Local transcription job added to queue"), RemoteLogger::Level::info, kQueueCategory,
        Metadata { { QStringLiteral("queue_depth"), QString::number(m_pendingCount) },
            { QStringLiteral("duration_seconds"), oneDecimal(item.duration) },
            { QStringLiteral("transcription_id"), uuidString(item.id) } });
    // Returns at once when a pass is already under way. That pass reads m_pendingCount again on
    // each round, and the count was refreshed above.
    processQueue();
}

void LocalTranscriptionQueue::throttled(const QString& message, qint64 availableMB)
{
    m_remote.warning(message, kQueueCategory,
        Metadata { { QStringLiteral("available_mb"), QString::number(availableMB) },
            { QStringLiteral("active_slots"), QString::number(m_activeCount) },
            { QStringLiteral("queue_depth"), QString::number(m_pendingCount) } });
}

// Starts waiting items until the slots are full, memory is short or nothing startable is left. A
// call made from within a pass, for instance by a listener or the delegate, returns at once. The
// loop is left by break and not by return, because endProcessingPass() has to clear
// m_isProcessing; otherwise no later pass would run.
void LocalTranscriptionQueue::processQueue()
{
    if (m_isProcessing)
        return;
    if (!m_modelContext) {
        qCCritical(AppLogs::transcription, "No ModelContext available for queue processing");
        return;
    }
    m_isProcessing = true;
    while (m_pendingCount >= 1) {
        // The level before this pass's measurement decides the slots.
        const int maxConcurrent = maxSlots - int(m_memoryMonitor.currentInfo().pressure);
        m_memoryMonitor.refresh();
        const MemoryInfo info = m_memoryMonitor.currentInfo();
        if (m_activeCount == 0) {
            qCDebug(AppLogs::memory, "Memory: %sGB available (%s), max concurrent: %ld",
                qPrintable(oneDecimal(gibibytes(info.available))), qPrintable(toText(info.pressure)),
                long(maxConcurrent));
        }
        // From bytes through gibibytes to mebibytes: 1.5 GiB is logged as 1536.
        const qint64 availableMB = qint64(gibibytes(info.available) * 1024);
        if (m_activeCount >= maxConcurrent) {
            qCDebug(AppLogs::transcription, "Local queue: waiting, %ld/%ld slots used", long(m_activeCount),
                long(maxConcurrent));
            throttled(QStringLiteral("Local transcription queue throttled: slots full"), availableMB);
            break;
        }
        // With nothing running one transcription may always start.
        if (!m_memoryMonitor.canStartHeavyTask() && m_activeCount >= 1) {
            qCDebug(AppLogs::transcription, "Local queue: waiting for memory, %sGB available",
                qPrintable(oneDecimal(gibibytes(m_memoryMonitor.currentInfo().available))));
            throttled(QStringLiteral("Local transcription queue throttled: low memory"), availableMB);
            break;
        }
        // Passes over items whose transcription still has an active entry, such as one queued
        // again after a cancel. registerRun() would refuse them now and they would be lost, so
        // they stay waiting for a later pass.
        const auto next = std::find_if(m_state.pending.begin(), m_state.pending.end(),
            [&](const LocalQueueItem& item) { return !m_state.active.contains(item.id); });
        if (next == m_state.pending.end())
            break;
        // Copied before the erase, which makes the iterator invalid.
        LocalQueueItem item = *next;
        m_state.pending.erase(next);
        // The loop condition reads m_pendingCount, so it must drop here even if prepareAndStart()
        // then gives the item up.
        refreshCounts();
        prepareAndStart(std::move(item), maxConcurrent);
    }
    endProcessingPass();
}

// Turns an item already taken off the list into a registered run. Each early return gives the item
// up without putting it back, and the pass goes on to the next one. Unavailable audio is reported
// to the delegate; a recording that cannot be fetched or no longer matches is just logged.
void LocalTranscriptionQueue::prepareAndStart(LocalQueueItem item, int maxConcurrent)
{
    ModelContext& context = *m_modelContext;
    std::shared_ptr<NoteRecording> recording;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == item.recordingId;
        const std::vector<std::shared_ptr<NoteRecording>> found = context.fetch(descriptor);
        if (!found.empty())
            recording = found.front();
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "Recording fetch failed: %s", qPrintable(localizedDescription(error)));
    }
    const std::shared_ptr<LocalTranscription> transcription = recording ? recording->transcription() : nullptr;
    // The item holds ids, not objects, so the recording may have been deleted or given another
    // transcription while it waited. A failed fetch also ends here, with no recording. The id
    // comparison keeps a stale item from writing into the newer transcription.
    if (!transcription || transcription->id() != item.id) {
        qCCritical(AppLogs::transcription, "Recording %s no longer exists or has no transcription",
            qPrintable(uuidString(item.recordingId)));
        return;
    }
    // A recording that still wants its transcription but has nowhere to read
    // audio from is reported, not left pending for ever.
    const std::optional<QUrl> location = recording->resolvedFileURL();
    if (!location) {
        // No size has been measured at this point, so -1 goes into the log in place of one.
        skipUnavailableAudio(
            QStringLiteral("missing_file"), -1, *recording, item.id, recording->originalFilename().value_or(QString()));
        return;
    }
    const QString path = location->toLocalFile();
    const QString fileName = QFileInfo(path).fileName();
    if (!recording->hasAudioFile()) {
        skipUnavailableAudio(QStringLiteral("missing_file"), -1, *recording, item.id, fileName);
        return;
    }
    const std::optional<qint64> size = audioFileSize(path);
    // A file of 99 bytes is refused as empty, one of 100 bytes goes on.
    if (size && *size < minimumFileSize) {
        skipUnavailableAudio(QStringLiteral("empty_file"), *size, *recording, item.id, fileName);
        return;
    }
    // Taken before the file is measured below, so the logged waiting time covers the queue alone.
    // The same moment becomes the run's start.
    const QDateTime now = m_clock.now();
    const qint64 waitMs = item.queuedAt.msecsTo(now);

    // Without a stored length the run would get the shortest time-out whatever its size. Measuring
    // a 3600 s file here raises it from 60 to 900 seconds and also repairs the recording. If
    // measuring fails, the run still starts with a length of 0.
    if (item.duration <= 0) {
        std::optional<AudioFileDuration> measured;
        try {
            measured = AudioFileDuration::of(path);
        } catch (const std::exception& error) {
            qCDebug(AppLogs::transcription, "Duration of %s unreadable: %s", qPrintable(fileName),
                qPrintable(localizedDescription(error)));
        }
        if (measured && measured->sampleRate > 0 && measured->seconds() > 0) {
            item.duration = measured->seconds();
            recording->setDuration(item.duration);
            // A failed save is no reason to stop: the measured length is already in the item and
            // serves this run.
            try {
                context.save();
            } catch (const std::exception& error) {
                qCWarning(AppLogs::transcription, "Saving the repaired duration failed: %s",
                    qPrintable(localizedDescription(error)));
            }
            qCInfo(AppLogs::transcription, "Fixed recording duration from file: %ss for %s",
                qPrintable(oneDecimal(item.duration)), qPrintable(uuidString(item.id)));
        }
    }

    Run run;
    run.transcriptionId = item.id;
    // A fresh id for each start lets finishRun() and reportRunProgress() tell this run from an
    // earlier one of the same transcription.
    run.runId = QUuid::createUuid();
    run.path = path;
    run.language = recording->language();
    run.duration = std::max(item.duration, 0.0);
    run.timeout = timeoutFor(run.duration);
    run.fileName = fileName;
    run.startedAt = now;
    run.context = &context;
    run.recordingId = item.recordingId;

    // The active entry keeps a copy of the run's token, through which cancel() and the destructor
    // reach the run.
    const bool registered = registerRun(run.transcriptionId, run.runId, run.token);
    // The slot has to show in m_activeCount before this method returns. The run itself begins
    // later, so the next round of the pass would otherwise see a free slot and start too many.
    refreshCounts();
    if (!registered) {
        run.token.cancel();
        return;
    }
    if (m_delegate)
        m_delegate->updateTranscriptionStatus(run.transcriptionId, TranscriptionStatus::transcribing, &context);
    qCInfo(AppLogs::transcription, "Starting Local transcription for %s (%ld/%ld slots)", qPrintable(fileName),
        long(m_activeCount), long(maxConcurrent));
    m_remote.log(QStringLiteral("Local transcription processing started"), RemoteLogger::Level::info, kQueueCategory,
        Metadata { { QStringLiteral("wait_time_ms"), QString::number(waitMs) },
            { QStringLiteral("queue_depth"), QString::number(m_pendingCount) },
            { QStringLiteral("transcription_id"), uuidString(run.transcriptionId) } });
    // The run begins on a later turn, once this pass has ended.
    [[maybe_unused]] QCoro::Task<> running = runTranscription(QPointer(this), std::move(run));
}

void LocalTranscriptionQueue::skipUnavailableAudio(const QString& reason, qint64 fileSize,
    const NoteRecording& recording, const QUuid& transcriptionId, const QString& fileName)
{
    qCCritical(AppLogs::transcription, "Local transcription skipped: audio %s for %s (recording %s)",
        qPrintable(reason), qPrintable(fileName), qPrintable(uuidString(recording.id())));
    m_remote.error(QStringLiteral("Local transcription skipped: audio file unavailable"), kQueueCategory,
        Metadata { { QStringLiteral("reason"), reason },
            { QStringLiteral("file_size_bytes"), QString::number(fileSize) },
            { QStringLiteral("recording_id"), uuidString(recording.id()) },
            { QStringLiteral("transcription_id"), uuidString(transcriptionId) },
            { QStringLiteral("has_local_path"), boolText(recording.localFilePath().has_value()) },
            { QStringLiteral("file_name"), fileName },
            { QStringLiteral("duration_seconds"), oneDecimal(recording.duration()) },
            { QStringLiteral("provider"), QStringLiteral("Local") } });
    // The reason text also chooses the message: "missing_file" gives the file-not-found one, any
    // other reason the one for empty or corrupted audio.
    const QString message = reason == u"missing_file" ? TranscriptionErrorMessage::fileNotFound()
                                                      : TranscriptionErrorMessage::emptyOrCorruptedAudio();
    // The context is passed along now because endProcessingPass() may clear m_modelContext before
    // the coroutine goes on. The coroutine runs on by itself after the task object goes out of
    // scope.
    [[maybe_unused]] QCoro::Task<> reporting = reportSkip(QPointer(this), transcriptionId, message, m_modelContext);
}

QCoro::Task<> LocalTranscriptionQueue::reportSkip(
    QPointer<LocalTranscriptionQueue> queue, QUuid transcriptionId, QString message, ModelContext* context)
{
    co_await NextTurn();
    // The queue may have been destroyed or have lost its delegate during the wait, so both are
    // checked after it. The method is static with a guarded pointer for this reason; a member
    // coroutine would go on with a dangling this.
    if (!queue || !queue->m_delegate)
        co_return;
    QCoro::Task<> reporting = queue->reportFailure(transcriptionId, message, context, false, QStringLiteral("fatal"));
    co_await reporting;
}

// Records the failure in analytics and then waits for the delegate to handle it. Without a
// delegate neither happens.
QCoro::Task<> LocalTranscriptionQueue::reportFailure(
    QUuid transcriptionId, QString message, ModelContext* context, bool retryable, QString errorType)
{
    LocalTranscriptionQueueDelegate* delegate = m_delegate;
    if (!delegate)
        co_return;
    m_analytics.track(
        TranscriptionEvents::Error(QStringLiteral("Local"), errorType, message, 0, QStringLiteral("recording")));
    QCoro::Task<> failing = delegate->transcriptionFailed(transcriptionId, message, context, retryable);
    co_await failing;
}

void LocalTranscriptionQueue::endProcessingPass()
{
    m_isProcessing = false;
    // At most one retry is armed: the one left from an earlier pass is cancelled before a new one
    // may be set.
    if (m_pendingRetry) {
        m_pendingRetry->cancel();
        m_pendingRetry.reset();
    }
    // Memory can become free without any event reaching the queue, so waiting items are tried
    // again after retryDelayMs, which is 2 seconds. The context is let go once nothing waits or
    // runs; while a run is active it is kept, and the next new item sets it again.
    if (m_pendingCount > 0) {
        const CancellationToken token;
        m_pendingRetry = token;
        [[maybe_unused]] QCoro::Task<> retrying = retryLater(QPointer(this), token);
    } else if (m_activeCount == 0) {
        m_modelContext = nullptr;
    }
}

QCoro::Task<> LocalTranscriptionQueue::retryLater(QPointer<LocalTranscriptionQueue> queue, CancellationToken token)
{
    try {
        // The coroutine starts running inside the call from endProcessingPass(), so the queue
        // still exists here. After the sleep that no longer holds, hence the check below.
        QCoro::Task<> sleeping = cancellableSleep(queue->m_clock, retryDelayMs, token);
        co_await sleeping;
    } catch (const CancellationError&) {
        co_return;
    }
    if (!queue || token.isCancelled())
        co_return;
    // Cleared before the pass, because this retry is spent. endProcessingPass() then finds nothing
    // to cancel and arms a new one if items still wait.
    queue->m_pendingRetry.reset();
    queue->processQueue();
}

} // namespace corvane
