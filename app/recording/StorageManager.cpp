/*
 * Resolves the folders that hold recordings and temporary audio, and measures and empties the ones
 * that can be cleaned. The static functions read the storage setting at each call and fall back
 * from the cloud folder to Documents when no cloud root is available. An instance publishes its
 * figures and busy flags through signals: refreshStorageInfo gathers the figures, and both
 * cleaning methods go through clean, which removes entries and then refreshes. Entries whose names
 * contain the id of a running session are left out of the temporary figures and spared by the
 * temporary clean-up. Listing, sizing and removal report failure through return values, so one bad
 * entry does not stop the rest.
 */
#include "app/recording/StorageManager.h"

#include "app/recording/RecordingFileRepair.h"
#include "app/recording/RecordingSessionMarker.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/StandardPaths.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <vector>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// With create set, missing parent folders are made too. The path is returned whether or not the
// folder exists, so callers cannot take it as proof that it does.
QString folderInside(const QString& parent, const QString& name, bool create)
{
    const QString path = parent + QLatin1Char('/') + name;
    // A folder that cannot be made shows up later, when a writer or a
    // listing of it fails.
    if (create && !QDir().mkpath(path))
        qCWarning(Log::storage()) << "StorageManager: cannot create" << path;
    return path;
}

// An unset provider and one that returns an empty string look the same to callers: both mean there
// is no folder to measure or clean.
QString dictationRecoveryDirectory()
{
    const auto& provider = StorageManager::dictationRecoveryDirectoryProvider;
    return provider ? provider() : QString();
}

} // namespace

// Uses the standard directory iterator, which leaves out "." and ".." but does return hidden
// entries. The error code turns a folder that cannot be opened into an empty result instead of an
// exception.
std::optional<std::vector<QFileInfo>> StorageManager::listEntries(const QString& folder)
{
    std::error_code error;
    fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        return std::nullopt;
    std::vector<QFileInfo> entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return std::nullopt;
        entries.emplace_back(QFile::decodeName(QByteArray::fromStdString(it->path().string())));
    }
    return entries;
}

namespace {

// The entry's own size: a folder or a link has none of its own to count.
std::optional<qint64> entrySize(const QFileInfo& entry)
{
    // A new QFileInfo is made because the listed one may hold cached values. exists() follows
    // links and is false for a dangling one, hence the separate link test: such a link counts as 0
    // bytes, while an entry that has vanished gives no value. The link test below is needed as
    // well, since size() would report the target's size.
    QFileInfo fresh(entry.filePath());
    if (!fresh.exists() && !fresh.isSymLink())
        return std::nullopt;
    if (fresh.isSymLink() || fresh.isDir())
        return 0;
    return fresh.size();
}

// Removes a file, a link (never what it points to) or a folder with its
// contents, following no link inside it.
bool removeEntry(const QString& path)
{
    // remove_all reports no error for a path that is already gone, so that counts as removed too.
    // A folder that fails part way may have lost some of its contents.
    std::error_code error;
    fs::remove_all(fs::path(QFile::encodeName(path).toStdString()), error);
    return !error;
}

// Matches the id anywhere in the name, so a file is recognised whatever prefix or suffix surrounds
// it. An empty list matches nothing.
bool belongsToRunningSession(const QString& name, const QStringList& sessionIds)
{
    for (const QString& id : sessionIds) {
        if (name.contains(id))
            return true;
    }
    return false;
}

// Reads the markers afresh at each call, so sessions that have started or ended since the last
// call are taken into account.
QStringList runningSessionIds()
{
    QStringList ids;
    for (const RecordingSessionMarker& marker : RecordingSessionMarker::loadAll())
        ids.append(marker.sessionId);
    return ids;
}

} // namespace

const QSet<QString>& StorageManager::audioExtensions()
{
    // Built once on first use and shared. The entries are lower case and have no dot, to match the
    // lowered suffix that directorySize looks up.
    static const QSet<QString> extensions { QStringLiteral("m4a"), QStringLiteral("caf"), QStringLiteral("wav"),
        QStringLiteral("mp3"), QStringLiteral("mp4") };
    return extensions;
}

// The folder is created at each call if needed, so it comes back after being deleted, even when
// the caller only wants to measure it.
QString StorageManager::tempRecordingsDirectory()
{
    QString base = StandardPaths::temporaryFolder();
    if (base.isEmpty()) {
        // The private folder could not be made; name it all the same so the
        // failure shows where the files are written.
        base = StandardPaths::applicationSupport() + QLatin1Char('/') + StandardPaths::bundleFolderName()
            + QStringLiteral("/tmp");
    }
    return folderInside(base, QStringLiteral("CorvaneRecordings"), true);
}

