#pragma once

#include "app/models/NoteTemplate.h"
#include "app/models/TranscriptData.h"
#include "core/calendar/UnifiedCalendarEvent.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AnalyticsService;
class Clock;
class ModelContext;
class Note;

// The meeting recording as note creation drives it: the recording
// coordinator of the application's state fills it in.
class RecordingNoteHost : public QObject {
    Q_OBJECT
public:
    // The finished file, when there is one, and the recording's seconds.
    using Completion = std::function<void(const std::optional<QString>& file, double duration)>;

    using QObject::QObject;
    virtual bool isRecording() const = 0;
    virtual std::shared_ptr<Note> currentNote() const = 0;
    virtual void stopRecordingForNote(ModelContext& context) = 0;
    virtual QCoro::Task<> startRecording(
        std::shared_ptr<Note> note, std::optional<QString> language, Completion completion)
        = 0;
    // Why the latest start did not begin recording, when it said.
    virtual std::optional<QString> lastStartError() const { return std::nullopt; }
    // Stores the finished recording on the note and starts its transcription.
    virtual void handleRecordingCompletion(const std::optional<QString>& file, double duration,
        std::shared_ptr<Note> note, const QString& language, ModelContext& context)
        = 0;
};

// What note creation uses of the rest of the application.
struct NoteCreationServices {
    AnalyticsService* analytics = nullptr;
    Clock* clock = nullptr;
    std::function<void(ModelContext&)> scheduleSync; // a debounced personal sync
    std::function<void(ModelContext&)> syncNow; // a personal sync at once
    // Meeting series remembered by the note header: whether new notes of a
    // title are filed, and into which folder.
    std::function<bool(const QString& title)> isSeriesAutoFileEnabled;
    std::function<std::optional<QUuid>(const QString& title)> seriesFolderId;
    std::function<QCoro::Task<>(qint64 ms)> sleep; // the clock's when empty
    // Tells the user of a failure (the application's error alert).
    std::function<void(const QString& message)> showError;

    // The application's services; meeting series from the folder memory.
    static NoteCreationServices standard();
};

// A note from a template, inserted and saved (a failed save is ignored),
// moved into `workspaceId` when given.
std::shared_ptr<Note> createUntitledNote(NoteTemplate noteTemplate, ModelContext& context,
    std::optional<QUuid> workspaceId = std::nullopt,
    const NoteCreationServices& services = NoteCreationServices::standard());

// The note of a fetched YouTube transcript; none when the transcript is empty.
std::shared_ptr<Note> createYouTubeNote(const TranscriptData& transcript, ModelContext& context,
    const NoteCreationServices& services = NoteCreationServices::standard());

// The note linked to the event, else one of the same title made today, else
// a new linked note (in the series folder when its series files notes); none
// when the new note cannot be saved.
std::shared_ptr<Note> noteForCalendarEvent(const UnifiedCalendarEvent& event, ModelContext& context,
    const NoteCreationServices& services = NoteCreationServices::standard());

// Stops the running meeting recording and answers its note, or creates
// "Recording <MMM d>" and starts recording into it.
QCoro::Task<std::shared_ptr<Note>> startOrStopRecordingNote(RecordingNoteHost& host, ModelContext& context,
    QString language, std::optional<QUuid> workspaceId = std::nullopt,
    NoteCreationServices services = NoteCreationServices::standard());

// The note of the first imported file, with transcription on.
QCoro::Task<std::shared_ptr<Note>> importAudioFilesAsNotes(QList<QUrl> urls, ModelContext& context);

// Runs `work` later on the main thread.
void runOnMainQueue(std::function<void()> work);

} // namespace corvane
