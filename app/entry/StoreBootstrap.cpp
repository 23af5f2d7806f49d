/*
 * Opens the notes store at launch, and replaces it with a fresh one when it cannot be used. run()
 * relocates the store, consults the mirror, checks for an emptied file, backs up, repairs the
 * schema, opens the container, verifies tables and updates the mirror; the order matters, because
 * the file is moved and copied only while no container from here is open on it. A damaged store is
 * renamed by quarantineStore, and recover then reads its notes back. m_lastQuarantine carries the
 * path from the one to the other, while m_storePath and m_mirror are set early in run() for the
 * helpers. When no usable store can be had, stop throws StoreBootstrapFatalError.
 */
#include "app/entry/StoreBootstrap.h"

#include "app/diagnostics/AppLogs.h"
#include "app/entry/StoreMirror.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRevision.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/store/FetchCountIfAvailable.h"
#include "core/store/SQLiteStoreFile.h"
#include "core/store/StoreFileSqlite.h"
#include "core/store/StoreRelocation.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/sync/SyncClient.h"
#include "core/util/Localized.h"
#include "core/util/TextValues.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/StandardPaths.h"
#include "platform/persistence/StoreOpenCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Finds the most specific text for the log: the two known error types carry their own description,
// and any other exception falls back to what(). The pointer form of dynamic_cast gives null on a
// mismatch, so the tests can simply follow one another.
QString describe(const std::exception& error)
{
    if (const auto* persistence = dynamic_cast<const PersistenceError*>(&error))
        return persistence->reason();
    if (const auto* repair = dynamic_cast<const RepairError*>(&error))
        return repair->errorDescription();
    return QString::fromUtf8(error.what());
}

// Keeps a failed count apart from a real zero: nullopt reads "unavailable", while a count of 0
// reads "0".
QString countText(const std::optional<qint64>& count)
{
    return count ? QString::number(*count) : QStringLiteral("unavailable");
}

} // namespace

// The reason constants end up in the "reason" field of the quarantine log record, where they tell
// which step gave the store up.
const QString StoreBootstrap::schemaRepairReason = QStringLiteral("schema_repair");
const QString StoreBootstrap::containerOpenReason = QStringLiteral("container_open");
const QString StoreBootstrap::tableVerificationReason = QStringLiteral("table_verification");
const QString StoreBootstrap::emptyStoreReason = QStringLiteral("empty_store");
const QString StoreBootstrap::backupFolderName = QStringLiteral("StoreBackup");
// Read for the census at open, where a missing value counts as false.
const QString StoreBootstrap::cleanShutdownKey = QStringLiteral("clean_shutdown");

StoreBootstrapFatalError::StoreBootstrapFatalError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// Fills in defaults once, so later steps can use the clock, the log and the container factory
// without testing them. m_defaults and m_clock are initialised from m_options, as the parameter
// has been moved from by then, so m_options must be declared before them. The mirror and
// registerTerminationHandler options may stay empty and are tested where they are used.
StoreBootstrap::StoreBootstrap(Options options)
    : m_options(std::move(options))
    , m_defaults(m_options.defaults ? *m_options.defaults : UserDefaults::standard())
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
{
    if (!m_options.log.log)
        m_options.log = RemoteLogSink::shared();
    if (!m_options.makeContainer) {
        m_options.makeContainer = [](const ModelConfiguration& configuration) {
            return std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), configuration);
        };
    }
}

QString StoreBootstrap::resolveApplicationSupportDirectory()
{
    const QString folder = StandardPaths::applicationSupport();
    if (!folder.isEmpty())
        return folder;
    // The XDG default for user data, used when no folder is reported.
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Leaves by throwing on both paths, which is why callers such as quarantineAndCreateFresh have no
// return after it.
void StoreBootstrap::stop(const QString& message)
{
    // Flushed before the throw, so the records that explain the failure are sent on while the
    // process is still running.
    m_options.log.flush(1.0);
    // A folder that cannot be written is the usual cause, and the one thing
    // the user can mend: say so first.
    const QString folder = QFileInfo(m_storePath).absolutePath();
    // errno is looked at only after access has failed, and only for read-only and permission
    // errors. A missing folder (ENOENT), for example, gets the plain message, since calling it
    // read-only would mislead the user.
    if (!m_storePath.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) != 0
        && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        throw StoreBootstrapFatalError(
            localizedFormat("The folder %@ is read-only, so the notes store in it cannot be repaired or replaced.",
                { QDir::toNativeSeparators(folder) })
            + QLatin1Char(' ') + message);
    }
    throw StoreBootstrapFatalError(message);
}

