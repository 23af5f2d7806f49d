/*
 * Serves one flat list, newest first, that mixes transcribed recordings with the job queue's
 * entries, and keeps it current as the store, the jobs and the local queue change. Store changes
 * go through a live query: the fetched rows become items in deriveRecordings, observeRecordings
 * follows the objects behind them, and apply merges them with m_jobItems. Smaller changes, such as
 * progress, queue positions or an edit that leaves the date alone, touch single rows, found
 * through m_rows. That index maps an item's id to its row and has to match m_items whenever a
 * signal goes out. A clock timer lays the list out again when the time window of an enhancing or
 * workflow item ends.
 */
#include "app/ui/lists/TranscriptionItemsModel.h"

#include "app/transcription/TranscriptionJobQueue.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"

#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <iterator>
#include <limits>

namespace corvane {

namespace {

// Items with equal dates keep the order they came in. The merge in apply walks m_jobItems once
// from the front, so it needs them sorted this way beforehand.
void sortNewestFirst(std::vector<TranscriptionItem>& items)
{
    std::stable_sort(items.begin(), items.end(),
        [](const TranscriptionItem& a, const TranscriptionItem& b) { return a.createdAt > b.createdAt; });
}

QString propertyName(const EntityDescription& entity, int property) { return entity.property(property).name; }

// What the rows read of a recording, in this order.
enum RecordingColumn { recId, recOriginalFilename, recDuration, recRecordedAt, recNote, recTranscription };
// The order must match RecordingColumn, because fetched values are read by position:
// `row.values[recNote]` is element 4, the Note name listed here. A new column goes into both at
// the same place.
QStringList recordingColumns()
{
    const EntityDescription& e = NoteRecording::entityDescription();
    return { propertyName(e, NoteRecording::Id), propertyName(e, NoteRecording::OriginalFilename),
        propertyName(e, NoteRecording::Duration), propertyName(e, NoteRecording::RecordedAt),
        propertyName(e, NoteRecording::Note), propertyName(e, NoteRecording::Transcription) };
}

// The attributes of a transcription that a row reads, directly or through
// the transcription's derived values (`TranscriptionItem::fromRecordingValues`):
// a row built from these reads as one built from the object.
std::vector<int> transcriptionProperties()
{
    using T = LocalTranscription;
    // This list serves twice: it names the columns to fetch, and it says which property column i
    // is written back to in deriveRecordings. Both sides call this function, so an entry added
    // here reaches both in the same position.
    return { T::Text, T::CleanedText, T::AudioDuration, T::StatusRaw, T::ErrorMessage, T::EnhancementError,
        T::StartedAt, T::CompletedAt, T::RemoteJobId, T::ProviderRaw, T::RetryCount, T::IsRetryable,
        T::ServerTranscriptionId, T::ServerSyncError, T::WorkflowStepIndex, T::WorkflowTotalSteps,
        T::WorkflowStepName };
}

// A date as a number that orders as the dates do (an invalid one first).
qint64 sortableTime(const QDateTime& date)
{
    // The smallest number stands for an invalid date, so such an item ends up at the bottom of a
    // newest-first list instead of comparing unpredictably.
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Indices of `items` newest first, ties in the given order, and their dates
// as `sortableTime`s in that order.
std::pair<std::vector<size_t>, std::vector<qint64>> newestFirstOrder(const std::vector<TranscriptionItem>& items)
{
    // Sorts indices and not the items themselves, which are costly to move. Dates 10, 30, 20 give
    // the order 1, 2, 0 and the dates 30, 20, 10.
    std::vector<qint64> times(items.size());
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        times[i] = sortableTime(items[i].createdAt);
    }
    const auto newer = [&times](size_t a, size_t b) { return times[a] > times[b]; };
    // Equal neighbours count as sorted here, so a list already in order, ties included, skips the
    // sort.
    if (!std::is_sorted(order.begin(), order.end(), newer))
        std::stable_sort(order.begin(), order.end(), newer);
    std::vector<qint64> ordered(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        ordered[i] = times[order[i]];
    return { std::move(order), std::move(ordered) };
}

// Rows of a fetch without a sort order come by key, unsaved ones (key 0)
// last: a stored row is found by halving, with no table of keys to build.
class RowsByKey {
public:
    // Only pointers into the vector are kept, so it must outlive this object and not grow
    // meanwhile. The search for the end needs the non-zero keys to come before the zeros: keys 3,
    // 7, 9, 0, 0 leave the range 3, 7, 9.
    explicit RowsByKey(const std::vector<ModelContext::PropertyRow>& rows)
        : m_begin(rows.data())
        , m_end(std::partition_point(rows.data(), rows.data() + rows.size(),
              [](const ModelContext::PropertyRow& row) { return row.key != 0; }))
    {
    }
    const ModelContext::PropertyRow* find(qint64 key) const
    {
        // The first key not below the wanted one is either the match or proof that there is none:
        // in 3, 7, 9 a search for 8 lands on 9 and gives null. Key 0 is never found, as the range
        // leaves it out.
        const auto* found = std::lower_bound(
            m_begin, m_end, key, [](const ModelContext::PropertyRow& row, qint64 k) { return row.key < k; });
        return found != m_end && found->key == key ? found : nullptr;
    }

private:
    const ModelContext::PropertyRow* m_begin;
    const ModelContext::PropertyRow* m_end;
};

} // namespace

// The values of every recording, of every transcription and every note's
// title, fetched again whenever a change may touch one of them: rows are
// built from these, and from objects only where the context holds them.
class TranscriptionItemsModel::RecordingsQuery final : public LiveFetch<TranscriptionItemsModel::Recordings> {
public:
    RecordingsQuery(StoreChangeWatcher& watcher, QObject* receiver, std::function<void()> onChange)
        : LiveFetch(
            watcher,
            [](ModelContext& context) {
                Recordings fetched;
                // The two large reads in ranges on several threads each.
                fetched.recordings
                    = context.fetchPropertiesSplit(FetchDescriptor<NoteRecording> {}, recordingColumns());
                QStringList names;
                for (const int p : transcriptionProperties())
                    names << propertyName(LocalTranscription::entityDescription(), p);
                fetched.transcriptions = context.fetchPropertiesSplit(FetchDescriptor<LocalTranscription> {}, names);
                // The title is the only column asked for, which is why it is read back as value 0
                // of a note's row.
                fetched.notes = context.fetchProperties(
                    FetchDescriptor<Note> {}, { propertyName(Note::entityDescription(), Note::Title) });
                return fetched;
            },
            receiver, std::move(onChange),
            [](const StoreChangeWatcher& w) {
                // Each mask has one bit per property. For recordings and transcriptions all bits
                // are set, so any change to them counts; for notes only the title's bit is, so
                // editing another property of a note does not repeat the large reads.
                return w.mayHaveChanged(NoteRecording::entityDescription(), ~std::uint64_t(0))
                    || w.mayHaveChanged(LocalTranscription::entityDescription(), ~std::uint64_t(0))
                    || w.mayHaveChanged(Note::entityDescription(), std::uint64_t(1) << Note::Title);
            })
    {
    }
};

// The local queue may be null; the list then has no queue positions and no run progress, and the
// code that uses the queue checks for that.
TranscriptionItemsModel::TranscriptionItemsModel(StoreChangeWatcher& watcher, TranscriptionJobQueue& jobs,
    LocalTranscriptionQueue* localQueue, Clock& clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_watcher(watcher)
    , m_jobs(jobs)
    , m_localQueue(localQueue)
    , m_clock(clock)
{
    m_query = std::make_unique<RecordingsQuery>(watcher, this, [this] { storeChanged(); });
    if (m_localQueue) {
        m_positions = TranscriptionQueuePositions::of(*m_localQueue);
        connect(
            m_localQueue, &LocalTranscriptionQueue::pendingListChanged, this, &TranscriptionItemsModel::pendingChanged);
        connect(m_localQueue, &LocalTranscriptionQueue::runProgressChanged, this,
            &TranscriptionItemsModel::runProgressChanged);
    }
    connect(&m_jobs, &TranscriptionJobQueue::jobsChanged, this, &TranscriptionItemsModel::jobsChanged);
    m_jobItems.reserve(size_t(m_jobs.jobs().size()));
    for (const QueuedJob& job : m_jobs.jobs())
        m_jobItems.push_back(TranscriptionItem::fromJob(job));
    sortNewestFirst(m_jobItems);
    // Comes last because it merges the recordings with m_jobItems, which must be filled and sorted
    // by then.
    recordingsFetched();
}

TranscriptionItemsModel::~TranscriptionItemsModel()
{
    // The scheduled callback works on this object, so one still waiting is withdrawn before the
    // members go.
    if (m_recentWindowTimer)
        m_clock.cancel(*m_recentWindowTimer);
}

ModelContext& TranscriptionItemsModel::context() const { return m_watcher.context(); }

int TranscriptionItemsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TranscriptionItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const TranscriptionItem& it = m_items[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return it.fileName;
    case IdRole:
        return it.id;
    case StatusRole:
        return toRaw(it.status);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptionItemsModel::roleNames() const
{
    // The base class's names are kept and added to, so the standard roles stay reachable by name.
    auto names = QAbstractListModel::roleNames();
    names.insert(IdRole, "itemId");
    names.insert(StatusRole, "status");
    return names;
}

std::optional<int> TranscriptionItemsModel::row(const QUuid& id) const
{
    // The answer holds only for the present layout: a reset may give the same id another row, so
    // callers should not store it across one.
    const auto found = m_rows.constFind(id);
    if (found == m_rows.cend())
        return std::nullopt;
    return *found;
}

void TranscriptionItemsModel::reload()
{
    // Fetches whether or not a change was noticed. The generation is recorded right after, so a
    // later storeChanged for this same fetch finds nothing new.
    m_query->refetch();
    recordingsFetched();
}

void TranscriptionItemsModel::storeChanged()
{
    // The generation tells whether the query has fetched since the rows were last laid out; if
    // not, there is nothing to do.
    if (m_query->generation() != m_seenGeneration)
        recordingsFetched();
}

void TranscriptionItemsModel::recordingsFetched()
{
    // The order of these steps matters. Deriving refills m_heldRecordings, which observeRecordings
    // walks; apply then replaces m_items, from which the timer's end is worked out.
    m_seenGeneration = m_query->generation();
    std::vector<TranscriptionItem> recordings = deriveRecordings();
    observeRecordings();
    apply(std::move(recordings));
    scheduleRecentWindowEnd();
}

std::vector<TranscriptionItem> TranscriptionItemsModel::deriveRecordings()
{
    // Works in three passes. The first plans one entry per row to show or follow, the second
    // builds items from plain values where that is enough, and the third reads an object for each
    // entry still without an item. Items come out in the order of the fetched rows, which later
    // decides ties between equal dates.
    ModelContext& context = m_watcher.context();
    const Recordings& rows = m_query->results();
    // What the context holds is read from its objects, so their unsaved
    // changes show, and followed object by object.
    QHash<qint64, std::shared_ptr<NoteRecording>> heldRecordings;
    // Unsaved recordings have no primary key yet and would all collide on 0, so they are looked up
    // by their id instead.
    QHash<QUuid, std::shared_ptr<NoteRecording>> insertedRecordings;
    for (auto& object : context.heldModels(NoteRecording::entityDescription())) {
        auto recording = std::static_pointer_cast<NoteRecording>(object);
        if (const qint64 key = recording->persistentModelID().primaryKey)
            heldRecordings.insert(key, std::move(recording));
        else
            insertedRecordings.insert(recording->id(), std::move(recording));
    }
    QSet<qint64> heldTranscriptions;
    for (const auto& object : context.heldModels(LocalTranscription::entityDescription()))
        heldTranscriptions.insert(object->persistentModelID().primaryKey);
    const RowsByKey transcriptionRows(rows.transcriptions);
    const RowsByKey noteRows(rows.notes);

    // Rows the context holds go through their objects; the others are
    // built from their values, on the pool's threads when there are many.
    struct Planned {
        // Made by hand: a value-initialised one would first be zeroed, item
        // storage and all.
        Planned(const ModelContext::PropertyRow* r, std::shared_ptr<NoteRecording> o)
            : row(r)
            , object(std::move(o))
        {
        }
        const ModelContext::PropertyRow* row;
        const ModelContext::PropertyRow* transcription = nullptr; // none: read as an object
        std::shared_ptr<NoteRecording> object;
        std::optional<TranscriptionItem> item;
    };
    std::vector<Planned> plan;
    // More than a saving: fromValues keeps pointers to elements of this vector, and a reallocation
    // would leave them dangling. There is at most one entry per row, so the reserved room is never
    // exceeded.
    plan.reserve(rows.recordings.size());
    std::vector<Planned*> fromValues;
    fromValues.reserve(rows.recordings.size());
    for (const ModelContext::PropertyRow& row : rows.recordings) {
        // Null when the recording has no stored transcription key, since the column then holds
        // something other than an integer.
        const qint64* tKey = std::get_if<qint64>(&row.values[recTranscription]);
        std::shared_ptr<NoteRecording> object;
        // With nothing held or inserted the lookup is skipped, which spares a hash access for each
        // row of a long list. A miss leaves the object null.
        if (row.key ? !heldRecordings.isEmpty() : !insertedRecordings.isEmpty())
            object = row.key ? heldRecordings.value(row.key)
                             : insertedRecordings.value(row.value<QUuid>(recId).value_or(QUuid()));
        const ModelContext::PropertyRow* transcription = tKey ? transcriptionRows.find(*tKey) : nullptr;
        if (!object && !transcription)
            continue; // no transcription, none to show
        // From here on, an entry without an object is known to have a transcription row, and
        // therefore a tKey; the condition below relies on that when it dereferences tKey.
        Planned& planned = plan.emplace_back(&row, std::move(object));
        // A held transcription or a name found from the file: read as objects.
        if (!planned.object && !heldTranscriptions.contains(*tKey)
            && std::holds_alternative<QString>(row.values[recOriginalFilename])) {
            planned.transcription = transcription;
            fromValues.push_back(&planned);
        }
    }

    const std::vector<int> tProperties = transcriptionProperties();
    const Clock& clock = m_clock;
    // The callback is stored in each item's source, and copies of items can outlive this model.
    // The guarded pointer turns the call into a no-op once the model is gone.
    const QPointer<TranscriptionItemsModel> self(this);
    auto observeLoaded = [self](const std::shared_ptr<NoteRecording>& recording) {
        if (self)
            self->observeRecording(recording);
    };
    auto buildFromValues = [&](const std::vector<Planned*>::iterator from, const std::vector<Planned*>::iterator to) {
        // These two objects are filled again for every row instead of being made anew. That works
        // because each listed property is overwritten every time; a property that an item reads
        // but the lists lack would not carry the row's value.
        NoteRecording recordingValues { PersistentModel::materializing };
        LocalTranscription transcriptionValues { PersistentModel::materializing };
        for (auto it = from; it != to; ++it) {
            Planned& planned = **it;
            const ModelContext::PropertyRow& t = *planned.transcription;
            for (size_t i = 0; i < tProperties.size(); ++i)
                transcriptionValues.setPrimitiveValue(tProperties[i], t.values[i]);
            // An enhancement wait depends on the file: read as an object.
            if (transcriptionValues.isAwaitingServerEnhancement(clock))
                continue;
            const ModelContext::PropertyRow& row = *planned.row;
            recordingValues.setPrimitiveValue(NoteRecording::Id, row.values[recId]);
            recordingValues.setPrimitiveValue(NoteRecording::OriginalFilename, row.values[recOriginalFilename]);
            recordingValues.setPrimitiveValue(NoteRecording::Duration, row.values[recDuration]);
            recordingValues.setPrimitiveValue(NoteRecording::RecordedAt, row.values[recRecordedAt]);
            // Stays unset when the recording has no note or the note's row is not found. A note
            // found without a title gives an empty string, so the two cases remain distinct.
            std::optional<QString> noteName;
            if (const qint64* noteKey = std::get_if<qint64>(&row.values[recNote])) {
                if (const ModelContext::PropertyRow* note = noteRows.find(*noteKey))
                    noteName = note->value<QString>(0).value_or(QString());
            }
            // Made here too: each costs allocations the main thread is spared.
            planned.item = TranscriptionItem::fromRecordingValues(recordingValues, &transcriptionValues,
                std::move(noteName), TranscriptionRecordingSource(context, row.key, observeLoaded), clock);
        }
    };
    // Each piece has values objects of its own; the store is not touched.
    if (fromValues.size() >= parallelDeriveMinimum) {
        // Neighbouring ranges share their bound, so no entry is missed or built twice: 100 entries
        // give 0 to 6, 6 to 12 and so on up to 93 to 100. Each entry is thus written by one thread
        // only, and the call blocks until all are done, which keeps the captured references valid.
        const size_t pieces = 16;
        std::vector<std::pair<size_t, size_t>> ranges;
        for (size_t i = 0; i < pieces; ++i)
            ranges.emplace_back(fromValues.size() * i / pieces, fromValues.size() * (i + 1) / pieces);
        QtConcurrent::blockingMap(ranges, [&](const std::pair<size_t, size_t>& range) {
            buildFromValues(fromValues.begin() + qsizetype(range.first), fromValues.begin() + qsizetype(range.second));
        });
    } else {
        buildFromValues(fromValues.begin(), fromValues.end());
    }

    std::vector<TranscriptionItem> items;
    // These strong references are replaced as a whole, and observeRecordings expects them to match
    // the latest derivation.
    m_heldRecordings.clear();
    items.reserve(plan.size());
    for (Planned& planned : plan) {
        if (planned.item) {
            items.push_back(std::move(*planned.item));
            continue;
        }
        std::shared_ptr<NoteRecording> object = std::move(planned.object);
        if (!object) {
            // A lookup that throws or yields no recording leaves the object null, and only this
            // row is dropped instead of the whole list failing.
            try {
                object = std::dynamic_pointer_cast<NoteRecording>(context.model(
                    PersistentIdentifier { NoteRecording::entityDescription().name(), planned.row->key }));
            } catch (const std::exception&) {
            }
            if (!object)
                continue;
        }
        // Kept even when no item follows: a held recording without a transcription is still
        // observed, so its row can appear once it gets one.
        m_heldRecordings.push_back(object);
        if (object->transcription() && !object->isDeleted())
            items.push_back(TranscriptionItem::fromRecording(object, m_clock));
    }
    return items;
}

void TranscriptionItemsModel::observeRecordings()
{
    // Earlier observations are dropped first, otherwise a change would be reported once for each
    // time the list was laid out. The reserve counts two per recording, one for itself and one for
    // its transcription.
    m_observations.clear();
    m_heldNotes.clear();
    m_observations.reserve(m_heldRecordings.size() * 2);
    for (const auto& recording : m_heldRecordings)
        observeRecording(recording);
}

void TranscriptionItemsModel::observeRecording(const std::shared_ptr<NoteRecording>& recording)
{
    const QUuid id = recording->id();
    // The recording is captured weakly, so being observed does not keep it alive. The property
    // number is ignored, since any change may alter the row.
    auto changed = [this, id, weak = std::weak_ptr<NoteRecording>(recording)](int) {
        // An untranscribed recording matters only once it has a transcription.
        const auto held = weak.lock();
        if (held && !held->transcription() && !m_rows.contains(id))
            return;
        recordingChanged(id);
    };
    m_observations.push_back(recording->observeAll(changed));
    // A recording holds its note only weakly: held here, each row built
    // again finds it instead of reading it from the store.
    if (auto note = recording->note())
        m_heldNotes.push_back(std::move(note));
    // Changes of the transcription are reported under the recording's id, as that is the row they
    // belong to. One gained later is picked up when the rebuild it triggers observes everything
    // again.
    if (const auto t = recording->transcription())
        m_observations.push_back(t->observeAll(changed));
}

void TranscriptionItemsModel::recordingChanged(const QUuid& recordingId)
{
    // A queued rebuild will read every row again, so single updates until then would be wasted.
    if (m_rebuilding)
        return;
    const auto row = m_rows.constFind(recordingId);
    std::shared_ptr<NoteRecording> recording;
    if (row != m_rows.cend() && m_items[size_t(*row)].isRecording())
        recording = m_items[size_t(*row)].recording();
    if (recording && recording->transcription() && !recording->isDeleted()) {
        TranscriptionItem updated = TranscriptionItem::fromRecording(recording, m_clock);
        // The queue's current progress is set before the comparison, so the new item is judged
        // with the same figure the row will show.
        if (m_localQueue)
            updated.progress = m_localQueue->runProgress(recordingId);
        TranscriptionItem& kept = m_items[size_t(*row)];
        // An unchanged date means an unchanged place in the order, so the row can be replaced
        // where it is, without a new layout.
        if (updated.createdAt == kept.createdAt) {
            if (updated == kept)
                return;
            // Both the old and the new item are checked: one that has just finished enhancing may
            // be the one the timer was set for, so leaving that state must set it again too.
            const bool recent
                = updated.isEnhancing || updated.hasActiveWorkflow || kept.isEnhancing || kept.hasActiveWorkflow;
            kept = std::move(updated);
            if (recent)
                scheduleRecentWindowEnd();
            const QModelIndex at = index(*row);
            Q_EMIT dataChanged(at, at);
            Q_EMIT itemsChanged();
            return;
        }
    }
    // A recording gained or lost its transcription, moved in time or went:
    // the rows are laid out again once the writes of this turn are done
    // (observers may not be replaced while they are being told).
    if (m_rebuilding)
        return;
    // Gathers all changes of one turn into a single rebuild: three edits in a row queue one call,
    // and the other two return early. The flag is cleared before deriving, so a change made from
    // then on can queue another.
    m_rebuilding = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rebuilding = false;
            std::vector<TranscriptionItem> recordings = deriveRecordings();
            observeRecordings();
            apply(std::move(recordings));
            scheduleRecentWindowEnd();
        },
        Qt::QueuedConnection);
}

void TranscriptionItemsModel::jobsChanged()
{
    std::vector<TranscriptionItem> fresh;
    fresh.reserve(size_t(m_jobs.jobs().size()));
    for (const QueuedJob& job : m_jobs.jobs())
        fresh.push_back(TranscriptionItem::fromJob(job));
    sortNewestFirst(fresh);
    // Ids alone would not do: a job with a new date may belong elsewhere in the list even if the
    // jobs' own order is the same.
    const bool sameRows = fresh.size() == m_jobItems.size()
        && std::equal(fresh.begin(), fresh.end(), m_jobItems.begin(),
            [](const auto& a, const auto& b) { return a.id == b.id && a.createdAt == b.createdAt; });
    m_jobItems = std::move(fresh);
    if (!sameRows) {
        // The rows change: the recordings' items, as they stand, are laid
        // out again with the jobs.
        std::vector<TranscriptionItem> recordings;
        recordings.reserve(m_items.size());
        // Copied and not moved, because apply still compares the new rows with those in m_items to
        // decide between a reset and single updates.
        std::copy_if(m_items.cbegin(), m_items.cend(), std::back_inserter(recordings),
            [](const TranscriptionItem& item) { return item.isRecording(); });
        apply(std::move(recordings));
        return;
    }
    bool changed = false;
    for (const TranscriptionItem& job : m_jobItems) {
        const auto row = m_rows.constFind(job.id);
        if (row == m_rows.cend() || m_items[size_t(*row)] == job)
            continue;
        m_items[size_t(*row)] = job;
        const QModelIndex at = index(*row);
        Q_EMIT dataChanged(at, at);
        changed = true;
    }
    if (changed)
        Q_EMIT itemsChanged();
}

void TranscriptionItemsModel::runProgressChanged(const QUuid& recordingId, int percent)
{
    const auto row = m_rows.constFind(recordingId);
    if (row == m_rows.cend())
        return;
    TranscriptionItem& item = m_items[size_t(*row)];
    // Progress belongs to recordings, so a job's row is left alone, and a repeated percentage
    // sends no signals.
    if (!item.isRecording() || item.progress == percent)
        return;
    item.progress = percent;
    const QModelIndex at = index(*row);
    Q_EMIT dataChanged(at, at);
    Q_EMIT itemsChanged();
}

void TranscriptionItemsModel::pendingChanged()
{
    if (!m_localQueue)
        return;
    TranscriptionQueuePositions fresh = TranscriptionQueuePositions::of(*m_localQueue);
    if (fresh == m_positions)
        return;
    // Rows whose position or count may read differently now.
    QSet<QUuid> touched;
    // A new pending count touches every queued row, as each shows it: going from 5 to 6, \"#2 of
    // 5\" becomes \"#2 of 6\" with the position unchanged. Otherwise only rows that moved or left
    // the queue are taken.
    for (auto it = m_positions.firstIndex.cbegin(); it != m_positions.firstIndex.cend(); ++it) {
        const auto other = fresh.firstIndex.constFind(it.key());
        if (fresh.pendingCount != m_positions.pendingCount || other == fresh.firstIndex.cend() || *other != *it)
            touched.insert(it.key());
    }
    // The first loop walks the old positions only, so ids that have just joined the queue are
    // added here.
    for (auto it = fresh.firstIndex.cbegin(); it != fresh.firstIndex.cend(); ++it) {
        if (!m_positions.firstIndex.contains(it.key()))
            touched.insert(it.key());
    }
    // Replaced before any signal goes out, so whoever reads the positions in answer to dataChanged
    // gets the new ones.
    m_positions = std::move(fresh);
    for (const QUuid& id : touched) {
        const auto row = m_rows.constFind(id);
        if (row == m_rows.cend())
            continue;
        const QModelIndex at = index(*row);
        Q_EMIT dataChanged(at, at);
    }
    Q_EMIT itemsChanged();
}

void TranscriptionItemsModel::apply(std::vector<TranscriptionItem> recordings)
{
    // With nothing active in the queue the lookup for each item is skipped.
    if (m_localQueue && !m_localQueue->state().active.empty()) {
        for (TranscriptionItem& item : recordings)
            item.progress = m_localQueue->runProgress(item.id);
    }
    // Newest first, each item moved once; on equal dates a recording goes
    // before a job, and recordings keep the store's order.
    const auto [order, times] = newestFirstOrder(recordings);
    std::vector<TranscriptionItem> merged;
    merged.reserve(recordings.size() + m_jobItems.size());
    auto job = m_jobItems.cbegin();
    for (size_t n = 0; n < order.size(); ++n) {
        // Strictly newer, so a job with the same date waits until after the recording. Recordings
        // at 30 and 20 with jobs at 25 and 20 give recording 30, job 25, recording 20, job 20; the
        // last job is added by the insert after the loop.
        for (; job != m_jobItems.cend() && sortableTime(job->createdAt) > times[n]; ++job)
            merged.push_back(*job);
        merged.push_back(std::move(recordings[order[n]]));
    }
    merged.insert(merged.end(), job, m_jobItems.cend());
    // Compares ids by position only. If they agree, m_rows remains right as it is, and views keep
    // their selection and scroll position because only changed rows are announced.
    const bool sameRows = merged.size() == m_items.size()
        && std::equal(
            merged.begin(), merged.end(), m_items.begin(), [](const auto& a, const auto& b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        m_items = std::move(merged);
        // Has to happen before the reset ends: views and slots react to that at once and may ask
        // for the row of an id.
        rebuildRowIndex();
        endResetModel();
        Q_EMIT itemsChanged();
        return;
    }
    bool changed = false;
    for (size_t i = 0; i < merged.size(); ++i) {
        if (merged[i] == m_items[i])
            continue;
        m_items[i] = std::move(merged[i]);
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
        changed = true;
    }
    if (changed)
        Q_EMIT itemsChanged();
}

void TranscriptionItemsModel::scheduleRecentWindowEnd()
{
    constexpr qint64 windowSeconds = 600;
    std::optional<QDateTime> first;
    for (const TranscriptionItem& item : m_items) {
        if (!item.isRecording() || (!item.isEnhancing && !item.hasActiveWorkflow))
            continue;
        // Looks for the earliest completion, as its window ends first; the later ones are handled
        // when the timer sets itself again. Items without a completion date set no timer.
        if (item.completedAt && (!first || *item.completedAt < *first))
            first = *item.completedAt;
    }
    // Cancelled even when no new timer follows, so at most one is pending and none is left over
    // from items that have gone.
    if (m_recentWindowTimer) {
        m_clock.cancel(*m_recentWindowTimer);
        m_recentWindowTimer.reset();
    }
    if (!first)
        return;
    // Completed at 12:00:00 and now 12:04:00, the window ends at 12:10:00 and the delay is 360001
    // ms. An end already past gives 1 ms. The extra millisecond lets the timer fire after the end
    // and not exactly on it.
    const qint64 delay = std::max<qint64>(0, m_clock.now().msecsTo(first->addSecs(windowSeconds))) + 1;
    m_recentWindowTimer = m_clock.schedule(delay, this, [this] {
        // The timer has fired, so its id is forgotten first; otherwise scheduling again would
        // cancel one that is already spent.
        m_recentWindowTimer.reset();
        apply(deriveRecordings());
        scheduleRecentWindowEnd();
    });
}

void TranscriptionItemsModel::rebuildRowIndex()
{
    // Must follow every change in which ids sit at which row; replacing an item under the same id
    // does not need it. Should an id occur twice, the later row wins.
    m_rows.clear();
    m_rows.reserve(qsizetype(m_items.size()));
    for (size_t i = 0; i < m_items.size(); ++i)
        m_rows.insert(m_items[i].id, int(i));
}

} // namespace corvane