std::optional<QString> StorageManager::documentsDirectory()
{
    const QString documents = StandardPaths::documents();
    if (documents.isEmpty())
        return std::nullopt;
    return documents;
}

std::optional<QString> StorageManager::iCloudContainerDirectory()
{
    if (!cloudDriveRootProvider)
        return std::nullopt;
    const std::optional<QString> root = cloudDriveRootProvider();
    // An empty root must be refused, because appending the folder name to it would give a path at
    // the top of the file system.
    if (!root || root->isEmpty())
        return std::nullopt;
    return folderInside(*root, QStringLiteral("Corvane"), true);
}

std::optional<QString> StorageManager::iCloudRecordingsDirectory()
{
    const std::optional<QString> container = iCloudContainerDirectory();
    if (!container)
        return std::nullopt;
    return folderInside(*container, QStringLiteral("recordings"), true);
}

// The cloud choice is a preference, not a guarantee: when no cloud folder can be named, control
// falls through to Documents. The Documents variant is only named here, not created.
std::optional<QString> StorageManager::recordingsDirectory()
{
    if (isICloudStorageSelected()) {
        if (auto cloud = iCloudRecordingsDirectory())
            return cloud;
    }
    const std::optional<QString> documents = documentsDirectory();
    if (!documents)
        return std::nullopt;
    return folderInside(*documents, QStringLiteral("recordings"), false);
}

// This is the parent of the folder recordingsDirectory returns, for example /cloud/Corvane beside
// /cloud/Corvane/recordings. Both functions must keep the same test and the same fallback, or they
// would point to different locations.
std::optional<QString> StorageManager::storageBaseDirectory()
{
    if (isICloudStorageSelected()) {
        if (auto cloud = iCloudContainerDirectory())
            return cloud;
    }
    return documentsDirectory();
}

bool StorageManager::isICloudStorageSelected()
{
    // A setting that is absent or holds another value counts as local storage.
    return UserDefaults::standard().string(storageLocationKey) == toRaw(StorageLocation::iCloud);
}

RecordingFileAvailability StorageManager::fileAvailability(const QString& path)
{
    // No cloud drive reports download states here: only existence counts.
    return QFileInfo::exists(path) ? RecordingFileAvailability::available : RecordingFileAvailability::missing;
}

bool StorageManager::isRecordingFilePresent(const QString& path)
{
    // Compares with missing rather than available, so a file that is still downloading or not yet
    // downloaded would count as present.
    return fileAvailability(path) != RecordingFileAvailability::missing;
}

void StorageManager::startDownloading(const QString& path)
{
    Q_UNUSED(path);
    throw StorageError(QStringLiteral("cloud storage unavailable"));
}

void StorageManager::installRecordingHooks()
{
    // The hooks capture nothing and work out their answer when called, so a changed storage
    // location takes effect without installing them again.
    NoteRecording::storageBaseURLProvider = []() -> std::optional<QUrl> {
        if (auto base = storageBaseDirectory())
            return QUrl::fromLocalFile(*base);
        return std::nullopt;
    };
    // A URL that is not a local file counts as absent without touching the disk.
    NoteRecording::fileExistenceChecker
        = [](const QUrl& url) { return url.isLocalFile() && isRecordingFilePresent(url.toLocalFile()); };
    NoteRecording::fallbackFileURLResolver = [](const NoteRecording& recording) -> std::optional<QUrl> {
        if (auto found = RecordingFileRepair::locateFile(recording))
            return QUrl::fromLocalFile(*found);
        return std::nullopt;
    };
}

std::pair<qint64, int> StorageManager::directorySize(
    const QString& folder, const std::optional<QSet<QString>>& extensions)
{
    const auto entries = listEntries(folder);
    if (!entries)
        return { 0, 0 };
    qint64 bytes = 0;
    int count = 0;
    for (const QFileInfo& entry : *entries) {
        if (extensions && !extensions->contains(entry.suffix().toLower()))
            continue;
        // An entry that disappeared after the listing is left out of the count as well as the
        // size. Without an extension filter, files of 100 and 50 bytes and one sub-folder give 150
        // bytes and 3 entries.
        const std::optional<qint64> size = entrySize(entry);
        if (!size)
            continue;
        bytes += *size;
        ++count;
    }
    return { bytes, count };
}

