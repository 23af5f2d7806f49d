#pragma once

#include "core/async/Clock.h"
#include "core/util/RelativeDate.h"
#include "platform/persistence/PersistentModel.h"

#include <QUrl>

#include <functional>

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

    // The application's answers about where recordings live; each starts
    // empty, and every use reads the current one. corvane-mcp sets none.
    // Set on the main thread at start-up, before any recording is resolved.

    // The recordings base folder (empty: the Documents folder).
    static inline std::function<std::optional<QUrl>()> storageBaseURLProvider;
    // Whether a file is available (empty: it exists on disk).
    static inline std::function<bool(const QUrl&)> fileExistenceChecker;
    // Where a recording's file may be found when its stored path gives none.
    static inline std::function<std::optional<QUrl>(const NoteRecording&)> fallbackFileURLResolver;

    // Recordings whose trim snapshot is older than this lose it.
    static constexpr qint64 restoreWindowSeconds = 604800;

    // A new recording with no file yet, recorded now. The caller names it,
    // links it to its note, inserts it and stores its audio.
    NoteRecording(double duration, qint64 sortOrder, const std::optional<QString>& language,
        const Clock& clock = Clock::system());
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

    // The provider's folder, else the user's Documents folder.
    static std::optional<QUrl> storageBaseURL();
    // The stored path under the base folder. Empty without a path or a base
    // folder, and for a stored path that is absolute, has ".." parts or
    // leads out of the base folder.
    std::optional<QUrl> fileURL() const;
    // `fileURL` when something is there, else the fallback resolver's answer,
    // else `fileURL` all the same (it may name a missing file).
    std::optional<QUrl> resolvedFileURL() const;
    bool localFileExists() const;
    // As the availability hook says (it also knows files not downloaded yet).
    bool hasAudioFile() const;
    // The resolved file exists and is empty or unreadable.
    bool hasEmptyAudioFile() const;
    // The untrimmed audio is still there and was trimmed less than seven days ago.
    bool canRestoreOriginal(const Clock& clock = Clock::system()) const;
    bool hasUsableTranscription() const;
    QString durationText() const;
    QString durationShortText() const;

    // Puts the audio at `source` in place for this recording: a file already
    // inside the base folder that is not to be copied stays where it is;
    // otherwise it goes to "recordings/<ID>.<extension>" by copying or by
    // moving. True only when a non-empty file is in place and `localFilePath`
    // names it; on false `localFilePath` and any earlier file are unchanged.
    // `fillOriginalFilename` names the recording after the source when it
    // has no name yet, also when storing fails.
    bool storeAudioFile(const QUrl& source, bool fillOriginalFilename, bool copy);
    // Removes the file and then forgets its path. A failed removal is logged
    // and keeps the path; a path that leads out of the base folder is never
    // followed. The object itself stays: callers delete it afterwards.
    void deleteLocalFile();

    // The name shown for a recording made at `date`.
    static QString defaultFileName(const QDateTime& date);
    static QString defaultFileName(const QDateTime& date, const DateFormattingContext& context);
    // The file name audio is uploaded under.
    static QString sanitizedFileName(const std::optional<QString>& name, const QString& fallbackExtension);
};

} // namespace corvane
