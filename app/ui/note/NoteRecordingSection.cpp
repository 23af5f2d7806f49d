/*
 * Starts and stops recordings for one note, keeps their order, deletes them and imports audio
 * files, reaching the rest of the application through a table of callbacks. The constructor fills
 * the callbacks that have a process-wide default; the three that need a coordinator are set by
 * useCoordinator or stay empty, so they are tested before use. An edit changes the note, then
 * saves the context, and recordingsChanged tells the view to read sortedRecordings again. Files
 * follow that save: a deletion removes the audio after it, and an import stores the audio before
 * it and removes it again if the save fails.
 */
#include "app/ui/note/NoteRecordingSection.h"

#include "app/diagnostics/AppLogs.h"
#include "app/models/DroppedAudioFiles.h"
#include "app/models/ErrorAlertState.h"
#include "app/recording/ParallelRecordingManager.h"
#include "app/recording/StorageManager.h"
#include "app/settings/SettingsModel.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/sync/TranscriptionServerSync.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncRecordings.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <algorithm>

namespace corvane {

namespace {

// Takes the table by value and fills just the empty entries, so a caller can replace one service
// and keep the rest. startRecording, handleFileReady and stopRecordingForNote are left as they
// came, and so is a null clock, which clock() turns into the system clock.
NoteRecordingSectionServices withDefaults(NoteRecordingSectionServices s)
{
    if (!s.transcribe)
        s.transcribe = [](const std::shared_ptr<NoteRecording>& recording, ModelContext& context) {
            NoteTranscriptionService::shared().transcribe(recording, context);
        };
    if (!s.cancelTranscription)
        s.cancelTranscription = [](const QUuid& id) {
            NoteTranscriptionService& service = NoteTranscriptionService::shared();
            service.cancelTranscription(id, nullptr, nullptr);
            service.serverSync().cancelSubmission(id);
        };
    if (!s.trackDeletedRecording)
        s.trackDeletedRecording = [](const QUuid& id) { SyncClient::shared().trackDeletedRecording(id); };
    if (!s.scheduleSync)
        s.scheduleSync = [](ModelContext& context, const SyncTarget& target) {
            SyncClient::shared().scheduleDebouncedSync(context, target);
        };
    if (!s.defaultLanguage)
        s.defaultLanguage = [] { return toRaw(SettingsModel::shared().transcription().defaultLanguage.value()); };
    if (!s.documentsDirectory)
        s.documentsDirectory = &StorageManager::documentsDirectory;
    if (!s.audioDuration)
        s.audioDuration = &ParallelRecordingManager::audioFileDuration;
    if (!s.askImportFile)
        s.askImportFile = [](const QString& title) -> std::optional<QString> {
            const QString path = QFileDialog::getOpenFileName(nullptr, title, QString(),
                QStringLiteral("Audio (*.m4a *.mp4 *.mp3 *.wav *.aif *.aiff *.aac *.flac *.caf *.ogg *.opus *.oga)"));
            // getOpenFileName gives an empty string when the dialog is cancelled;
            // presentAudioImportPanel expects an empty optional instead.
            if (path.isEmpty())
                return std::nullopt;
            return path;
        };
    if (!s.showError)
        s.showError = [](const APIError& error) { ErrorAlertState::shared().show(error); };
    return s;
}

} // namespace

// The three callbacks hold the coordinator through a guarded pointer and do nothing once it is
// gone. Call this before the table is handed to a NoteRecordingSection, which moves it into its
// own member.
void NoteRecordingSectionServices::useCoordinator(AudioRecordingCoordinator& coordinator)
{
    QPointer<AudioRecordingCoordinator> c(&coordinator);
    startRecording = [c](std::shared_ptr<Note> note, AudioRecordingCoordinator::Completion completion) {
        // The inner lambda is the coroutine and captures nothing: its arguments live in the
        // coroutine frame, while captures would live in the lambda object, which is gone by the
        // time the coroutine resumes.
        return [](QPointer<AudioRecordingCoordinator> c, std::shared_ptr<Note> note,
                   AudioRecordingCoordinator::Completion completion) -> QCoro::Task<> {
            if (!c)
                co_return;
            auto starting = c->startRecording(std::move(note), std::nullopt, std::move(completion));
            co_await starting;
        }(c, std::move(note), std::move(completion));
    };
    handleFileReady = [c](const std::shared_ptr<Note>& note, const std::optional<QString>& fileURL,
                          const QString& language, ModelContext& context, double duration) {
        if (c)
            c->handleFileReady(note, fileURL, language, context, std::nullopt, duration);
    };
    stopRecordingForNote = [c](ModelContext& context) {
        if (c)
            c->stopRecordingForNote(context);
    };
}

NoteRecordingSection::NoteRecordingSection(
    std::shared_ptr<Note> note, ModelContext& context, NoteRecordingSectionServices services, QObject* parent)
    : QObject(parent)
    , m_note(std::move(note))
    , m_context(context)
    , m_services(withDefaults(std::move(services)))
{
    observeNote();
}

NoteRecordingSection::~NoteRecordingSection() = default;

Clock& NoteRecordingSection::clock() const { return m_services.clock ? *m_services.clock : Clock::system(); }

// Turns changes made to the note's list elsewhere into the same signal that this class sends for
// its own edits. The token is the last member declared, so it is the first to be destroyed.
void NoteRecordingSection::observeNote()
{
    m_noteObservation = m_note->observe(Note::Recordings, [this] { Q_EMIT recordingsChanged(); });
}

std::vector<std::shared_ptr<NoteRecording>> NoteRecordingSection::sortedRecordings() const
{
    // This is a copy, so sorting leaves the note's own list as it was. Orders 1, 0, 0 for A, B, C
    // give B, C, A.
    auto recordings = m_note->recordings();
    std::stable_sort(recordings.begin(), recordings.end(),
        [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
    return recordings;
}

// The mode helps decide whether the chip row shows, so a change goes out as recordingsChanged and
// the row is laid out again. Setting the same mode sends nothing.
void NoteRecordingSection::setContentMode(NoteContentMode mode)
{
    if (m_contentMode == mode)
        return;
    m_contentMode = mode;
    Q_EMIT recordingsChanged();
}

bool NoteRecordingSection::showsChipRow() const
{
    return m_contentMode != NoteContentMode::summary && m_note->recordingCount() > 0;
}

void NoteRecordingSection::setDraggingAudio(bool value)
{
    if (m_isDraggingAudio == value)
        return;
    m_isDraggingAudio = value;
    Q_EMIT draggingChanged();
}

// An empty id means that no chip is being dragged.
void NoteRecordingSection::setDraggingRecordingId(const std::optional<QUuid>& id)
{
    if (m_draggingRecordingId == id)
        return;
    m_draggingRecordingId = id;
    Q_EMIT draggingChanged();
}

QString NoteRecordingSection::importButtonSymbol() const
{
    return m_isDraggingAudio ? QStringLiteral("arrow.down.circle.fill") : QStringLiteral("waveform.badge.plus");
}

void NoteRecordingSection::startNoteRecording()
{
    qCInfo(AppLogs::audio, "Start recording for note: %s", qPrintable(m_note->title()));
    // Read at the start and carried in the completion, so a settings change during the recording
    // does not alter the language it is handed over with.
    const QString language = m_services.defaultLanguage();
    if (!m_services.startRecording)
        return;
    // The completion outlives this screen: it holds the note weakly and
    // reaches the context through a guarded pointer.
    std::weak_ptr<Note> weakNote = m_note;
    QPointer<ModelContext> context(&m_context);
    // Copied out of m_services because the completion may run when this section no longer exists,
    // so it must not capture this.
    const auto handleFileReady = m_services.handleFileReady;
    AudioRecordingCoordinator::Completion completion
        = [weakNote, context, language, handleFileReady](const std::optional<QString>& fileURL, double duration) {
              const std::shared_ptr<Note> note = weakNote.lock();
              if (!note || !context || !handleFileReady)
                  return;
              handleFileReady(note, fileURL, language, *context, duration);
          };
    // The callback, note and completion are passed as arguments so that the coroutine frame owns
    // them however long the start takes. The returned task is dropped: a QCoro task begins at once
    // and runs on without it.
    [](auto start, std::shared_ptr<Note> note, AudioRecordingCoordinator::Completion completion) -> QCoro::Task<> {
        auto starting = start(std::move(note), std::move(completion));
        co_await starting;
    }(m_services.startRecording, m_note, std::move(completion));
}

void NoteRecordingSection::stopNoteRecording()
{
    qCInfo(AppLogs::audio, "Stop recording for note: %s", qPrintable(m_note->title()));
    if (m_services.stopRecordingForNote)
        m_services.stopRecordingForNote(m_context);
}

// A workspace target needs both a workspace id and isWorkspaceNote(); a note with only one of them
// syncs to the personal target.
void NoteRecordingSection::scheduleSync()
{
    const auto workspace = m_note->workspaceId();
    const SyncTarget target
        = workspace && m_note->isWorkspaceNote() ? SyncTarget::workspace(*workspace) : SyncTarget::personal();
    m_services.scheduleSync(m_context, target);
}

// The recording leaves the note first, then the context, and the note's text and modification time
// are updated before the save, so one save covers the whole change. A null recording is ignored.
void NoteRecordingSection::deleteRecording(const std::shared_ptr<NoteRecording>& recording)
{
    if (!recording)
        return;
    if (const auto transcription = recording->transcription())
        m_services.cancelTranscription(transcription->id());
    m_services.trackDeletedRecording(recording->id());

    auto recordings = m_note->recordings();
    // Matched by id rather than by pointer, so a different object for the same recording is taken
    // out too.
    std::erase_if(recordings, [&](const auto& r) { return r->id() == recording->id(); });
    m_note->setRecordings(recordings);
    // The file goes only once the deletion is stored, so a failed save never
    // leaves a recording whose audio is gone.
    const std::optional<QUrl> file = recording->fileURL();
    // The file's location was read above, before the object is deleted; the removal below uses
    // that copy.
    m_context.deleteObject(recording);
    SyncRecordings::refreshNoteTranscriptionText(*m_note, clock());
    m_note->markModified(clock());
    try {
        m_context.save();
    } catch (const std::exception& error) {
        qCCritical(AppLogs::audio, "Failed to save the deleted recording: %s", error.what());
        m_services.showError(APIError::unknown(0, QString::fromUtf8(error.what())));
        // The view is told on failure too, so the chips match whatever the note now holds.
        // Returning here skips both the file removal and the sync.
        Q_EMIT recordingsChanged();
        return;
    }
    // A file that is already missing is no error, and one that cannot be removed is just logged,
    // since the deletion itself is stored by now.
    if (file && QFileInfo::exists(file->toLocalFile()) && !QFile::remove(file->toLocalFile()))
        qCWarning(
            AppLogs::audio, "Could not remove the deleted recording's audio: %s", qPrintable(file->toLocalFile()));
    scheduleSync();
    qCDebug(AppLogs::audio, "Deleted recording, marked note for sync");
    Q_EMIT recordingsChanged();
}

// Only the first item counts, with white space around it trimmed. Text that is no id parses to a
// null id and is refused, as is a chip dropped on itself. True means that a reorder was asked for;
// reorderRecording still ignores an id that is not in this note.
bool NoteRecordingSection::handleRecordingDrop(const QStringList& items, const std::shared_ptr<NoteRecording>& target)
{
    if (items.isEmpty() || !target)
        return false;
    const QUuid dragged = QUuid::fromString(items.first().trimmed());
    if (dragged.isNull() || dragged == target->id())
        return false;
    reorderRecording(dragged, target->id());
    return true;
}

// Both ids must belong to this note, else nothing changes. The whole list is renumbered from 0,
// which also clears ties and gaps in the old sort orders.
void NoteRecordingSection::reorderRecording(const QUuid& dragged, const QUuid& target)
{
    auto recordings = sortedRecordings();
    const auto find = [&](const QUuid& id) {
        return std::find_if(recordings.begin(), recordings.end(), [&](const auto& r) { return r->id() == id; });
    };
    const auto from = find(dragged);
    const auto to = find(target);
    if (from == recordings.end() || to == recordings.end())
        return;
    // Taken as a number before the erase, which can invalidate the iterator. It is the target's
    // old position, so a chip lands after the target when it moves right and before it when it
    // moves left: in A, B, C, dropping A on C uses index 2 and gives B, C, A, while dropping C on
    // A uses index 0 and gives C, A, B.
    const auto toIndex = std::distance(recordings.begin(), to);
    auto moving = *from;
    recordings.erase(from);
    recordings.insert(recordings.begin() + toIndex, std::move(moving));
    for (size_t i = 0; i < recordings.size(); ++i)
        recordings[i]->setSortOrder(qint64(i));
    m_note->markModified(clock());
    try {
        m_context.save();
    } catch (const std::exception& error) {
        qCWarning(AppLogs::audio, "Saving the new recording order failed: %s", error.what());
    }
    Q_EMIT recordingsChanged();
}

// The id goes in twice: under the chip's own type, which readDragPayload prefers, and as plain
// text, its fallback.
void NoteRecordingSection::writeDragPayload(QMimeData& mime, const QUuid& recordingId)
{
    const QString text = uuidString(recordingId);
    mime.setData(recordingMimeType, text.toUtf8());
    mime.setText(text);
}

// Gives one item at most. An empty list means there was nothing to read, and handleRecordingDrop
// refuses it.
QStringList NoteRecordingSection::readDragPayload(const QMimeData& mime)
{
    if (mime.hasFormat(recordingMimeType))
        return { QString::fromUtf8(mime.data(recordingMimeType)) };
    if (mime.hasText())
        return { mime.text() };
    return {};
}

void NoteRecordingSection::presentAudioImportPanel()
{
    const std::optional<QString> path
        = m_services.askImportFile(localized("note-detail.import_audio_file", "Import Audio File"));
    // The import runs on after this method returns; its outcome arrives through importFinished.
    if (path)
        importAudioFile(*path);
}

void NoteRecordingSection::importDroppedAudio(const QMimeData& drop) { importDroppedAudio(collectAudioFileURLs(drop)); }

// Skips what is not a local file with a supported extension; the suffix is lowered first, so
// "Take.WAV" is looked up as wav. No import waits for the one before it, so several can be under
// way at once and finish in any order, each with its own importFinished.
void NoteRecordingSection::importDroppedAudio(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        if (url.isLocalFile()
            && supportedAudioFileExtensions().contains(QFileInfo(url.toLocalFile()).suffix().toLower()))
            importAudioFile(url.toLocalFile());
}

// Each failed step of importAudioFile ends here, so a failure is logged, shown and signalled once.
void NoteRecordingSection::failImport(const QString& message)
{
    qCCritical(AppLogs::storage, "Failed to import audio: %s", qPrintable(message));
    m_services.showError(APIError::unknown(0, message));
    Q_EMIT importFinished(false);
}

// The path is taken by value because a reference could dangle across the co_await. The result is
// null after a failure, and also when the section was destroyed during the wait, in which case no
// signal is sent.
QCoro::Task<std::shared_ptr<NoteRecording>> NoteRecordingSection::importAudioFile(QString path)
{
    QPointer<NoteRecordingSection> self(this);
    // The worker thread gets its own copies of the callback and the path, so it does not touch
    // this section.
    const auto durationOf = m_services.audioDuration;
    auto reading = QtConcurrent::run([durationOf, path] { return durationOf(path); });
    const std::optional<double> duration = co_await reading;
    // The wait gives control back to the event loop, where the section may be destroyed. There is
    // no later co_await, so the wait needs just this one check.
    if (!self)
        co_return {};
    const QString sourceName = QFileInfo(path).fileName();
    if (!duration) {
        failImport(localized("Could not read the audio file") + QStringLiteral(": ") + sourceName);
        co_return {};
    }
    const std::optional<QString> documents = m_services.documentsDirectory();
    if (!documents) {
        failImport(localized("Could not access documents directory"));
        co_return {};
    }
    const QString folder = *documents + QStringLiteral("/Recordings");
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        failImport(localized("Could not create the recordings folder"));
        co_return {};
    }
    // A fresh id as the name keeps two imports of the same file apart, which matters because
    // QFile::copy does not overwrite. suffix() is what follows the last dot, so "My.Take.mp3"
    // keeps mp3.
    const QString copy = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QLatin1Char('.') + QFileInfo(path).suffix();
    if (!QFile::copy(path, copy)) {
        failImport(localized("Could not copy the audio file") + QStringLiteral(": ") + sourceName);
        co_return {};
    }

    auto recording = std::make_shared<NoteRecording>(*duration, 0, m_services.defaultLanguage(), clock());
    // The stored file is named after the recording's id, so the name the user knows is kept here.
    recording->setOriginalFilename(sourceName);
    // Documents is also the recordings base here, so the copy would stay
    // where it is under a name that is not the recording's: store a copy of
    // it as "recordings/<id>.<ext>" and drop the staging copy.
    const bool stored = recording->storeAudioFile(QUrl::fromLocalFile(copy), false, true);
    // Done before the result is tested, so the staging copy goes whether or not storing worked.
    QFile::remove(copy);
    if (!stored) {
        failImport(localized("Could not store the audio file") + QStringLiteral(": ") + sourceName);
        co_return {};
    }
    m_note->addToRecordings(recording);
    m_context.insert(recording);
    try {
        m_context.save();
    } catch (const std::exception& error) {
        // Undo the insert and drop the stored file: nothing half-imported stays.
        const std::optional<QUrl> storedFile = recording->fileURL();
        m_note->removeFromRecordings(recording);
        m_context.deleteObject(recording);
        if (storedFile)
            QFile::remove(storedFile->toLocalFile());
        failImport(QString::fromUtf8(error.what()));
        co_return {};
    }
    qCInfo(AppLogs::storage, "Imported audio: %s (%ss)", qPrintable(sourceName),
        qPrintable(QString::number(*duration, 'f', 1)));
    // Comes after the save, so no transcription is started for an import that was rolled back.
    m_services.transcribe(recording, m_context);
    Q_EMIT recordingsChanged();
    Q_EMIT importFinished(true);
    co_return recording;
}

} // namespace corvane