StorageManager::StorageManager(QObject* parent)
    : QObject(parent)
{
}

// Signals only a real change, and stores the value first so that a connected slot reads the new
// state.
void StorageManager::setCalculating(bool value)
{
    if (m_isCalculating == value)
        return;
    m_isCalculating = value;
    Q_EMIT isCalculatingChanged();
}

void StorageManager::setCleaning(bool value)
{
    if (m_isCleaning == value)
        return;
    m_isCleaning = value;
    Q_EMIT isCleaningChanged();
}

QCoro::Task<> StorageManager::refreshStorageInfo()
{
    setCalculating(true);
    // Figures are gathered in a local copy and published in one step, so observers never see a
    // half-filled result. A folder that cannot be resolved or listed leaves its figures at zero.
    StorageInfo info;
    if (const std::optional<QString> recordings = recordingsDirectory())
        std::tie(info.recordingsSize, info.recordingsCount) = directorySize(*recordings, audioExtensions());

    // Applies the same exclusion as the temporary clean-up, so the figures describe what cleaning
    // would try to remove.
    const QStringList sessionIds = runningSessionIds();
    if (const auto entries = listEntries(tempRecordingsDirectory())) {
        for (const QFileInfo& entry : *entries) {
            if (belongsToRunningSession(entry.fileName(), sessionIds))
                continue;
            if (const std::optional<qint64> size = entrySize(entry)) {
                info.tempFilesSize += *size;
                ++info.tempFilesCount;
            }
        }
    }
    if (const QString recovery = dictationRecoveryDirectory(); !recovery.isEmpty())
        std::tie(info.dictationRecoverySize, info.dictationRecoveryCount) = directorySize(recovery);

    if (!(info == m_info)) {
        m_info = info;
        Q_EMIT infoChanged();
    }
    // Cleared after the figures are stored, so whoever waits for the flag finds them up to date.
    setCalculating(false);
    co_return;
}

QCoro::Task<> StorageManager::cleanTempFiles()
{
    // The format must take an int and then a long long, in that order, to match the arguments
    // clean passes to it.
    co_await clean(tempRecordingsDirectory(), true, "StorageManager: cleaned %d temp files, freed %lld bytes",
        QStringLiteral("User cleaned temp files"));
}

QCoro::Task<> StorageManager::cleanDictationRecovery()
{
    const QString recovery = dictationRecoveryDirectory();
    if (recovery.isEmpty())
        co_return;
    co_await clean(recovery, false, "StorageManager: cleaned %d recovery files, freed %lld bytes",
        QStringLiteral("User cleaned dictation recovery"));
}

QCoro::Task<> StorageManager::clean(
    const QString& folder, bool spareRunningSessions, const char* logFormat, const QString& remoteMessage)
{
    // Every way out of this method has to clear the flag again, including any early return added
    // later.
    setCleaning(true);
    // When running sessions are not to be spared the list stays empty, so the name test below
    // matches nothing and each entry is up for removal.
    const QStringList sessionIds = spareRunningSessions ? runningSessionIds() : QStringList();
    const auto entries = listEntries(folder);
    if (!entries) {
        setCleaning(false);
        co_return;
    }
    int removed = 0;
    qint64 freed = 0;
    for (const QFileInfo& entry : *entries) {
        if (belongsToRunningSession(entry.fileName(), sessionIds))
            continue;
        // The size has to be read before the entry is removed. One that cannot be measured adds 0,
        // and so does a folder, which still counts as one removed entry.
        const qint64 size = entrySize(entry).value_or(0);
        // A removal that fails leaves the entry for the next refresh to show.
        if (!removeEntry(entry.filePath()))
            continue;
        ++removed;
        freed += size;
    }
    if (removed > 0) {
        qCInfo(Log::storage(), logFormat, removed, static_cast<long long>(freed));
        RemoteLogger::shared().log(remoteMessage, RemoteLogger::Level::info, RemoteLogger::Category::storage,
            { { QStringLiteral("deleted_count"), QString::number(removed) },
                { QStringLiteral("freed_bytes"), QString::number(freed) } });
    }
    // Refreshes even when nothing was removed, so that entries that resisted removal still show in
    // the figures. The cleaning flag drops only after the new figures are in place.
    co_await refreshStorageInfo();
    setCleaning(false);
}

} // namespace corvane
