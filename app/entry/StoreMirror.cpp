/*
 * Keeps a second copy of the notes store and picks between the two by modification date. Before
 * the store opens, restoreStoreByRecency compares both and, when the mirror wins, puts its files
 * in the store's place through copyStoreFiles. mirrorStore goes the other way while the store may
 * be open: a backup into a temporary file, then a rename over the mirror. Both directions carry
 * the source's date along, because the next comparison depends on it. Failed steps throw inside
 * and end as log lines in these two entry points.
 */
#include "app/entry/StoreMirror.h"

#include "app/diagnostics/AppLogs.h"
#include "core/store/SQLiteStoreFile.h"
#include "core/util/TextValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

// There is no default case, so a compiler that checks switches over enums can point out a new
// Decision without a text.
QString decisionMessage(StoreMirror::Decision decision)
{
    switch (decision) {
    case StoreMirror::Decision::noCandidates:
        return QStringLiteral("Persistence store recency: no restore candidates");
    case StoreMirror::Decision::keepPrimary:
        return QStringLiteral("Persistence store recency: keeping the primary store");
    case StoreMirror::Decision::suppressed:
        return QStringLiteral("Persistence store recency: restore suppressed, WAL-fresh primary");
    case StoreMirror::Decision::restore:
        return QStringLiteral("Persistence store recency: restoring the store from its mirror");
    }
    return {};
}

// Reads errno, so it has to run before another call can overwrite the value.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

// The text is kept as UTF-8, which is why the catch blocks read what() back with fromUtf8.
StoreFileError::StoreFileError(const QString& description)
    : std::runtime_error(description.toStdString())
{
}

// Looks at the one file only, while newestModificationDate judges the store together with its side
// files. The restore decision needs both views.
QDateTime StoreMirror::fileModificationDate(const QString& file)
{
    return SQLiteStoreFile::modificationDate(file, QString());
}

bool StoreMirror::setFileModificationDate(const QString& file, const QDateTime& date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is; tv_sec beside it is then ignored.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // Splits milliseconds into seconds and nanoseconds: 5250 ms becomes 5 s and 250 * 1000000 =
    // 250000000 ns.
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long((ms % 1000) * 1000000);
    return ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0;
}

void StoreMirror::ensureParentDirectory(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    // mkpath also succeeds when the folder is already there, so the warning means that it is
    // really missing.
    if (!QDir().mkpath(folder))
        qCWarning(AppLogs::app).noquote() << "Could not create the folder" << folder;
}

// The store itself must not pass as its own candidate: copyStoreFiles removes the destination
// before it reads the source, so copying a store onto itself would delete it.
bool StoreMirror::isRestoreCandidate(const QString& candidate, const QString& store)
{
    return QFileInfo(candidate).absoluteFilePath() != QFileInfo(store).absoluteFilePath()
        && QFileInfo::exists(candidate);
}

void StoreMirror::copyStoreFiles(const QString& from, const QString& to)
{
    // The old log goes before the new main file arrives: SQLite would replay
    // a log left beside a main file it does not belong to.
    for (const QString& suffix : { QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString destination = SQLiteStoreFile::path(to, suffix);
        QFile file(destination);
        if (QFileInfo::exists(destination) && !file.remove())
            throw StoreFileError(QStringLiteral("Could not remove %1: %2").arg(destination, file.errorString()));
    }
    for (const QString& suffix : SQLiteStoreFile::companionSuffixes()) {
        const QString source = SQLiteStoreFile::path(from, suffix);
        const QString destination = SQLiteStoreFile::path(to, suffix);
        // QFile::copy refuses to overwrite, so the destination has to go first. exists() follows
        // links and is false for a link whose target is gone; isSymLink() catches that case.
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
            QFile file(destination);
            if (!file.remove())
                throw StoreFileError(QStringLiteral("Could not remove %1: %2").arg(destination, file.errorString()));
        }
        // A side file the source does not have is simply left out, and the destination then has
        // none either, as it was removed above.
        if (QFileInfo::exists(source)) {
            QFile file(source);
            if (!file.copy(destination))
                throw StoreFileError(
                    QStringLiteral("Could not copy %1 to %2: %3").arg(source, destination, file.errorString()));
            // A copy keeps its source's date, as recency is judged by dates.
            setFileModificationDate(destination, fileModificationDate(source));
        }
    }
}

