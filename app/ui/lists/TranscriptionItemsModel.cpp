#include "app/ui/lists/TranscriptionItemsModel.h"

#include "app/transcription/TranscriptionJobQueue.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "platform/persistence/SqliteConnection.h"

#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

constexpr std::uint64_t bit(int property) { return std::uint64_t(1) << property; }

void sortNewestFirst(std::vector<TranscriptionItem>& items)
{
    std::stable_sort(items.begin(), items.end(),
        [](const TranscriptionItem& a, const TranscriptionItem& b) { return a.createdAt > b.createdAt; });
}

// The notes that stored recordings belong to, in one read per few hundred.
// A recording holds its note only weakly: notes prefetched with the
// recordings would be gone at once, and every item built later would read
// its note again, row by row. Held with the recordings, they are found in
// the context's map instead.
std::vector<std::shared_ptr<Note>> notesOfRecordings(ModelContext& context)
{
    std::vector<PredicateValue> ids;
    {
        const auto reader = context.openReaderConnection();
        sqlite::Query q(
            *reader, "SELECT ZID FROM ZNOTE WHERE Z_PK IN (SELECT ZNOTE FROM ZNOTERECORDING WHERE ZNOTE IS NOT NULL)");
        while (q.step())
            ids.emplace_back(QUuid::fromRfc4122(q.blob(0)));
    }
    constexpr size_t perRead = 500;
    std::vector<std::shared_ptr<Note>> notes;
    notes.reserve(ids.size());
    for (size_t from = 0; from < ids.size(); from += perRead) {
        FetchDescriptor<Note> some;
        some.predicate = Where(QStringLiteral("id"))
                             .in(std::vector<PredicateValue>(ids.begin() + qsizetype(from),
                                 ids.begin() + qsizetype(std::min(ids.size(), from + perRead))));
        auto found = context.fetch(some);
        notes.insert(notes.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return notes;
}

} // namespace

// Every recording with its transcription and note, fetched again only when
// a change may add, remove or relink recordings or transcriptions; the
// values of the objects it holds are followed object by object.
class TranscriptionItemsModel::RecordingsQuery final : public LiveFetch<TranscriptionItemsModel::Recordings> {
public:
    RecordingsQuery(StoreChangeWatcher& watcher, QObject* receiver, std::function<void()> onChange)
        : LiveFetch(
            watcher,
            [](ModelContext& context) {
                Recordings fetched;
                try {
                    fetched.notes = notesOfRecordings(context);
                } catch (const std::exception&) {
                    // The recordings then find their notes one by one.
                }
                FetchDescriptor<NoteRecording> all;
                all.relationshipKeyPathsForPrefetching = { QStringLiteral("transcription"), QStringLiteral("note") };
                fetched.recordings = context.fetch(all);
                return fetched;
            },
            receiver, std::move(onChange),
            [](const StoreChangeWatcher& w) {
                return w.mayHaveChanged(NoteRecording::entityDescription(), ~std::uint64_t(0))
                    || w.mayHaveChanged(LocalTranscription::entityDescription(), bit(LocalTranscription::Recording));
            })
    {
    }
};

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
    }
    connect(&m_jobs, &TranscriptionJobQueue::jobsChanged, this, &TranscriptionItemsModel::jobsChanged);
    m_jobItems.reserve(size_t(m_jobs.jobs().size()));
    for (const QueuedJob& job : m_jobs.jobs())
        m_jobItems.push_back(TranscriptionItem::fromJob(job));
    sortNewestFirst(m_jobItems);
    recordingsFetched();
}

TranscriptionItemsModel::~TranscriptionItemsModel()
{
    if (m_recentWindowTimer)
        m_clock.cancel(*m_recentWindowTimer);
}

ModelContext& TranscriptionItemsModel::context() const { return m_watcher.context(); }

int TranscriptionItemsModel::rowCount(const QModelIndex& parent) const
{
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
    auto names = QAbstractListModel::roleNames();
    names.insert(IdRole, "itemId");
    names.insert(StatusRole, "status");
    return names;
}

std::optional<int> TranscriptionItemsModel::row(const QUuid& id) const
{
    const auto found = m_rows.constFind(id);
    if (found == m_rows.cend())
        return std::nullopt;
    return *found;
}

void TranscriptionItemsModel::reload()
{
    m_query->refetch();
    recordingsFetched();
}

void TranscriptionItemsModel::storeChanged()
{
    if (m_query->generation() != m_seenGeneration) {
        recordingsFetched();
        return;
    }
    // A renamed note renames what its recordings' cards link to.
    if (m_watcher.mayHaveChanged(Note::entityDescription(), bit(Note::Title))) {
        rederiveRecordings();
        apply();
        scheduleRecentWindowEnd();
    }
}

void TranscriptionItemsModel::recordingsFetched()
{
    m_seenGeneration = m_query->generation();
    rederiveRecordings();
    observeRecordings();
    apply();
    scheduleRecentWindowEnd();
}

void TranscriptionItemsModel::rederiveRecordings()
{
    m_recordingItems.clear();
    const auto& recordings = m_query->results().recordings;
    m_recordingItems.reserve(recordings.size());
    for (const auto& recording : recordings) {
        if (recording->transcription() && !recording->isDeleted())
            m_recordingItems.push_back(TranscriptionItem::fromRecording(recording, m_clock));
    }
    sortNewestFirst(m_recordingItems);
    m_recordingIndex.clear();
    m_recordingIndex.reserve(qsizetype(m_recordingItems.size()));
    for (size_t i = 0; i < m_recordingItems.size(); ++i)
        m_recordingIndex.insert(m_recordingItems[i].id, i);
}