std::unique_ptr<ModelContainer> StoreBootstrap::createContainer(const QString& store)
{
    // Must be asked before the factory runs, because opening may create the file. Absent before
    // and present after means the store was made just now; a store that was already there is left
    // without an index build here.
    const bool existed = QFileInfo::exists(store);
    std::unique_ptr<ModelContainer> container = m_options.makeContainer(ModelConfiguration::file(store));
    // A new store gets its whole schema at once, the text index included:
    // built later, it would be built over every note the first sync pulled.
    if (!existed && QFileInfo::exists(store))
        StoreSchemaRepair::ensureTextIndex(store);
    return container;
}

// Must follow a quarantineStore that returned true, since it reads the path left in
// m_lastQuarantine. Setting startedFreshAfterQuarantine also matters later: run() then keeps an
// existing mirror from being overwritten by the fresh store.
void StoreBootstrap::recover(const QString& store, Result& result)
{
    result.startedFreshAfterQuarantine = true;
    result.quarantinedTo = m_lastQuarantine;
    StoreRecovery::Result recovered
        = StoreRecovery::recover(CorvaneModelSchema::schema(), m_lastQuarantine, m_mirror, store);
    // Two quarantines in one launch: the first's notes are in the file the
    // second moved aside, and were read again from it.
    if (result.recovery && recovered.notes < result.recovery->notes)
        recovered = *result.recovery;
    result.recovery = recovered;
    SyncClient::setRecoveredNoteIds(m_defaults, recovered.syncedNoteIds);
}

// The shared way out when opening or table verification fails. The caller must not hold a
// container on the store, because the file is renamed here. Recovery comes before the new
// container, so that nothing has the store open while recovery runs. If the move or the creation
// fails, stop ends the launch with the caller's text.
std::unique_ptr<ModelContainer> StoreBootstrap::quarantineAndCreateFresh(
    const QString& store, const QString& reason, const QString& fatal, Result& result)
{
    if (!quarantineStore(store, reason))
        stop(fatal);
    recover(store, result);
    try {
        return createContainer(store);
    } catch (const std::exception& error) {
        qCCritical(AppLogs::app).noquote() << "Creating a fresh store failed:" << QString::fromUtf8(error.what());
        stop(fatal);
    }
}