StoreMirror::MirrorOutcome StoreMirror::mirrorStore(
    const QString& store, const QString& mirror, const StoreBackupPacing& pacing)
{
    ensureParentDirectory(mirror);
    const QDateTime storeDate = SQLiteStoreFile::newestModificationDate(store);
    const QDateTime mirrorDate = SQLiteStoreFile::newestModificationDate(mirror);
    // The distant past stands for "no date found", so here no file of the store could be dated and
    // there is nothing to copy.
    if (storeDate == SQLiteStoreFile::distantPast())
        return MirrorOutcome::noStore;
    // Equal dates go on and mirror again. Only a strictly newer mirror is kept, since it may hold
    // content that the store lacks.
    if (storeDate < mirrorDate)
        return MirrorOutcome::storeOlder;

    // The main file's date, taken before the copy: the copy then never looks
    // newer than content written after it.
    QDateTime contentDate = fileModificationDate(store);
    // Side files alone can give the store a date; the newest of them then stands in for the
    // missing main file's.
    if (contentDate == SQLiteStoreFile::distantPast())
        contentDate = storeDate;

    // The temporary file lies beside the mirror, so the rename stays within one folder and
    // replaces the old mirror in a single step. Leftovers of an interrupted run are cleared first.
    const QString temporary = mirror + QStringLiteral(".mirroring");
    StoreRelocation::removeStoreFiles(temporary);
    try {
        StoreRelocation::backupStore(store, temporary, pacing);
        // Dated before the rename, so the mirror never appears under its name with the time of
        // copying. With a main file of 10:00 and a log of 10:05 the mirror gets 10:00, and the
        // store, judged by 10:05, stays the newer one.
        setFileModificationDate(temporary, contentDate);
        // A log or shared-memory file of the old mirror must not meet the new one.
        for (const QString& suffix : { QStringLiteral("-wal"), QStringLiteral("-shm") }) {
            const QString side = SQLiteStoreFile::path(mirror, suffix);
            if (QFileInfo::exists(side) && !QFile::remove(side))
                throw StoreFileError(QStringLiteral("Could not remove %1").arg(side));
        }
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(mirror).constData()) != 0)
            throw StoreFileError(QStringLiteral("Could not move the copy to %1: %2").arg(mirror, systemError()));
    } catch (const std::exception& error) {
        // The main file of the old mirror is still in place here, because only a successful rename
        // replaces it.
        StoreRelocation::removeStoreFiles(temporary);
        qCCritical(AppLogs::app).noquote() << "Mirroring the store failed:" << QString::fromUtf8(error.what());
        return MirrorOutcome::failed;
    }
    // The main file has moved away by now; this clears side files that may remain under the
    // temporary name.
    StoreRelocation::removeStoreFiles(temporary);
    qCInfo(AppLogs::app).noquote() << "Store mirrored to" << mirror;
    return MirrorOutcome::mirrored;
}

StoreMirror::Decision StoreMirror::restoreStoreByRecency(
    const QString& store, const QString& mirror, const RemoteLogSink& log)
{
    QStringList candidates;
    for (const QString& candidate : { mirror }) {
        if (isRestoreCandidate(candidate, store))
            candidates.append(candidate);
    }

    const QDateTime primaryDate = SQLiteStoreFile::newestModificationDate(store);
    const bool primaryExists = primaryDate != SQLiteStoreFile::distantPast();
    // Goes into the log record only; the decision below rests on dates alone.
    const bool primaryHasWal = QFileInfo::exists(SQLiteStoreFile::path(store, QStringLiteral("-wal")));

    const auto record = [&](Decision decision, bool hasSource) {
        // Restoring and suppressing are logged as warnings because in both the mirror looked newer
        // than the store in some respect; the other two are routine.
        const bool warning = decision == Decision::restore || decision == Decision::suppressed;
        log.write(decisionMessage(decision), warning ? RemoteLogger::Level::warning : RemoteLogger::Level::info,
            RemoteLogger::Category::storage,
            {
                { QStringLiteral("store_decision"), toRaw(decision) },
                { QStringLiteral("store_source"), hasSource ? QStringLiteral("mirror") : QStringLiteral("none") },
                { QStringLiteral("primary_exists"), boolText(primaryExists) },
                { QStringLiteral("primary_has_wal"), boolText(primaryHasWal) },
            });
    };

    if (candidates.isEmpty()) {
        record(Decision::noCandidates, false);
        return Decision::noCandidates;
    }

    // The first of equally new candidates wins.
    QString best = candidates.front();
    QDateTime bestDate = SQLiteStoreFile::newestModificationDate(best);
    for (const QString& candidate : candidates) {
        const QDateTime date = SQLiteStoreFile::newestModificationDate(candidate);
        if (bestDate < date) {
            best = candidate;
            bestDate = date;
        }
    }

    Decision decision = Decision::keepPrimary;
    // A tie keeps the primary. A mirror of 12:00 against a store whose newest file is 11:00 is
    // restored.
    if (!primaryExists || bestDate > primaryDate) {
        decision = Decision::restore;
    } else {
        const QDateTime primaryMain = fileModificationDate(store);
        const QDateTime bestMain = fileModificationDate(best);
        // The mirror's main file is newer, yet the store's file set as a whole is not older. With
        // a mirror of 12:00, a main file of 11:00 and a log of 12:30, the log holds later writes
        // that a restore would throw away, so the primary stays.
        if (primaryMain == SQLiteStoreFile::distantPast() || bestMain > primaryMain)
            decision = Decision::suppressed;
    }
    // Recorded before the copy, so the entry tells what was decided, not whether the copy worked.
    record(decision, true);

    if (decision == Decision::restore) {
        try {
            copyStoreFiles(best, store);
            qCInfo(AppLogs::app).noquote() << "Store restored from" << best;
        } catch (const std::exception& error) {
            qCCritical(AppLogs::app).noquote()
                << "Restoring the store from" << best << "failed:" << QString::fromUtf8(error.what());
        }
    }
    // Still restore when the copy failed; the failure shows in the local log only.
    return decision;
}

} // namespace corvane