void TranscriptionItemsModel::observeRecordings()
{
    m_observations.clear();
    const auto& recordings = m_query->results().recordings;
    m_observations.reserve(recordings.size() * 2);
    for (const auto& recording : recordings) {
        const QUuid id = recording->id();
        auto changed = [this, id, weak = std::weak_ptr<NoteRecording>(recording)](int) {
            // An untranscribed recording matters only once it has a transcription.
            const auto held = weak.lock();
            if (held && !held->transcription() && !m_recordingIndex.contains(id))
                return;
            recordingChanged(id);
        };
        m_observations.push_back(recording->observeAll(changed));
        if (const auto t = recording->transcription())
            m_observations.push_back(t->observeAll(changed));
    }
}

void TranscriptionItemsModel::recordingChanged(const QUuid& recordingId)
{
    if (m_rebuilding)
        return;
    const auto found = m_recordingIndex.constFind(recordingId);
    std::shared_ptr<NoteRecording> recording;
    if (found != m_recordingIndex.cend())
        recording = *m_recordingItems[*found].recording();
    if (recording && recording->transcription() && !recording->isDeleted()) {
        TranscriptionItem updated = TranscriptionItem::fromRecording(recording, m_clock);
        TranscriptionItem& kept = m_recordingItems[*found];
        if (updated.createdAt == kept.createdAt) {
            if (updated == kept)
                return;
            const bool recent
                = updated.isEnhancing || updated.hasActiveWorkflow || kept.isEnhancing || kept.hasActiveWorkflow;
            kept = updated;
            if (recent)
                scheduleRecentWindowEnd();
            const auto row = m_rows.constFind(recordingId);
            if (row != m_rows.cend()) {
                m_items[size_t(*row)] = std::move(updated);
                const QModelIndex at = index(*row);
                Q_EMIT dataChanged(at, at);
                Q_EMIT itemsChanged();
            }
            return;
        }
    }
    // A recording gained or lost its transcription, moved in time or went:
    // the rows are laid out again once the writes of this turn are done
    // (observers may not be replaced while they are being told).
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rebuilding = false;
            rederiveRecordings();
            observeRecordings();
            apply();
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
    const bool sameRows = fresh.size() == m_jobItems.size()
        && std::equal(fresh.begin(), fresh.end(), m_jobItems.begin(),
            [](const auto& a, const auto& b) { return a.id == b.id && a.createdAt == b.createdAt; });
    m_jobItems = std::move(fresh);
    if (!sameRows) {
        apply();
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

void TranscriptionItemsModel::pendingChanged()
{
    if (!m_localQueue)
        return;
    TranscriptionQueuePositions fresh = TranscriptionQueuePositions::of(*m_localQueue);
    if (fresh == m_positions)
        return;
    // Rows whose position or count may read differently now.
    QSet<QUuid> touched;
    for (auto it = m_positions.firstIndex.cbegin(); it != m_positions.firstIndex.cend(); ++it) {
        const auto other = fresh.firstIndex.constFind(it.key());
        if (fresh.pendingCount != m_positions.pendingCount || other == fresh.firstIndex.cend() || *other != *it)
            touched.insert(it.key());
    }
    for (auto it = fresh.firstIndex.cbegin(); it != fresh.firstIndex.cend(); ++it) {
        if (!m_positions.firstIndex.contains(it.key()))
            touched.insert(it.key());
    }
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

void TranscriptionItemsModel::apply()
{
    std::vector<TranscriptionItem> merged;
    merged.reserve(m_recordingItems.size() + m_jobItems.size());
    // On equal dates a recording goes before a job.
    std::merge(m_recordingItems.begin(), m_recordingItems.end(), m_jobItems.begin(), m_jobItems.end(),
        std::back_inserter(merged),
        [](const TranscriptionItem& a, const TranscriptionItem& b) { return a.createdAt > b.createdAt; });
    const bool sameRows = merged.size() == m_items.size()
        && std::equal(
            merged.begin(), merged.end(), m_items.begin(), [](const auto& a, const auto& b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        m_items = std::move(merged);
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
    for (const TranscriptionItem& item : m_recordingItems) {
        if (!item.isEnhancing && !item.hasActiveWorkflow)
            continue;
        const auto t = (*item.recording())->transcription();
        const auto completed = t ? t->completedAt() : std::nullopt;
        if (completed && (!first || *completed < *first))
            first = *completed;
    }
    if (m_recentWindowTimer) {
        m_clock.cancel(*m_recentWindowTimer);
        m_recentWindowTimer.reset();
    }
    if (!first)
        return;
    const qint64 delay = std::max<qint64>(0, m_clock.now().msecsTo(first->addSecs(windowSeconds))) + 1;
    m_recentWindowTimer = m_clock.schedule(delay, this, [this] {
        m_recentWindowTimer.reset();
        rederiveRecordings();
        apply();
        scheduleRecentWindowEnd();
    });
}

void TranscriptionItemsModel::rebuildRowIndex()
{
    m_rows.clear();
    m_rows.reserve(qsizetype(m_items.size()));
    for (size_t i = 0; i < m_items.size(); ++i)
        m_rows.insert(m_items[i].id, int(i));
}

} // namespace corvane
