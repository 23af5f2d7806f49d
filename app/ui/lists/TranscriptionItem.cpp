/*
 * Builds the rows of the transcriptions list as plain values and works out what their cards show.
 * A row comes from a note recording, read from its objects, or from a queued file job, of which it
 * holds a copy; `assembleTranscriptionItems` merges both kinds, newest first. Statuses, texts and
 * times are copied when the row is built, while progress, time left and labels are derived on each
 * read, from those copies and a given `now`. A row's recording may be just a stored key at first:
 * the first `get()` loads the object into state that copies of the source share.
 */
#include "app/ui/lists/TranscriptionItem.h"

#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/util/Localized.h"
#include "platform/persistence/ModelContext.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Missing and whitespace-only text count alike as nothing to show, so an item can hold a text and
// still offer no preview.
bool hasVisibleText(const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); }

// The name of the recording's audio file, when one is there.
std::optional<QString> resolvedFileName(const NoteRecording& recording)
{
    // A recording can still give a URL when its file is gone, so the disk is asked as well.
    const auto url = recording.resolvedFileURL();
    if (!url || !QFileInfo::exists(url->toLocalFile()))
        return std::nullopt;
    const QString name = QFileInfo(url->toLocalFile()).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// Negative when `to` lies before `from`; the callers deal with that themselves. 1500 ms gives 1.5.
double secondsBetween(const QDateTime& from, const QDateTime& to) { return double(from.msecsTo(to)) / 1000.0; }

} // namespace

TranscriptionQueuePositions TranscriptionQueuePositions::of(const LocalTranscriptionQueue& queue)
{
    TranscriptionQueuePositions positions;
    const auto& pending = queue.state().pending;
    positions.firstIndex.reserve(qsizetype(pending.size()));
    // The first entry of a recording wins, as that is its next turn: pending A, B, A gives A index
    // 0 and B index 1.
    for (size_t i = 0; i < pending.size(); ++i)
        if (!positions.firstIndex.contains(pending[i].recordingId))
            positions.firstIndex.insert(pending[i].recordingId, int(i));
    positions.pendingCount = queue.pendingCount();
    return positions;
}

// The state behind all copies of one source. It starts with either an object or a context and key;
// a key of 0 stands for no stored row. The context is not owned, and the pointer turns null when
// it is destroyed.
struct TranscriptionRecordingSource::Shared {
    QPointer<ModelContext> context;
    qint64 key = 0;
    std::shared_ptr<NoteRecording> object;
    OnLoad onLoad;

    // A held object's own key comes first, so a source made from an object and one made from a key
    // can compare equal.
    qint64 currentKey() const { return object ? object->persistentModelID().primaryKey : key; }
};

TranscriptionRecordingSource::TranscriptionRecordingSource(std::shared_ptr<NoteRecording> recording)
    : m_shared(std::make_shared<Shared>())
{
    // The context has to be read before the next line moves the recording away.
    m_shared->context = recording ? recording->modelContext() : nullptr;
    m_shared->object = std::move(recording);
}

TranscriptionRecordingSource::TranscriptionRecordingSource(ModelContext& context, qint64 key, OnLoad onLoad)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->context = &context;
    m_shared->key = key;
    m_shared->onLoad = std::move(onLoad);
}

// Returns the held object or tries to load it by key. A failed load is not remembered: the object
// stays null and `onLoad` stays set, so the next call tries again.
std::shared_ptr<NoteRecording> TranscriptionRecordingSource::get() const
{
    if (!m_shared)
        return nullptr;
    if (m_shared->object || !m_shared->context || !m_shared->key)
        return m_shared->object;
    try {
        m_shared->object = std::dynamic_pointer_cast<NoteRecording>(m_shared->context->model(
            PersistentIdentifier { NoteRecording::entityDescription().name(), m_shared->key }));
    } catch (const std::exception&) {
        // A store error looks to the caller like a row that has gone.
        return nullptr;
    }
    // The callback is taken out before it runs, so it runs at most once for all copies, even if it
    // calls `get()` itself.
    if (m_shared->object && m_shared->onLoad)
        std::exchange(m_shared->onLoad, {})(m_shared->object);
    return m_shared->object;
}

