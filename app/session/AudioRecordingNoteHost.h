/*
 * Declares the adapter that lets code written against RecordingNoteHost drive the recording owned
 * by a RootStore, without knowing the store or its coordinator.
 */
#pragma once

#include "app/transcription/NoteCreation.h"

namespace corvane {

class RootStore;

// The recording command's view of the state holder's recording coordinator.
class AudioRecordingNoteHost final : public RecordingNoteHost {
    Q_OBJECT
public:
    explicit AudioRecordingNoteHost(RootStore& store, QObject* parent = nullptr);

    bool isRecording() const override;
    std::shared_ptr<Note> currentNote() const override;
    void stopRecordingForNote(ModelContext& context) override;
    QCoro::Task<> startRecording(
        std::shared_ptr<Note> note, std::optional<QString> language, Completion completion) override;
    std::optional<QString> lastStartError() const override;
    void handleRecordingCompletion(const std::optional<QString>& file, double duration, std::shared_ptr<Note> note,
        const QString& language, ModelContext& context) override;

private:
    // Not owned: the store has to outlive this object, because the overrides reach through it when
    // called.
    RootStore& m_store;
};

} // namespace corvane