StoreBootstrap::Result StoreBootstrap::run()
{
    const QString support
        = m_options.applicationSupport.isEmpty() ? resolveApplicationSupportDirectory() : m_options.applicationSupport;
    const PersistentStoreLocation location = PersistentStoreLocation::resolve(m_options.bundleIdentifier, support);

    Result result;
    result.mirror = location.mirror;
    m_mirror = location.mirror;
    // The path opened from here on can differ from location.store, so the later steps use
    // result.store.
    result.store = relocateStoreIfNeeded(location);
    const QString& store = result.store;
    // Set before the first step that can call stop, which tests whether this file's folder is
    // writable.
    m_storePath = store;
    prepareStoreLocation(store, result.mirror);

    // An emptied store would open as a new, empty library, and its mirror,
    // which still holds the notes, would then be copied over with it. It is
    // damage like any other, checked before SQLite opens the file (which
    // drops the log of an empty main file). A library emptied by deletes
    // still has its tables and is mirrored as usual.
    bool keepMirror = false;
    // Both halves are needed: an empty store whose mirror has no notes either is just a new
    // library and opens as it is. If the store cannot be moved aside, the launch goes on with it,
    // and keepMirror protects the notes that are left in the mirror.
    if (holdsNothing(store) && holdsNotes(result.mirror)) {
        qCCritical(AppLogs::app).noquote() << "The store holds no tables while its mirror holds notes";
        if (quarantineStore(store, emptyStoreReason))
            recover(store, result);
        else
            keepMirror = true;
    }

    // Has to precede the repair, which writes to the store. Nullopt covers three cases: there is
    // no store file, nothing needs migrating, or no file could be copied. The log then gives the
    // path as "none".
    const std::optional<QString> backup = backupStoreBeforeMigration(store);
    const QString backupPath = backup ? QFileInfo(*backup).fileName() : QStringLiteral("none");

    try {
        // The text index is built after the first window, on a worker
        // (StoreTextIndexer::ensureIndex): a store without one, or a large
        // one to rebuild, kept the window from painting for seconds.
        StoreSchemaRepair::repair(store, StoreSchemaRepair::TextIndex::skip);
    } catch (const std::exception& error) {
        const QString description = describe(error);
        qCCritical(AppLogs::app).noquote() << "Store schema repair failed; the store is preserved:" << description;
        m_options.log.write(QStringLiteral("Persistence schema repair failed"), RemoteLogger::Level::error,
            RemoteLogger::Category::storage,
            {
                { QStringLiteral("error"), description },
                { QStringLiteral("store_exists"), boolText(QFileInfo::exists(store)) },
                { QStringLiteral("backup_exists"), boolText(backup.has_value()) },
                { QStringLiteral("backup_path"), backupPath },
            });
        // This quarantine hands over the backup, so that side files lost during the repair can be
        // added to the file set aside. Once the move succeeds, the launch carries on and the
        // container below opens on the same path.
        if (!quarantineStore(store, schemaRepairReason, backup)) {
            stop(QStringLiteral("Repairing the notes store failed, and moving it aside failed as well. It is still at ")
                + store + QLatin1Char('.'));
        }
        recover(store, result);
    }

    // Registered once the store and mirror paths are final, and before the container opens, so the
    // handler is in place whichever way the opening goes.
    if (m_options.registerTerminationHandler)
        m_options.registerTerminationHandler(store, result.mirror);

    std::unique_ptr<ModelContainer> container;
    try {
        container = createContainer(store);
        qCInfo(AppLogs::app).noquote() << "Store container initialised";
        // The backup is removed only after the container has opened. When opening throws, this is
        // skipped and the copy stays on disk.
        if (backup) {
            if (!QDir(*backup).removeRecursively())
                qCWarning(AppLogs::app).noquote() << "Could not remove the pre-migration backup" << *backup;
        }
    } catch (const std::exception& error) {
        qCCritical(AppLogs::app).noquote() << "Creating the store container failed:" << QString::fromUtf8(error.what());
        m_options.log.write(QStringLiteral("Persistence migration failed"), RemoteLogger::Level::error,
            RemoteLogger::Category::storage,
            {
                { QStringLiteral("error"), QString::fromUtf8(error.what()) },
                { QStringLiteral("store_exists"), boolText(QFileInfo::exists(store)) },
                { QStringLiteral("backup_exists"), boolText(backup.has_value()) },
                { QStringLiteral("backup_path"), backupPath },
            });
        const QString fatal = QStringLiteral("Opening the notes store failed, and creating a fresh one failed as well. "
                                             "The original is at ")
            + store + QLatin1Char('.');
        // The failed attempt left container null, so no connection of ours stands in the way of
        // the rename.
        container = quarantineAndCreateFresh(store, containerOpenReason, fatal, result);
        qCInfo(AppLogs::app).noquote() << "Store container initialised on a fresh store after quarantine";
    }

    bool verified = true;
    // Opening can succeed although tables are missing, so a folder and a revision are fetched just
    // to see whether the queries throw. The rows are not used: an empty table passes, and the
    // limit of one keeps the check cheap on a large library.
    try {
        FetchDescriptor<NoteFolder> folders;
        folders.fetchLimit = 1;
        container->mainContext().fetch(folders);
        FetchDescriptor<NoteRevision> revisions;
        revisions.fetchLimit = 1;
        container->mainContext().fetch(revisions);
    } catch (const std::exception& error) {
        verified = false;
        const QString description = describe(error);
        qCCritical(AppLogs::app).noquote() << QStringLiteral("Schema verification failed: %1").arg(description);
        m_options.log.write(QStringLiteral("Persistence table verification failed"), RemoteLogger::Level::error,
            RemoteLogger::Category::storage,
            {
                { QStringLiteral("error"), description },
                { QStringLiteral("backup_exists"), boolText(backup.has_value()) },
                { QStringLiteral("backup_path"), backupPath },
            });
        const QString fatal
            = QStringLiteral("The notes store is missing tables, and creating a fresh one failed as well. "
                             "The original is at ")
            + store + QLatin1Char('.');
        // The broken store's connections must be gone before its file moves.
        container.reset();
        container = quarantineAndCreateFresh(store, tableVerificationReason, fatal, result);
        qCInfo(AppLogs::app).noquote() << "Store rebuilt after a failed table verification";
    }

    result.container = std::move(container);
    // Two cases keep the mirror: an emptied store that could not be moved aside, and a fresh start
    // while a mirror exists. A newest date of distantPast is taken to mean there is no mirror to
    // keep.
    if (keepMirror
        || (result.startedFreshAfterQuarantine
            && SQLiteStoreFile::newestModificationDate(result.mirror) != SQLiteStoreFile::distantPast())) {
        result.preserveMirror = true;
        qCWarning(AppLogs::app).noquote() << "Keeping the existing mirror: the open store was started fresh";
    }
    // Only a store whose tables answered is worth a mirror; a rebuilt one
    // waits for the quit.
    if (verified && !result.preserveMirror) {
        if (m_options.mirror)
            m_options.mirror(store, result.mirror);
        else
            StoreMirror::mirrorStore(store, result.mirror);
    }

    // Comes last, so the counts describe the store actually in use, fresh or not. The container
    // has been moved into result, and the local pointer is null by now.
    logStoreCensusAtOpen(*result.container, store);
    return result;
}