bool TranscriptionRecordingSource::isLoaded() const { return m_shared && m_shared->object; }

// Compares without loading anything, so comparing whole lists of items does not touch the store
// for objects.
bool operator==(const TranscriptionRecordingSource& a, const TranscriptionRecordingSource& b)
{
    if (a.m_shared == b.m_shared)
        return true;
    if (!a.m_shared || !b.m_shared)
        return false;
    if (a.m_shared->object && a.m_shared->object == b.m_shared->object)
        return true;
    // Key 0 matches nothing here, or two unrelated sources without a row would pass for the same
    // one. Keys are compared within one context only.
    const qint64 key = a.m_shared->currentKey();
    return key != 0 && key == b.m_shared->currentKey() && a.m_shared->context == b.m_shared->context;
}

// May load from the store on first use; code that only needs to know the kind of row can ask
// `isRecording()`.
std::shared_ptr<NoteRecording> TranscriptionItem::recording() const
{
    const auto* held = std::get_if<0>(&source);
    return held ? held->get() : nullptr;
}

// `recording` must not be null. The transcription and note are followed here, because
// `fromRecordingValues` leaves relationships alone.
TranscriptionItem TranscriptionItem::fromRecording(const std::shared_ptr<NoteRecording>& recording, const Clock& clock)
{
    const auto note = recording->note();
    return fromRecordingValues(*recording, recording->transcription().get(),
        note ? std::optional<QString>(note->title()) : std::nullopt, TranscriptionRecordingSource(recording), clock);
}

TranscriptionItem TranscriptionItem::fromRecordingValues(const NoteRecording& recording,
    const LocalTranscription* t, std::optional<QString> noteName, TranscriptionRecordingSource source,
    const Clock& clock)
{
    TranscriptionItem item;
    item.id = recording.id();
    item.source = std::move(source);
    // An original file name is taken as it stands; only without one is the disk searched, and
    // "Recording" stands in when no file is found.
    if (const auto original = recording.originalFilename())
        item.fileName = *original;
    else
        item.fileName = resolvedFileName(recording).value_or(QStringLiteral("Recording"));
    item.createdAt = recording.recordedAt();
    item.noteName = std::move(noteName);
    item.audioDuration = recording.duration();
    // Kept apart from `audioDuration`, which a transcription's figure may replace below; the
    // progress and time estimates use this one.
    item.recordingDuration = recording.duration();
    // Without a transcription the defaults stay: pending, cloud, no texts and no retries.
    if (!t)
        return item;
    // The stored status is read once: the checks below would each read it again.
    const TranscriptionStatus stored = t->status();
    item.status = TranscriptionJobStatus(stored);
    item.provider = t->providerType();
    item.canChangeProvider = stored == TranscriptionStatus::pending && !t->remoteJobId(); // isPendingWithoutJob
    item.transcriptionText = t->text();
    item.cleanedText = t->cleanedText();
    // The recording's measured length is the real one; a transcription's
    // figure (a provider's, or one synced from elsewhere) may be the span of
    // its words only, and stands only for a recording with no length.
    if (const auto duration = t->audioDuration(); duration && !(recording.duration() > 0))
        item.audioDuration = *duration;
    item.processingDuration = t->processingDuration();
    item.retryCount = t->retryCount();
    item.isRetryable = t->isRetryable();
    // Only a completed on-device transcription can await the server.
    item.isEnhancing = item.provider == TranscriptionProviderType::local && stored == TranscriptionStatus::completed
        && t->isAwaitingServerEnhancement(clock);
    item.workflowProgressText = t->workflowStepLabel();
    item.hasActiveWorkflow = t->hasRecentWorkflowProgress(clock);
    item.startedAt = t->startedAt();
    item.recordingError = t->errorMessage();
    item.completedAt = t->completedAt();
    return item;
}

