#pragma once

#include "app/ui/lists/TranscriptionItem.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/PersistentModel.h"

#include <QAbstractListModel>
#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Clock;
class LocalTranscriptionQueue;
class Note;
class NoteRecording;
class TranscriptionJobQueue;

// The transcriptions list as a list model: every transcribed recording of
// the store and every job of the queue, newest first. It follows the store
// (own saves, merges, other processes' commits), each recording and
// transcription it shows, the queue's jobs and the on-device queue's pending
// list and running progress, and patches the rows that changed; the list is
// only laid out anew when rows come, go or move. Main thread.
class TranscriptionItemsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, StatusRole };

    // `localQueue` may be null: no item then has a queue position.
    TranscriptionItemsModel(StoreChangeWatcher& watcher, TranscriptionJobQueue& jobs,
        LocalTranscriptionQueue* localQueue, Clock& clock, QObject* parent = nullptr);
    ~TranscriptionItemsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<TranscriptionItem>& items() const { return m_items; }
    const TranscriptionItem& item(int row) const { return m_items[size_t(row)]; }
    std::optional<int> row(const QUuid& id) const;
    const TranscriptionQueuePositions& positions() const { return m_positions; }
    std::optional<std::pair<int, int>> queuePosition(const TranscriptionItem& item) const
    {
        return item.queuePosition(m_positions);
    }
    const Clock& clock() const { return m_clock; }
    ModelContext& context() const;

    // Fetches the recordings again and rebuilds every row.
    void reload();
    // From this many rows read from their values on, they are built on
    // several threads.
    static constexpr size_t parallelDeriveMinimum = 1024;

Q_SIGNALS:
    // After any change of the rows, their data or the queue positions.
    void itemsChanged();

private:
    class RecordingsQuery;
    struct Recordings {
        std::vector<ModelContext::PropertyRow> recordings;
        std::vector<ModelContext::PropertyRow> transcriptions;
        std::vector<ModelContext::PropertyRow> notes; // titles
    };

    void storeChanged();
    void recordingsFetched();
    // The recordings' items in store order.
    std::vector<TranscriptionItem> deriveRecordings();
    void jobsChanged();
    void pendingChanged();
    // The on-device engine's progress of a running recording.
    void runProgressChanged(const QUuid& recordingId, int percent);
    void recordingChanged(const QUuid& recordingId);
    void observeRecordings();
    void observeRecording(const std::shared_ptr<NoteRecording>& recording);
    // Lays out `recordings` (in store order) and `m_jobItems` into the rows:
    // patches in place when the order of ids stays, else resets.
    void apply(std::vector<TranscriptionItem> recordings);
    void rebuildRowIndex();
    // An enhancement wait or workflow step counts as recent for ten minutes
    // after the transcript: the rows are derived again when the first such
    // window closes.
    void scheduleRecentWindowEnd();

    StoreChangeWatcher& m_watcher;
    TranscriptionJobQueue& m_jobs;
    LocalTranscriptionQueue* m_localQueue;
    Clock& m_clock;
    std::optional<quint64> m_recentWindowTimer;
    std::unique_ptr<RecordingsQuery> m_query;
    quint64 m_seenGeneration = 0;
    // Sorted newest first, in queue order on ties.
    std::vector<TranscriptionItem> m_jobItems;
    // The rows: the recordings' items are kept here only.
    std::vector<TranscriptionItem> m_items;
    QHash<QUuid, int> m_rows;
    TranscriptionQueuePositions m_positions;
    // The recordings read as objects, followed one by one.
    std::vector<std::shared_ptr<NoteRecording>> m_heldRecordings;
    std::vector<std::shared_ptr<Note>> m_heldNotes; // theirs
    std::vector<ObservationToken> m_observations;
    bool m_rebuilding = false;
};

} // namespace corvane
