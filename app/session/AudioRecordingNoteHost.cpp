/*
 * Passes recording commands and questions on to the store given at construction: state and errors
 * come from its recording model, while the current note, start, stop and completion go to its
 * audio coordinator, so no recording state is kept here.
 */
#include "app/session/AudioRecordingNoteHost.h"

#include "app/models/RecordingModel.h"
#include "app/session/RootStore.h"

namespace corvane {

AudioRecordingNoteHost::AudioRecordingNoteHost(RootStore& store, QObject* parent)
    : RecordingNoteHost(parent)
    , m_store(store)
{
}

bool AudioRecordingNoteHost::isRecording() const { return m_store.recording().isRecording(); }

std::optional<QString> AudioRecordingNoteHost::lastStartError() const { return m_store.recording().errorMessage(); }

std::shared_ptr<Note> AudioRecordingNoteHost::currentNote() const { return m_store.audioCoordinator().currentNote(); }

// Leaves the coordinator's second argument at its empty default, so a stop through this path
// clears no meeting flag.
void AudioRecordingNoteHost::stopRecordingForNote(ModelContext& context)
{
    m_store.audioCoordinator().stopRecordingForNote(context);
}

// Hands back the coordinator's task as it is, with no coroutine frame of its own in between.
QCoro::Task<> AudioRecordingNoteHost::startRecording(
    std::shared_ptr<Note> note, std::optional<QString> language, Completion completion)
{
    return m_store.audioCoordinator().startRecording(std::move(note), std::move(language), std::move(completion));
}

void AudioRecordingNoteHost::handleRecordingCompletion(const std::optional<QString>& file, double duration,
    std::shared_ptr<Note> note, const QString& language, ModelContext& context)
{
    // The coordinator's own completion stores the file on a later turn and
    // logs a file it has to drop.
    m_store.audioCoordinator().fileReadyCompletion(note, language, context)(file, duration);
}

} // namespace corvane