// Leaves `startedAt`, `recordingError` and the retry fields at their defaults: for a job, the
// error and the time left are asked of the copy held in `source`.
TranscriptionItem TranscriptionItem::fromJob(const QueuedJob& job)
{
    TranscriptionItem item;
    item.id = job.id;
    item.source = TranscriptionJobCopy(job);
    item.fileName = job.fileName;
    item.status = job.status;
    item.progress = job.progress;
    item.createdAt = job.createdAt;
    item.provider = job.provider;
    item.canChangeProvider = job.status == TranscriptionJobStatus::pending;
    if (job.result) {
        item.transcriptionText = job.result->text;
        item.cleanedText = job.result->enhancedText;
        item.audioDuration = job.result->duration;
    }
    // Both stamps are needed, so a job still running has no processing time.
    if (job.startedAt && job.completedAt)
        item.processingDuration = secondsBetween(*job.startedAt, *job.completedAt);
    return item;
}

bool TranscriptionItem::isActive(TranscriptionJobStatus status)
{
    switch (status) {
    case TranscriptionJobStatus::uploading:
    case TranscriptionJobStatus::queued:
    case TranscriptionJobStatus::sending:
    case TranscriptionJobStatus::transcribing:
    case TranscriptionJobStatus::postProcessing:
        return true;
    default:
        return false;
    }
}

QString TranscriptionItem::providerLabel() const
{
    return provider == TranscriptionProviderType::local ? localized("sidebar.local", "Local")
                                                        : localized("sidebar.cloud", "Cloud");
}

bool TranscriptionItem::hasTranscriptionText() const { return hasVisibleText(transcriptionText); }

bool TranscriptionItem::hasCleanedText() const { return hasVisibleText(cleanedText); }

// Under a minute it shows one decimal, above it whole minutes and seconds with the fraction
// dropped: 42.34 gives "42.3s", 125.9 gives "2m 5s".
std::optional<QString> TranscriptionItem::processingDurationText() const
{
    // A finish stamped before the start (a clock set back) has no length to show.
    if (!processingDuration || *processingDuration < 0)
        return std::nullopt;
    const double x = *processingDuration;
    if (x < 60)
        return localized("sidebar.1fs", "%.1fs").replace(QLatin1String("%.1f"), QString::number(x, 'f', 1));
    const qint64 whole = qint64(x);
    return fillPlaceholders(
        localized("sidebar.dm_ds", "%lldm %llds"), { QString::number(whole / 60), QString::number(whole % 60) });
}

// Finished and idle statuses have fixed values. Active cloud work shows the reported progress,
// lifted to a floor for its stage; the rest goes to `estimatedLocalProgress`.
int TranscriptionItem::displayProgress(const QDateTime& now) const
{
    switch (status) {
    case TranscriptionJobStatus::completed:
    case TranscriptionJobStatus::enhanced:
        return 100;
    case TranscriptionJobStatus::pending:
    case TranscriptionJobStatus::failed:
        return 0;
    default:
        break;
    }
    if (provider != TranscriptionProviderType::cloud)
        return estimatedLocalProgress(now);
    int floor = 0;
    switch (status) {
    case TranscriptionJobStatus::uploading:
        floor = 10;
        break;
    case TranscriptionJobStatus::queued:
        floor = 20;
        break;
    case TranscriptionJobStatus::sending:
        floor = 30;
        break;
    case TranscriptionJobStatus::transcribing:
        floor = 50;
        break;
    case TranscriptionJobStatus::postProcessing:
        floor = 80;
        break;
    default:
        break;
    }
    // A report below the stage's floor is raised, one above it stands: sending at 12 shows 30,
    // transcribing at 64 shows 64.
    return std::max(progress, floor);
}

int TranscriptionItem::estimatedLocalProgress(const QDateTime& now) const
{
    if (isFileJob())
        return progress > 0 ? progress : 10;
    // What the engine reported beats the clock's guess.
    if (progress > 0)
        return std::min(progress, 99);
    // Nothing to measure from yet, so a small fixed value shows that work is under way.
    if (!startedAt)
        return 5;
    const double elapsed = secondsBetween(*startedAt, now);
    const double d = recordingDuration;
    // Expected seconds: 6 for an unknown length, 3 for under a minute, else a twentieth of the
    // length. A 600 s recording is expected to take 30 s, so after 15 s the estimate is 47.5,
    // shown as 47.
    const double expected = d <= 0 ? 6.0 : d < 60 ? 3.0 : std::max(d / 20.0, 3.0);
    const double estimate = elapsed / expected * 95.0;
    // Truncated and kept within 0 to 95: only a finished status shows 100.
    return int(std::clamp(std::trunc(estimate), 0.0, 95.0));
}

