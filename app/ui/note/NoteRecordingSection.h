#pragma once

#include "app/models/NoteContentMode.h"
#include "app/session/AudioRecordingCoordinator.h"
#include "core/sync/SyncTarget.h"
#include "core/transcription-types/APIError.h"
#include "platform/persistence/PersistentModel.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace corvane {

class Clock;
class ModelContext;
class Note;
class NoteRecording;

// What the recording section asks of the rest of the application. Each empty
// entry falls back to the process-wide service, or does nothing where none
// exists here.
struct NoteRecordingSectionServices {
    std::function<void(const std::shared_ptr<NoteRecording>&, ModelContext&)> transcribe;
    // Stops a transcription: the on-device queue, its running task and its
    // server submission.
    std::function<void(const QUuid& transcriptionId)> cancelTranscription;
    std::function<void(const QUuid& recordingId)> trackDeletedRecording;
    std::function<void(ModelContext&, const SyncTarget&)> scheduleSync;
    // The recording coordinator's start, file hand-over and stop.
    std::function<QCoro::Task<>(std::shared_ptr<Note>, AudioRecordingCoordinator::Completion)> startRecording;
    std::function<void(const std::shared_ptr<Note>&, const std::optional<QString>& fileURL, const QString& language,
        ModelContext&, double duration)>
        handleFileReady;
    std::function<void(ModelContext&)> stopRecordingForNote;
    // "auto" or a language code.
    std::function<QString()> defaultLanguage;
    std::function<std::optional<QString>()> documentsDirectory;
    // Seconds of a media file; none when it cannot be read. Runs off the
    // main thread.
    std::function<std::optional<double>(const QString& path)> audioDuration;
    // The open panel: one audio file, or none.
    std::function<std::optional<QString>(const QString& title)> askImportFile;
    std::function<void(const APIError&)> showError;
    Clock* clock = nullptr;

    // Start, hand-over and stop through `coordinator`, which must outlive
    // the recordings it starts.
    void useCoordinator(AudioRecordingCoordinator& coordinator);
};

// The recording strip of a note: the order of its recordings, start and stop
// through the coordinator, deleting, reordering by drag, and importing audio
// files picked in a panel or dropped. Main thread only.
class NoteRecordingSection : public QObject {
    Q_OBJECT
public:
    // The drag payload type of a chip; its text is the recording's id.
    static inline const QString recordingMimeType = QStringLiteral("application/x-corvane-recording-id");

    NoteRecordingSection(std::shared_ptr<Note> note, ModelContext& context, NoteRecordingSectionServices services = {},
        QObject* parent = nullptr);
    ~NoteRecordingSection() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    ModelContext& context() const { return m_context; }

    // The note's recordings by ascending sort order; ties keep the note's order.
    std::vector<std::shared_ptr<NoteRecording>> sortedRecordings() const;

    NoteContentMode contentMode() const { return m_contentMode; }
    void setContentMode(NoteContentMode mode);
    bool showsChipRow() const;
    bool isDraggingAudio() const { return m_isDraggingAudio; }
    void setDraggingAudio(bool value);
    const std::optional<QUuid>& draggingRecordingId() const { return m_draggingRecordingId; }
    void setDraggingRecordingId(const std::optional<QUuid>& id);
    QString importButtonSymbol() const;

    void startNoteRecording();
    void stopNoteRecording();
    // Cancels its transcription, records the deletion for sync, saves, and
    // only then removes the audio file.
    void deleteRecording(const std::shared_ptr<NoteRecording>& recording);
    bool handleRecordingDrop(const QStringList& items, const std::shared_ptr<NoteRecording>& target);
    void reorderRecording(const QUuid& dragged, const QUuid& target);
    static void writeDragPayload(QMimeData& mime, const QUuid& recordingId);
    static QStringList readDragPayload(const QMimeData& mime);

    void presentAudioImportPanel();
    void importDroppedAudio(const QMimeData& drop);
    void importDroppedAudio(const QList<QUrl>& urls);
    // One file: its copy in Documents/Recordings, a new recording of the note
    // holding it, and its transcription. A failure leaves no recording and
    // no copy behind and is shown to the user.
    QCoro::Task<std::shared_ptr<NoteRecording>> importAudioFile(QString path);

    // What the note screen presents for a chip's trim and restore.
    std::function<void(const std::shared_ptr<NoteRecording>&)> onTrim;
    std::function<void(const std::shared_ptr<NoteRecording>&)> onRestore;

Q_SIGNALS:
    // The recordings, their order or the row's visibility changed.
    void recordingsChanged();
    void draggingChanged();
    void importFinished(bool succeeded);

private:
    Clock& clock() const;
    void scheduleSync();
    void failImport(const QString& message);
    void observeNote();

    std::shared_ptr<Note> m_note;
    ModelContext& m_context;
    NoteRecordingSectionServices m_services;
    NoteContentMode m_contentMode = NoteContentMode::notes;
    bool m_isDraggingAudio = false;
    std::optional<QUuid> m_draggingRecordingId;
    ObservationToken m_noteObservation;
};

} // namespace corvane
