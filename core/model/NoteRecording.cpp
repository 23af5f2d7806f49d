/*
 * Describes how a recording row is stored and ties it to an audio file on disk. The row holds a
 * path relative to a base folder; reads join the two again each time through fileURL, and
 * resolvedFileURL adds the fallback lookup that the existence checks build on. Storing audio
 * writes the path only after the file is in place, and deleting clears it only after the file is
 * gone. Static hooks shared by the whole class supply the base folder, the availability test and
 * the fallback, so their current values affect every recording.
 */
#include "core/model/NoteRecording.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/RecordingFiles.h"
#include "core/model/RecordingNames.h"
#include "core/util/UuidString.h"
#include "platform/paths/StandardPaths.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace corvane {

const EntityDescription& NoteRecording::entityDescription()
{
    // Built once, on the first call, and shared afterwards. The entries run in the same order as
    // the Property enum, from Id to Transcription, so a new attribute has to go in at the same
    // position in both. The related entities are given as function addresses, not called in this
    // list.
    static const EntityDescription entity = EntityDescription::make<NoteRecording>(QStringLiteral("NoteRecording"),
        {
            attribute(QStringLiteral("id"), AttributeType::Uuid).unique(),
            attribute(QStringLiteral("serverId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("localFilePath"), AttributeType::String).optional(),
            attribute(QStringLiteral("originalFilename"), AttributeType::String).optional(),
            attribute(QStringLiteral("duration"), AttributeType::Double),
            attribute(QStringLiteral("recordedAt"), AttributeType::Date),
            attribute(QStringLiteral("sortOrder"), AttributeType::Int64).defaultsTo(qint64(0)),
            attribute(QStringLiteral("language"), AttributeType::String).optional(),
            attribute(QStringLiteral("audioSourceRaw"), AttributeType::String).optional(),
            attribute(QStringLiteral("sourceRecordingSessionId"), AttributeType::String).optional(),
            attribute(QStringLiteral("sourceRecordingPartIndex"), AttributeType::Int64).optional(),
            attribute(QStringLiteral("originalSnapshotPath"), AttributeType::String).optional(),
            attribute(QStringLiteral("trimmedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("isLocallyTrimmed"), AttributeType::Bool).defaultsTo(false),
            toOneRelationship(QStringLiteral("note"), &corvane::Note::entityDescription, QStringLiteral("recordings")),
            toOneRelationship(
                QStringLiteral("transcription"), &LocalTranscription::entityDescription, QStringLiteral("recording"))
                .cascade(),
        });
    return entity;
}

NoteRecording::NoteRecording()
    : PersistentModel(entityDescription())
{
    setId(QUuid::createUuid());
}

// Delegating to the default constructor first gives the record its id and declared defaults; the
// setters below then fill in the rest.
NoteRecording::NoteRecording(
    double duration, qint64 sortOrder, const std::optional<QString>& language, const Clock& clock)
    : NoteRecording()
{
    setServerId(std::nullopt);
    setLocalFilePath(std::nullopt);
    setDuration(duration);
    setRecordedAt(clock.now());
    setSortOrder(sortOrder);
    setLanguage(language);
}

// Creates no id, unlike the default constructor, because the stored row brings its own.
NoteRecording::NoteRecording(Materializing)
    : PersistentModel(entityDescription())
{
}

// Inside the class, plain Note is the Property enumerator, so the model type has to be written
// corvane::Note.
std::shared_ptr<corvane::Note> NoteRecording::note() const { return toOne<corvane::Note>(Note); }

void NoteRecording::setNote(const std::shared_ptr<corvane::Note>& value) { setToOne(Note, value); }

std::shared_ptr<LocalTranscription> NoteRecording::transcription() const
{
    return toOne<LocalTranscription>(Transcription);
}

void NoteRecording::setTranscription(const std::shared_ptr<LocalTranscription>& value)
{
    setToOne(Transcription, value);
}

namespace {

using RecordingFiles::entryExists;
// The base folder as a plain path, or nothing when the URL is not a local file or has an empty
// path. Callers treat nothing as "no file can be located".
std::optional<QString> basePath()
{
    const auto base = NoteRecording::storageBaseURL();
    if (!base || !base->isLocalFile() || base->toLocalFile().isEmpty())
        return std::nullopt;
    return base->toLocalFile();
}

} // namespace

std::optional<QUrl> NoteRecording::storageBaseURL()
{
    if (storageBaseURLProvider) {
        // A provider that returns nothing does not end the search: the Documents folder is used as
        // if no provider were set.
        if (auto provided = storageBaseURLProvider())
            return provided;
    }
    const QString documents = StandardPaths::documents();
    if (documents.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(documents);
}

std::optional<QUrl> NoteRecording::fileURL() const
{
    const auto path = localFilePath();
    if (!path)
        return std::nullopt;
    const auto base = basePath();
    if (!base)
        return std::nullopt;
    const auto inside = RecordingFiles::pathInside(*base, *path);
    if (!inside)
        return std::nullopt;
    return QUrl::fromLocalFile(*inside);
}

std::optional<QUrl> NoteRecording::resolvedFileURL() const
{
    const auto stored = fileURL();
    // A file at the stored path wins, so the fallback resolver is asked only when that path is
    // absent, refused or has nothing there.
    if (stored && entryExists(stored->toLocalFile()))
        return stored;
    if (fallbackFileURLResolver) {
        if (auto found = fallbackFileURLResolver(*this))
            return found;
    }
    return stored;
}

// Looks at the disk alone and ignores fileExistenceChecker, so it can differ from hasAudioFile for
// the same recording.
bool NoteRecording::localFileExists() const
{
    const auto url = resolvedFileURL();
    return url && QFileInfo::exists(url->toLocalFile());
}

bool NoteRecording::hasAudioFile() const
{
    const auto url = resolvedFileURL();
    if (!url)
        return false;
    // When a checker is set its answer is final; the disk is not consulted as well.
    if (fileExistenceChecker)
        return fileExistenceChecker(*url);
    return QFileInfo::exists(url->toLocalFile());
}

// A missing file gives false here, which keeps "no file" apart from "a file with nothing in it".
bool NoteRecording::hasEmptyAudioFile() const
{
    const auto url = resolvedFileURL();
    if (!url || !entryExists(url->toLocalFile()))
        return false;
    const auto size = RecordingFiles::fileSize(url->toLocalFile());
    return !size || *size == 0;
}

bool NoteRecording::canRestoreOriginal(const Clock& clock) const
{
    const auto snapshot = originalSnapshotPath();
    if (!snapshot)
        return false;
    // With the window of 604800 seconds, a trim made 604799 seconds ago can still be undone and
    // one made 604800 seconds ago cannot. A missing trim date counts as expired.
    const auto trimmed = trimmedAt();
    // Strictly inside the window: a trim exactly seven days old has expired.
    if (!trimmed || !(*trimmed > clock.now().addSecs(-restoreWindowSeconds)))
        return false;
    const auto base = basePath();
    if (!base)
        return false;
    const auto path = RecordingFiles::pathInside(*base, *snapshot);
    return path && entryExists(*path);
}

bool NoteRecording::hasUsableTranscription() const
{
    const auto owned = transcription();
    return owned && owned->hasUsableText();
}

QString NoteRecording::durationText() const { return RecordingNames::durationText(duration()); }

QString NoteRecording::durationShortText() const { return RecordingNames::durationShortText(duration()); }

bool NoteRecording::storeAudioFile(const QUrl& source, bool fillOriginalFilename, bool copy)
{
    const QString sourcePath = source.toLocalFile();
    // Done before the first early return so that the name is filled even if storing fails. A name
    // that is already set and not empty is kept.
    if (fillOriginalFilename) {
        const auto name = originalFilename();
        if (!name || name->isEmpty())
            setOriginalFilename(QFileInfo(sourcePath).fileName());
    }
    const auto base = basePath();
    if (!base || sourcePath.isEmpty())
        return false;

    // An empty or unreadable source would only replace a good file with nothing.
    const auto sourceSize = RecordingFiles::fileSize(sourcePath);
    if (!sourceSize || *sourceSize == 0) {
        qCWarning(RecordingFiles::logger())
            << "not storing an empty or unreadable audio file for recording" << uuidString(id());
        return false;
    }

    QString relativePath;
    QString destination;
    // Asking for a copy skips this test, so even a source inside the base folder is then copied to
    // the recordings folder.
    const auto inside = copy ? std::nullopt : RecordingFiles::relativePathInside(*base, sourcePath);
    if (inside) {
        // Already where recordings live: record where it is, touch nothing.
        relativePath = *inside;
        destination = sourcePath;
    } else {
        // Only the part after the last dot counts: "talk.final.wav" gives "wav", and a source
        // without an extension gets "m4a".
        const QString suffix = QFileInfo(sourcePath).suffix();
        relativePath = QStringLiteral("recordings/") + uuidString(id()) + QLatin1Char('.')
            + (suffix.isEmpty() ? QStringLiteral("m4a") : suffix);
        // The relative path is built here, yet the folder on disk may still lead elsewhere, so it
        // is checked like a stored one.
        const auto target = RecordingFiles::pathInside(*base, relativePath);
        if (!target) {
            qCWarning(RecordingFiles::logger()) << "the recordings folder leads out of the base folder; not storing";
            return false;
        }
        destination = *target;
        if (!RecordingFiles::place(
                sourcePath, destination, copy ? RecordingFiles::Placement::copy : RecordingFiles::Placement::move))
            return false;
    }

    // Measures the file at its final place, since the earlier size check covered only the source.
    const auto stored = RecordingFiles::fileSize(destination);
    if (!stored || *stored <= 0)
        return false;
    // Set last, so each failure above leaves the previous path untouched.
    setLocalFilePath(relativePath);
    return true;
}

void NoteRecording::deleteLocalFile()
{
    // Uses fileURL and not resolvedFileURL, so a file found only by the fallback resolver is never
    // removed.
    const auto url = fileURL();
    if (!url) {
        // With both a path and a base folder present, the path itself was refused, which is worth
        // a warning; having no path or no base is passed over silently.
        if (localFilePath() && basePath())
            qCWarning(RecordingFiles::logger())
                << "not deleting a recording path outside the recordings folder:" << uuidString(id());
        return;
    }
    if (RecordingFiles::remove(url->toLocalFile()))
        setLocalFilePath(std::nullopt);
}

QString NoteRecording::defaultFileName(const QDateTime& date) { return RecordingNames::defaultFileName(date); }

QString NoteRecording::defaultFileName(const QDateTime& date, const DateFormattingContext& context)
{
    return RecordingNames::defaultFileName(date, context);
}

QString NoteRecording::sanitizedFileName(const std::optional<QString>& name, const QString& fallbackExtension)
{
    return RecordingNames::sanitizedFileName(name, fallbackExtension);
}

} // namespace corvane