std::optional<QString> TranscriptionItem::estimatedTimeRemainingText(const QDateTime& now) const
{
    if (!isActive())
        return std::nullopt;
    if (const QueuedJob* queued = job())
        return queued->estimatedTimeRemainingText(now);
    if (!startedAt)
        return std::nullopt;
    // The usual pace, as recorded seconds per second of work: a local 600 s recording is expected
    // to take 60 s, so 45 s remain after 15. With progress 40 after 30 s, the pace so far gives 30
    // * 60 / 40 = 45 as well.
    const double factor = provider == TranscriptionProviderType::local ? 10.0 : 5.0;
    const double elapsed = secondsBetween(*startedAt, now);
    // With the engine's progress, the pace so far; else the usual pace.
    const double remaining
        = progress > 0 ? elapsed * (100.0 - progress) / progress : recordingDuration / factor - elapsed;
    // Hides the last five seconds and also overruns, where the figure is negative. The negated
    // test turns away a NaN too.
    if (!(remaining > 5))
        return std::nullopt;
    if (remaining < 60)
        return QStringLiteral("~%1s left").arg(qint64(remaining));
    // Whole minutes, rounded down: 119 s shows "~1m left".
    return QStringLiteral("~%1m left").arg(qint64(remaining / 60));
}

// A message kept from an earlier failure is held back unless the status is failed now.
std::optional<QString> TranscriptionItem::errorMessage() const
{
    if (status != TranscriptionJobStatus::failed)
        return std::nullopt;
    if (const QueuedJob* queued = job())
        return queued->error;
    return recordingError;
}

std::optional<TranscriptionFailureCategory> TranscriptionItem::failureCategory() const
{
    const auto message = errorMessage();
    if (!message)
        return std::nullopt;
    return TranscriptionFailureCategory(*message);
}

std::optional<std::pair<int, int>> TranscriptionItem::queuePosition(const TranscriptionQueuePositions& positions) const
{
    if (status != TranscriptionJobStatus::pending || provider != TranscriptionProviderType::local || isFileJob())
        return std::nullopt;
    const auto found = positions.firstIndex.constFind(id);
    if (found == positions.firstIndex.cend())
        return std::nullopt;
    // The stored index counts from 0, the card from 1: index 2 with 5 pending gives 3 and 5.
    return std::pair { *found + 1, positions.pendingCount };
}

std::optional<QString> TranscriptionItem::retryStatusText() const
{
    // An item never retried shows nothing here, not even when it failed and cannot be retried.
    if (retryCount < 1)
        return std::nullopt;
    if (status == TranscriptionJobStatus::failed && !isRetryable)
        return QStringLiteral("Not retryable");
    return QStringLiteral("Retry %1/%2").arg(retryCount).arg(LocalTranscription::maxRetryCount);
}

std::vector<TranscriptionItem> assembleTranscriptionItems(
    const std::vector<std::shared_ptr<NoteRecording>>& recordings, const QList<QueuedJob>& jobs, const Clock& clock)
{
    std::vector<TranscriptionItem> items;
    items.reserve(recordings.size() + size_t(jobs.size()));
    for (const auto& recording : recordings) {
        // Recordings without a transcription have no row. The pointers themselves must not be
        // null.
        if (recording->transcription())
            items.push_back(TranscriptionItem::fromRecording(recording, clock));
    }
    for (const QueuedJob& job : jobs)
        items.push_back(TranscriptionItem::fromJob(job));
    // A stable sort with a strict comparison keeps recordings ahead of jobs when their times are
    // equal.
    std::stable_sort(items.begin(), items.end(),
        [](const TranscriptionItem& a, const TranscriptionItem& b) { return a.createdAt > b.createdAt; });
    return items;
}

} // namespace corvane