// Builds the title and text shown after a recovery, or nullopt when none took place. Recovering
// nothing still gives a notice: 0 notes selects the sentence about the next sync, 1 the singular
// form, and 5 the plural one.
std::optional<std::pair<QString, QString>> StoreBootstrap::recoveryNotice(const Result& result)
{
    if (!result.recovery)
        return std::nullopt;
    const int notes = result.recovery->notes;
    const QString recovered = notes == 0
        ? localized("No notes could be recovered from it; notes kept on the server come back with the next sync.")
        : localizedFormat(notes == 1 ? "%lld note was recovered and is back in the library."
                                     : "%lld notes were recovered and are back in the library.",
            { QString::number(notes) });
    return std::make_pair(localized("Library Damaged"),
        localized("The notes library could not be opened and was set aside.") + QLatin1Char(' ') + recovered
            + QLatin1Char(' ')
            + localizedFormat("The damaged file is kept at %@.", { QDir::toNativeSeparators(result.quarantinedTo) }));
}

QString StoreBootstrap::relocateStoreIfNeeded(const PersistentStoreLocation& location)
{
    // Without legacy stores there is nothing to move, and the usual path is returned with no log
    // record.
    if (location.legacyStores.isEmpty())
        return location.store;
    const StoreRelocation::Result relocation = StoreRelocation::relocate(location.store, location.legacyStores);
    if (relocation.outcome == StoreRelocation::Outcome::notNeeded)
        return location.store;

    // Sync watermarks describe the store that was replaced. Left in place, they would let the next
    // sync pass over notes the new file does not hold.
    const bool reset = relocation.replacedStore();
    if (reset)
        SyncClient::resetAllSyncWatermarks(m_defaults);
    RemoteLogger::Metadata metadata = relocation.logMetadata();
    metadata.insert(QStringLiteral("watermarks_reset"), boolText(reset));
    // Failure and success share one record name; the level and the metadata tell them apart.
    // Neither ends the launch.
    if (relocation.outcome == StoreRelocation::Outcome::copyFailed) {
        qCCritical(AppLogs::app).noquote()
            << QStringLiteral("Store relocation failed, keeping the old store for this launch: %1")
                   .arg(relocation.failure.value_or(QStringLiteral("unknown")));
        m_options.log.write(QStringLiteral("Persistence store relocated"), RemoteLogger::Level::error,
            RemoteLogger::Category::storage, metadata);
    } else {
        qCCritical(AppLogs::app).noquote() << QStringLiteral("Store relocation: %1").arg(toRaw(relocation.outcome));
        m_options.log.write(QStringLiteral("Persistence store relocated"), RemoteLogger::Level::warning,
            RemoteLogger::Category::storage, metadata);
    }
    // After a failed copy this is the old store, so the caller must open the returned path and not
    // assume location.store.
    return relocation.storeURLToOpen(location.store);
}

