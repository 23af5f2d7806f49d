#pragma once

#include "app/ui/lists/TranscriptionItemsModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace corvane {

class AudioImportService;
class Clock;
class LocalTranscription;
class LocalTranscriptionQueue;
class ModelContext;
class Note;
class NoteRecording;
class StoreChangeWatcher;
class TranscriptionJobQueue;

// What a card keeps while its item is in the list, whether or not it is on
// the screen: the preview's version and the percentage it shows.
struct TranscriptionCardState {
    bool showEnhanced = true;
    int currentProgress = 0;
    // The most shown since the card came on the screen or its item became
    // active: the clock's guess before the engine's first figure never
    // makes the bar go back.
    int activeFloor = 0;
    bool shown = false;
    bool wasActive = false;
};

// The transcriptions screen without its widgets: the items, what each card
// action does to which service, the imports by drop and file panel, the
// drop highlight and each card's progress refresh. It changes no stored
// data itself. Main thread.
class TranscriptionsViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 progressIntervalMs = 500;

    struct Dependencies {
        StoreChangeWatcher* watcher = nullptr; // required
        TranscriptionJobQueue* jobQueue = nullptr; // required
        LocalTranscriptionQueue* localQueue = nullptr; // the note transcription service's when null
        AudioImportService* importer = nullptr; // shared when null
        Clock* clock = nullptr; // system when null
        // The note transcription service's when empty.
        std::function<void(const std::shared_ptr<NoteRecording>&, ModelContext&)> transcribe;
        std::function<void(const QUuid&, const std::shared_ptr<LocalTranscription>&, ModelContext*)>
            cancelTranscription;
        // The main window's note opening; none: a click opens nothing.
        std::function<void(const std::shared_ptr<Note>&)> onSelectNote;
        bool teamsEnabled = false;
    };

    explicit TranscriptionsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~TranscriptionsViewModel() override;

    TranscriptionItemsModel& items() const { return *m_items; }
    ModelContext& context() const;
    const Clock& clock() const { return *m_clock; }
    bool isEmpty() const { return m_items->rowCount() == 0; }
    bool teamsEnabled() const { return m_deps.teamsEnabled; }

    // Card actions, on the item's source as the card drew it.
    void retry(const TranscriptionItem& item);
    void cancel(const TranscriptionItem& item);
    void remove(const TranscriptionItem& item);
    // A click on a card: opens a recording's note.
    void select(const TranscriptionItem& item);

    // A drop: refused (false) when it brings nothing; otherwise accepted at
    // once and its supported files imported behind, in drop order.
    bool drop(const QMimeData& data);
    // Imports files as notes with transcription; none: nothing.
    void importFiles(const QList<QUrl>& urls);
    // The file panel's filters: the system's audio and video types with Ogg
    // and Opus, then all files.
    static QStringList fileDialogNameFilters();
    static QString fileDialogTitle();

    bool isDropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);

    // Card states, by item id.
    TranscriptionCardState cardState(const QUuid& id) const { return m_cards.value(id); }
    void setShowEnhanced(const QUuid& id, bool showEnhanced);
    int currentProgress(const QUuid& id) const { return m_cards.value(id).currentProgress; }
    // The clock's timer the card ticks with while it runs: one timer, shared
    // by every running card, so the cards advance together on one wake-up.
    std::optional<quint64> progressTimer(const QUuid& id) const
    {
        return m_ticking.contains(id) ? m_tickTimer : std::nullopt;
    }
    bool hasProgressTimer(const QUuid& id) const { return progressTimer(id).has_value(); }
    int runningTimerCount() const;
    // The card came on the screen, or left it.
    void cardShown(const QUuid& id);
    void cardHidden(const QUuid& id);

Q_SIGNALS:
    void dropTargetedChanged(bool targeted);
    // A card's percentage moved.
    void progressChanged(const QUuid& id);

private:
    void itemsChanged();
    void startProgressTimer(const QUuid& id);
    void stopProgressTimer(const QUuid& id);
    // Advances every running card, then schedules the next tick while any runs.
    void tick();
    const TranscriptionItem* itemOf(const QUuid& id) const;

    Dependencies m_deps;
    Clock* m_clock;
    std::unique_ptr<TranscriptionItemsModel> m_items;
    QHash<QUuid, TranscriptionCardState> m_cards;
    QSet<QUuid> m_ticking; // the running cards
    std::optional<quint64> m_tickTimer;
    bool m_dropTargeted = false;
};

} // namespace corvane
