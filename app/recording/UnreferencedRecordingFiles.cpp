/*
 * Sweeps the recordings folder and deletes audio files that pass every test for being orphaned. It
 * first lists the folder, then gathers what protects a file: paths and ids from the rows, names
 * from rows without a path, and session ids. Each listed file is then held against these in turn,
 * and a single match keeps it. A failed read of the rows ends the sweep before any deletion, since
 * without them every file would look orphaned.
 */
#include "app/recording/UnreferencedRecordingFiles.h"

#include "app/recording/RecordingSessionMarker.h"
#include "app/recording/StorageManager.h"
#include "core/model/NoteRecording.h"
#include "core/model/RecordingFiles.h"
#include "core/telemetry/Log.h"
#include "core/util/UuidString.h"
#include "platform/persistence/Persistence.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvane {

namespace {

QString canonicalRecordingPath(const QString& path)
{
    // The canonical path is empty when the file does not exist, so a cleaned path stands in. Rows
    // and folder entries both pass through here, which lets them match even if the base is reached
    // through a symbolic link.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

bool isRecordingAudioName(const QString& name)
{
    // Built once, on the first call. It is wider than the set of StorageManager, so "aac" and
    // "ogg" files can be swept as well.
    static const QSet<QString> extensions = [] {
        QSet<QString> all = StorageManager::audioExtensions();
        all << QStringLiteral("aac") << QStringLiteral("ogg");
        return all;
    }();
    return extensions.contains(QFileInfo(name).suffix().toLower());
}

} // namespace

int UnreferencedRecordingFiles::remove(ModelContext& context, const Options& options)
{
    const std::optional<QUrl> baseUrl = NoteRecording::storageBaseURL();
    if (!baseUrl)
        return 0;
    const QString base = baseUrl->toLocalFile();
    // Listed before the rows are fetched, so a file placed after this point is not a candidate.
    const std::optional<std::vector<QFileInfo>> entries
        = StorageManager::listEntries(base + QStringLiteral("/recordings"));
    if (!entries || entries->empty())
        return 0;

    std::vector<std::shared_ptr<NoteRecording>> recordings;
    try {
        // Every row, a soft-deleted note's included: it may still be restored.
        recordings = context.fetch(FetchDescriptor<NoteRecording>());
    } catch (const std::exception& error) {
        qCWarning(Log::storage(), "RecordingFileSweep: cannot read the recordings, nothing removed: %s", error.what());
        return 0;
    }
    QSet<QString> named;
    QSet<QString> ids;
    QSet<QString> unlinkedNames;
    for (const auto& recording : recordings) {
        // In lower case, like the file stem compared with it below.
        ids.insert(uuidString(recording->id()).toLower());
        // Only a row without a stored path protects a file by its bare name; a row with one
        // protects that exact path.
        if (const std::optional<QString> stored = recording->localFilePath()) {
            if (const auto path = RecordingFiles::pathInside(base, *stored))
                named.insert(canonicalRecordingPath(*path));
        } else if (const std::optional<QString> original = recording->originalFilename()) {
            unlinkedNames.insert(QFileInfo(*original).fileName());
        }
        // The untrimmed original is protected separately, as its path differs from the one the row
        // plays or may be the last full copy.
        if (const std::optional<QString> snapshot = recording->originalSnapshotPath()) {
            if (const auto path = RecordingFiles::pathInside(base, *snapshot))
                named.insert(canonicalRecordingPath(*path));
        }
    }
    QSet<QString> sessions = options.protectedSessionIds;
    for (const RecordingSessionMarker& marker : RecordingSessionMarker::loadAll())
        sessions.insert(marker.sessionId);

    const QDateTime now = (options.clock ? *options.clock : Clock::system()).now();
    int removed = 0;
    for (const QFileInfo& entry : *entries) {
        // A new QFileInfo, because the listed one may hold cached attributes and the age test
        // needs current ones.
        const QFileInfo file(entry.filePath());
        const QString name = file.fileName();
        // Links are ruled out explicitly, as isFile follows a link and would answer for its
        // target.
        if (file.isSymLink() || !file.isFile() || !isRecordingAudioName(name))
            continue;
        // An interrupted trim is the trim roll-back's to settle.
        if (name.endsWith(QStringLiteral(".trimming.m4a")))
            continue;
        if (named.contains(canonicalRecordingPath(file.filePath())) || unlinkedNames.contains(name))
            continue;
        // The part before the first dot, so "AB12.old.m4a" gives "ab12" and stays if a row has
        // that id, whatever path the row stores.
        const QString stem = name.section(QLatin1Char('.'), 0, 0).toLower();
        if (ids.contains(stem))
            continue;
        // An empty id is skipped because every name contains the empty string, and one such id
        // would protect the whole folder.
        if (std::any_of(sessions.cbegin(), sessions.cend(),
                [&](const QString& id) { return !id.isEmpty() && name.contains(id); }))
            continue;
        // A file changed 540 seconds ago stays. A modification time in the future gives a negative
        // age and keeps the file too.
        if (file.lastModified().secsTo(now) < minimumAgeSeconds)
            continue;
        if (RecordingFiles::remove(file.filePath()))
            ++removed;
    }
    if (removed > 0)
        qCInfo(Log::storage(), "RecordingFileSweep: removed %d unreferenced recording file(s)", removed);
    return removed;
}

} // namespace corvane
