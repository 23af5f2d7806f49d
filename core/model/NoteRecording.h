#pragma once

#include "platform/persistence/PersistentModel.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class LocalTranscription;
class Note;

// One audio file of a note.
// Stored attributes in declaration order; the order is the schema's.
class NoteRecording : public PersistentModel {
public:
    enum Property : int {
        Id,
        ServerId,
        LocalFilePath,
        OriginalFilename,
        Duration,
        RecordedAt,
        SortOrder,
        Language,
        AudioSourceRaw,
        SourceRecordingSessionId,
        SourceRecordingPartIndex,
        OriginalSnapshotPath,
        TrimmedAt,
        IsLocallyTrimmed,
        Note,
        Transcription
    };

    static const EntityDescription& entityDescription();

    // A new record: declared defaults and a new random `id`.
    NoteRecording();
    // A stored row being loaded: declared defaults only.
    explicit NoteRecording(Materializing);

    QUuid id() const { return value<QUuid>(Id); }
    void setId(const QUuid& value) { setValue(Id, value); }
    std::optional<QUuid> serverId() const { return optionalValue<QUuid>(ServerId); }
    void setServerId(const std::optional<QUuid>& value) { setOptionalValue(ServerId, value); }
    std::optional<QString> localFilePath() const { return optionalValue<QString>(LocalFilePath); }
    void setLocalFilePath(const std::optional<QString>& value) { setOptionalValue(LocalFilePath, value); }
    std::optional<QString> originalFilename() const { return optionalValue<QString>(OriginalFilename); }
    void setOriginalFilename(const std::optional<QString>& value) { setOptionalValue(OriginalFilename, value); }
    double duration() const { return value<double>(Duration); }
    void setDuration(double value) { setValue(Duration, value); }
    QDateTime recordedAt() const { return value<QDateTime>(RecordedAt); }
    void setRecordedAt(const QDateTime& value) { setValue(RecordedAt, value); }
    qint64 sortOrder() const { return value<qint64>(SortOrder); }
    void setSortOrder(qint64 value) { setValue(SortOrder, value); }
    std::optional<QString> language() const { return optionalValue<QString>(Language); }
    void setLanguage(const std::optional<QString>& value) { setOptionalValue(Language, value); }
    std::optional<QString> audioSourceRaw() const { return optionalValue<QString>(AudioSourceRaw); }
    void setAudioSourceRaw(const std::optional<QString>& value) { setOptionalValue(AudioSourceRaw, value); }
    std::optional<QString> sourceRecordingSessionId() const { return optionalValue<QString>(SourceRecordingSessionId); }
    void setSourceRecordingSessionId(const std::optional<QString>& value)
    {
        setOptionalValue(SourceRecordingSessionId, value);
    }
    std::optional<qint64> sourceRecordingPartIndex() const { return optionalValue<qint64>(SourceRecordingPartIndex); }
    void setSourceRecordingPartIndex(const std::optional<qint64>& value)
    {
        setOptionalValue(SourceRecordingPartIndex, value);
    }
    std::optional<QString> originalSnapshotPath() const { return optionalValue<QString>(OriginalSnapshotPath); }
    void setOriginalSnapshotPath(const std::optional<QString>& value) { setOptionalValue(OriginalSnapshotPath, value); }
    std::optional<QDateTime> trimmedAt() const { return optionalValue<QDateTime>(TrimmedAt); }
    void setTrimmedAt(const std::optional<QDateTime>& value) { setOptionalValue(TrimmedAt, value); }
    bool isLocallyTrimmed() const { return value<bool>(IsLocallyTrimmed); }
    void setIsLocallyTrimmed(bool value) { setValue(IsLocallyTrimmed, value); }
    std::shared_ptr<corvane::Note> note() const;
    void setNote(const std::shared_ptr<corvane::Note>& value);
    std::shared_ptr<LocalTranscription> transcription() const;
    void setTranscription(const std::shared_ptr<LocalTranscription>& value);
};

} // namespace corvane
