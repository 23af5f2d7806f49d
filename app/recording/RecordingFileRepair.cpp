/*
 * Searches for a recording's audio by trying each likely relative path under each storage base,
 * and relinks recordings whose stored path is null. A repair pass fetches those recordings,
 * locates each file, copies it into the iCloud folder when that storage is selected, and stores
 * the path relative to a base. The new paths go into one save at the end, and the counts collected
 * on the way feed the log.
 */
#include "app/recording/RecordingFileRepair.h"

#include "app/recording/StorageManager.h"
#include "core/model/NoteRecording.h"
#include "core/model/RecordingFiles.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"
#include "platform/persistence/Persistence.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

namespace {

// Keeps the first position of a duplicate, so earlier entries retain their priority in the search.
void appendOnce(QStringList& list, const QString& value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

QStringList candidateFileNames(const NoteRecording& recording)
{
    static const QStringList kExtensions { QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("mp4"),
        QStringLiteral("wav"), QStringLiteral("caf"), QStringLiteral("aac"), QStringLiteral("ogg") };
    // Only the last path component is kept, so folders in a stored name play no part.
    const QString originalName = QFileInfo(recording.originalFilename().value_or(QString())).fileName();
    QStringList extensions;
    appendOnce(extensions, QFileInfo(originalName).suffix().toLower());
    for (const QString& extension : kExtensions)
        appendOnce(extensions, extension);

    const QString id = uuidString(recording.id());
    QStringList names;
    for (const QString& extension : extensions)
        appendOnce(names, id + QLatin1Char('.') + extension);
    appendOnce(names, originalName);
    return names;
}

} // namespace

QStringList RecordingFileRepair::candidateBases()
{
    QStringList bases;
    QStringList standardized;
    const auto cloudRecordings = StorageManager::iCloudRecordingsDirectory();
    // The base is the parent of the cloud recordings folder, because the generated candidate paths
    // already start with `recordings/`.
    const std::optional<QString> cloud
        = cloudRecordings ? std::optional(QFileInfo(*cloudRecordings).path()) : std::nullopt;
    for (const std::optional<QString>& base :
        { StorageManager::storageBaseDirectory(), StorageManager::documentsDirectory(), cloud }) {
        if (!base)
            continue;
        // Bases are compared in cleaned form but returned as given, so one folder spelled two ways
        // is searched once.
        const QString clean = QDir::cleanPath(*base);
        if (standardized.contains(clean))
            continue;
        standardized.append(clean);
        bases.append(*base);
    }
    return bases;
}

QStringList RecordingFileRepair::candidateRelativePaths(const NoteRecording& recording)
{
    QStringList paths;
    if (const auto stored = recording.localFilePath(); stored && !stored->trimmed().isEmpty())
        paths.append(*stored);
    for (const QString& name : candidateFileNames(recording)) {
        appendOnce(paths, QStringLiteral("recordings/") + name);
        // The second spelling matters on case-sensitive file systems.
        appendOnce(paths, QStringLiteral("Recordings/") + name);
    }
    return paths;
}

std::optional<QString> RecordingFileRepair::locateFile(const NoteRecording& recording)
{
    const QStringList relativePaths = candidateRelativePaths(recording);
    for (const QString& base : candidateBases()) {
        for (const QString& relative : relativePaths) {
            const std::optional<QString> path = RecordingFiles::pathInside(base, relative);
            if (!path)
                continue;
            // A file that does not exist locally still counts when storage reports it as other
            // than missing.
            if (QFileInfo::exists(*path)
                || StorageManager::fileAvailability(*path) != RecordingFileAvailability::missing)
                return path;
        }
    }
    return std::nullopt;
}

// Returns the cloud path to link, or nothing when the file should keep its present path: iCloud
// not selected, no cloud folder, file already inside it, or a failed copy. A failed copy is
// counted but does not stop the relinking.
std::optional<QString> RecordingFileRepair::copyToICloudIfNeeded(const QString& path, Counts& counts)
{
    if (!StorageManager::isICloudStorageSelected())
        return std::nullopt;
    const std::optional<QString> cloudRecordings = StorageManager::iCloudRecordingsDirectory();
    if (!cloudRecordings)
        return std::nullopt;
    if (RecordingFiles::relativePathInside(*cloudRecordings, path))
        return std::nullopt;
    const QString target = *cloudRecordings + QLatin1Char('/') + QFileInfo(path).fileName();
    // A file of that name already in the cloud folder is used as it is and not counted as copied.
    if (QFileInfo::exists(target))
        return target;
    if (RecordingFiles::place(path, target, RecordingFiles::Placement::copy)) {
        ++counts.copiedToICloud;
        return target;
    }
    ++counts.copyFailures;
    qCCritical(Log::storage(), "RecordingFileRepair: failed to copy %s to iCloud: %s",
        qUtf8Printable(QFileInfo(path).fileName()), "the copy could not be placed");
    return std::nullopt;
}

std::optional<QString> RecordingFileRepair::relativePath(const QString& path)
{
    for (const QString& base : candidateBases()) {
        if (auto relative = RecordingFiles::relativePathInside(base, path))
            return relative;
    }
    return std::nullopt;
}

RecordingFileRepair::Counts RecordingFileRepair::repairPaths(ModelContext& context)
{
    Counts counts;
    std::vector<std::shared_ptr<NoteRecording>> recordings;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("localFilePath")).isNull();
        recordings = context.fetch(descriptor);
    } catch (const std::exception&) {
        return counts;
    }

    for (const auto& recording : recordings) {
        const std::optional<QString> found = locateFile(*recording);
        if (!found) {
            ++counts.unresolved;
            continue;
        }
        // The path is made relative only after the copy, so the link points at the cloud file if
        // there is one.
        const QString inUse = copyToICloudIfNeeded(*found, counts).value_or(*found);
        if (const std::optional<QString> relative = relativePath(inUse)) {
            recording->setLocalFilePath(*relative);
            ++counts.relinked;
        } else {
            ++counts.unresolved;
        }
    }
    // Copies alone change nothing in the store, so there is nothing to save.
    if (counts.relinked == 0)
        return counts;

    try {
        context.save();
    } catch (const std::exception& error) {
        const QString description = QString::fromUtf8(error.what());
        qCCritical(
            Log::storage(), "RecordingFileRepair: failed to save repaired paths: %s", qUtf8Printable(description));
        RemoteLogger::shared().error(QStringLiteral("Recording file path repair save failed"),
            RemoteLogger::Category::storage,
            { { QStringLiteral("error"), description },
                { QStringLiteral("relinked"), QString::number(counts.relinked) } });
        return counts;
    }
    qCInfo(Log::storage(), "RecordingFileRepair: relinked %d, copiedToICloud %d, unresolved %d", counts.relinked,
        counts.copiedToICloud, counts.unresolved);
    RemoteLogger::shared().log(QStringLiteral("Recording file paths repaired"), RemoteLogger::Level::info,
        RemoteLogger::Category::storage,
        { { QStringLiteral("relinked"), QString::number(counts.relinked) },
            { QStringLiteral("copied_to_icloud"), QString::number(counts.copiedToICloud) },
            { QStringLiteral("copy_failures"), QString::number(counts.copyFailures) },
            { QStringLiteral("unresolved"), QString::number(counts.unresolved) } });
    return counts;
}

} // namespace corvane