QString StoreBootstrap::prepareStoreLocation(const QString& store, const QString& mirror)
{
    // The folder comes first, because a store brought back from the mirror needs somewhere to go.
    // Both steps run before run() inspects the store, so its checks see whichever file is left
    // here.
    StoreMirror::ensureParentDirectory(store);
    StoreMirror::restoreStoreByRecency(store, mirror, m_options.log);
    qCInfo(AppLogs::app).noquote() << "Store at" << store;
    return store;
}

std::optional<QString> StoreBootstrap::backupStoreBeforeMigration(const QString& store)
{
    if (!QFileInfo::exists(store))
        return std::nullopt;
    // Here a backup is a byte copy of the whole store, not a copy-on-write
    // clone: a large library would pay for it on every launch. It guards
    // what repair and migration write, so an open that writes nothing
    // needs none.
    if (!StoreSchemaRepair::isNeeded(store, StoreSchemaRepair::TextIndex::skip)
        && !openingChangesStore(CorvaneModelSchema::schema(), store)) {
        qCInfo(AppLogs::app).noquote() << "Store needs no migration: no backup taken";
        return std::nullopt;
    }
    const QFileInfo info(store);
    const QString folder = info.dir().filePath(backupFolderName);
    QDir().mkpath(folder);
    const QDir backupDir(folder);
    // QFile::copy does not overwrite, so an earlier backup has to go first. Its side files go with
    // it: an old log beside a new main file would belong to a different database.
    if (QFileInfo::exists(backupDir.filePath(info.fileName()))) {
        for (const QString& suffix : SQLiteStoreFile::companionSuffixes())
            QFile::remove(backupDir.filePath(info.fileName() + suffix));
    }

    // Byte copies on purpose: nothing has the store open yet, and a damaged
    // file is kept exactly as it was.
    bool copied = false;
    // One copied file is enough for the folder to be returned. A file that fails is logged and the
    // loop goes on to the next, while side files that do not exist are passed over silently.
    for (const QString& suffix : SQLiteStoreFile::companionSuffixes()) {
        const QString source = SQLiteStoreFile::path(store, suffix);
        if (!QFileInfo::exists(source))
            continue;
        const QString name = info.fileName() + suffix;
        QFile file(source);
        if (file.copy(backupDir.filePath(name)))
            copied = true;
        else
            qCCritical(AppLogs::app).noquote()
                << QStringLiteral("Failed to backup %1: %2").arg(name, file.errorString());
    }
    if (!copied)
        return std::nullopt;
    qCInfo(AppLogs::app).noquote() << "Store backed up before migration to" << folder;
    return folder;
}

// Answers true only when the file is known to have no tables. A missing file gives false, and so
// does one that cannot be opened.
bool StoreBootstrap::holdsNothing(const QString& store)
{
    const QFileInfo info(store);
    if (!info.isFile())
        return false;
    // Decided by size alone, before any connection is made, because opening an empty main file
    // would cost its log.
    if (info.size() == 0)
        return true;
    StoreFileConnection db(store, StoreFileConnection::Mode::readOnly);
    if (!db.isOpen())
        return false;
    // A table list that could not be read is not an empty one. Such a store counts as holding
    // something and is left to the repair and the opening to judge.
    const std::optional<QSet<QString>> tables = db.upperCaseTableNames();
    return tables && tables->isEmpty();
}

// Any doubt gives false: no file, no connection, or no ZNOTE table, in which case the statement
// does not prepare. A true answer therefore means that a note row was really read.
bool StoreBootstrap::holdsNotes(const QString& store)
{
    if (!QFileInfo(store).isFile())
        return false;
    // In SQLite an immutable database is read without locks and without creating side files, so
    // looking at the mirror does not alter it.
    StoreFileConnection db(store, StoreFileConnection::Mode::immutable);
    if (!db.isOpen())
        return false;
    StoreFileStatement query(db.handle(), "SELECT 1 FROM ZNOTE LIMIT 1");
    return query.isPrepared() && query.stepRow();
}

QString StoreBootstrap::quarantinePath(const QString& store, const QDateTime& now)
{
    // Colons are swapped for hyphens to keep the name plain: 14:07:09 becomes 14-07-09. The time
    // is in UTC, so a change of time zone does not disturb the order of the names.
    QString stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString base = store + QStringLiteral(".unopenable-") + stamp;
    const auto taken = [](const QString& path) {
        // A name is free only if none of its companion paths is in use, or a side file moved later
        // could hit an older one. Links are tested separately because exists() is false for a link
        // whose target is gone.
        for (const QString& suffix : SQLiteStoreFile::companionSuffixes()) {
            const QFileInfo info(SQLiteStoreFile::path(path, suffix));
            if (info.exists() || info.isSymLink())
                return true;
        }
        return false;
    };
    QString path = base;
    // Only a clash adds a number: a second quarantine within the same second ends in -2, the next
    // in -3.
    for (int n = 2; taken(path); ++n)
        path = base + QLatin1Char('-') + QString::number(n);
    return path;
}

// Moves the store aside under a new name and returns true once the main file has moved. On false
// nothing has changed: the store is where it was, and both m_lastQuarantine and the watermarks are
// untouched.
bool StoreBootstrap::quarantineStore(const QString& store, const QString& reason, const std::optional<QString>& backup)
{
    const QString target = quarantinePath(store, m_clock.now());
    if (!QFileInfo::exists(store)) {
        qCCritical(AppLogs::app).noquote() << QStringLiteral("Store quarantine skipped, no file at %1").arg(store);
        return false;
    }
    QFile file(store);
    // The main file goes first. If this rename fails, its side files still lie beside it and the
    // store stays whole.
    if (!file.rename(target)) {
        qCCritical(AppLogs::app).noquote() << QStringLiteral("Store quarantine failed: %1").arg(file.errorString());
        return false;
    }
    // The side files take the new base name, since SQLite finds a log by the name of its database.
    // Trouble here is only a warning, as the main file has already moved.
    for (const QString& suffix : { QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString side = SQLiteStoreFile::path(store, suffix);
        const QString moved = SQLiteStoreFile::path(target, suffix);
        if (QFileInfo::exists(side)) {
            if (!QFile::rename(side, moved))
                qCWarning(AppLogs::app).noquote() << "Could not move" << side << "into quarantine";
            continue;
        }
        // SQLite deletes the log and shared memory of a file it cannot read
        // when the repair's connection closes; the backup still has them.
        if (backup) {
            const QString copy = QDir(*backup).filePath(QFileInfo(store).fileName() + suffix);
            if (QFileInfo::exists(copy) && !QFile::copy(copy, moved))
                qCWarning(AppLogs::app).noquote() << "Could not copy" << copy << "into quarantine";
        }
    }
    // Read by recover, which runs next.
    m_lastQuarantine = target;
    // The store that follows starts without the synced notes, so the next sync must begin from the
    // start instead of the last position.
    SyncClient::resetAllSyncWatermarks(m_defaults);
    qCCritical(AppLogs::app).noquote()
        << QStringLiteral("Store quarantined (%1); starting fresh and resyncing from server").arg(reason);
    m_options.log.write(QStringLiteral("Persistence store quarantined"), RemoteLogger::Level::error,
        RemoteLogger::Category::storage,
        {
            { QStringLiteral("reason"), reason },
            { QStringLiteral("quarantined_to"), QFileInfo(target).fileName() },
            { QStringLiteral("watermarks_reset"), QStringLiteral("true") },
        });
    return true;
}

// An empty suffix measures the main file. Any stat failure gives "absent", which keeps a missing
// log apart from one of zero bytes.
QString StoreBootstrap::storeFileSize(const QString& suffix, const QString& store)
{
    struct stat st { };
    if (::stat(QFile::encodeName(SQLiteStoreFile::path(store, suffix)).constData(), &st) != 0)
        return QStringLiteral("absent");
    return QString::number(qint64(st.st_size));
}

void StoreBootstrap::logStoreCensusAtOpen(ModelContainer& container, const QString& store)
{
    // The counts run in a context of their own and leave the main context alone.
    const std::unique_ptr<ModelContext> context = container.makeContext();
    FetchDescriptor<Note> withIntent;
    // The two filters split the deleted notes by whether deleteRequestedAt is set. They never
    // overlap and together cover every deleted note, which the subtraction below relies on.
    withIntent.predicate
        = Where(QStringLiteral("deletedAt")).isNotNull() && Where(QStringLiteral("deleteRequestedAt")).isNotNull();
    FetchDescriptor<Note> withoutIntent;
    withoutIntent.predicate
        = Where(QStringLiteral("deletedAt")).isNotNull() && Where(QStringLiteral("deleteRequestedAt")).isNull();

    const std::optional<qint64> deletedWithIntent = fetchCountIfAvailable(withIntent, *context);
    const std::optional<qint64> deletedWithoutIntent = fetchCountIfAvailable(withoutIntent, *context);
    // The live notes are the rest: every note counts without reading one
    // (SQLite counts the rows of an index), where a count of the live ones
    // read each note's deletion time.
    FetchDescriptor<Note> live;
    live.predicate = Where(QStringLiteral("deletedAt")).isNull();
    const std::optional<qint64> allNotes = fetchCountIfAvailable(FetchDescriptor<Note> {}, *context);
    // With 100 notes, 7 deleted with intent and 3 without, 90 are live. If any of the three counts
    // is missing, the live notes are counted directly, and that count may be missing too.
    const std::optional<qint64> liveNotes = allNotes && deletedWithIntent && deletedWithoutIntent
        ? std::optional<qint64>(*allNotes - *deletedWithIntent - *deletedWithoutIntent)
        : fetchCountIfAvailable(live, *context);

    // Signed in means here that an email is stored; no session is checked.
    const bool signedIn = m_defaults.string(QStringLiteral("corvane_user_email")).has_value();
    const bool hasWatermark = m_defaults.contains(SyncClient::lastSyncTimestampKey);
    const bool cleanShutdown = m_defaults.boolValue(cleanShutdownKey).value_or(false);

    // No live notes is normal for a new library but suspicious for a signed-in user, so only the
    // latter warns. A missing count warns as well, and testing it first keeps the optional from
    // being read while empty.
    const bool warning = !liveNotes || (signedIn && *liveNotes == 0);
    m_options.log.write(QStringLiteral("Store census at open"),
        warning ? RemoteLogger::Level::warning : RemoteLogger::Level::info, RemoteLogger::Category::storage,
        {
            { QStringLiteral("live_notes"), countText(liveNotes) },
            { QStringLiteral("deleted_with_intent"), countText(deletedWithIntent) },
            { QStringLiteral("deleted_without_intent"), countText(deletedWithoutIntent) },
            { QStringLiteral("clean_shutdown"), boolText(cleanShutdown) },
            { QStringLiteral("signed_in"), boolText(signedIn) },
            { QStringLiteral("has_sync_watermark"), boolText(hasWatermark) },
            { QStringLiteral("store_bytes"), storeFileSize(QString(), store) },
            { QStringLiteral("wal_bytes"), storeFileSize(QStringLiteral("-wal"), store) },
        });
}

} // namespace corvane
