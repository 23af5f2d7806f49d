/*
 * Works through a recordings folder file by file as a coroutine and reports each step through
 * stateChanged. Both entry points turn away a second run while one is active and then meet in
 * start, which picks the direction, makes a new cancel flag and launches moveRecordings. The
 * coroutine gives control back after each file, so the service can be cancelled or destroyed
 * between two files. What it needs across a pause it holds itself: paths by value, the flag by
 * shared pointer, the service through a QPointer.
 */
#include "app/recording/StorageMigrationService.h"

#include "core/async/NextTurn.h"
#include "core/model/NoteRecording.h"
#include "core/model/RecordingFiles.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/Localized.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace corvane {

QString StorageMigrationService::notAvailableToCloudMessage()
{
    return QStringLiteral(
        "iCloud Drive is not available. Make sure you're signed in to iCloud and the app has iCloud permissions.");
}

QString StorageMigrationService::notAvailableToLocalMessage()
{
    return QStringLiteral("iCloud Drive is not available. Cannot move recordings back.");
}

// The count goes in as text in place of %lld, so with the English pattern 3 gives "3 recordings
// were trimmed on this computer."
QString StorageMigrationService::blockedByTrimMessage(qint64 trimmedCount)
{
    return fillPlaceholders(localized("storage.error_migrate_blocked_by_trim",
                                "%lld recordings were trimmed on this computer. Their untrimmed originals stay "
                                "here, so recordings cannot move to cloud storage yet."),
        { QString::number(trimmedCount) });
}

StorageMigrationService::StorageMigrationService(QObject* parent)
    : QObject(parent)
{
}

void StorageMigrationService::setState(const MigrationState& state)
{
    // Stored before the signal, so a slot that calls state() already sees the new value. An
    // unchanged state is emitted as well.
    m_state = state;
    Q_EMIT stateChanged(state);
}

void StorageMigrationService::migrateToICloud(ModelContext& context)
{
    // A second press during a move is dropped without a signal. The check holds because start
    // reaches the migrating state, or a final one, before it returns.
    if (m_state.kind == MigrationState::Kind::migrating)
        return;
    qint64 trimmed = 0;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("isLocallyTrimmed")) == true;
        trimmed = context.fetchCount(descriptor);
    } catch (const std::exception& error) {
        // A failed look-up counts as none, as the move itself never touches the store.
        qCWarning(Log::storage()) << "StorageMigration: trimmed-recordings check failed:" << error.what();
    }
    // Even one trimmed recording blocks the whole move, and the check comes before start so that
    // no file has moved when the error is shown.
    if (trimmed > 0) {
        setState(MigrationState::error(blockedByTrimMessage(trimmed)));
        return;
    }
    start(StorageLocation::iCloud, notAvailableToCloudMessage());
}

void StorageMigrationService::migrateToLocal()
{
    if (m_state.kind == MigrationState::Kind::migrating)
        return;
    start(StorageLocation::local, notAvailableToLocalMessage());
}

void StorageMigrationService::cancelMigration()
{
    // The loop looks at the flag only before it takes up a file, so a file already being moved is
    // finished first.
    if (m_migrationTask)
        m_migrationTask->store(true);
    // The coroutine owns a reference of its own, so letting go of the flag here does not free it
    // under the loop.
    m_migrationTask = nullptr;
    setState(MigrationState::cancelled());
}

void StorageMigrationService::resetState()
{
    if (m_state.kind == MigrationState::Kind::migrating)
        return;
    setState(MigrationState::idle());
}

void StorageMigrationService::start(StorageLocation target, const QString& unavailableMessage)
{
    // Both folders are needed in either direction, as one is the source and the other the target;
    // without either the run ends before any flag or task is made.
    const std::optional<QString> documents = StorageManager::documentsDirectory();
    const std::optional<QString> cloud = StorageManager::iCloudRecordingsDirectory();
    if (!documents || !cloud) {
        qCCritical(Log::storage()) << "StorageMigration: cannot resolve directories — iCloud container unavailable";
        setState(MigrationState::error(unavailableMessage));
        return;
    }
    const QString local = *documents + QStringLiteral("/recordings");
    const bool toCloud = target == StorageLocation::iCloud;
    if (m_migrationTask)
        m_migrationTask->store(true);
    // Each run gets its own flag. Setting a shared one back to false would take back the stop
    // request of an earlier task that is still suspended.
    m_migrationTask = std::make_shared<std::atomic<bool>>(false);
    // Runs until its first suspension here; the task frees itself when done.
    [[maybe_unused]] QCoro::Task<> task
        = moveRecordings(this, toCloud ? local : *cloud, toCloud ? *cloud : local, target, m_migrationTask);
}

// Static and with parameters by value, because a coroutine copies those into its frame; a
// reference to the caller's strings would dangle after the first suspension.
QCoro::Task<> StorageMigrationService::moveRecordings(QPointer<StorageMigrationService> self, QString source,
    QString target, StorageLocation location, CancelFlag cancelled)
{
    if (!self)
        co_return;
    // A failure here is only logged; the moves that follow then fail one by one and are counted.
    if (!QDir().mkpath(target))
        qCWarning(Log::storage()) << "StorageMigration: cannot create" << target;

    // The list is taken once, so the total stays fixed and files that appear in the source later
    // are not part of this run.
    const auto entries = StorageManager::listEntries(source);
    // Without a list the run ends as 0 moved and 0 failed and leaves the stored location alone,
    // whereas a listed folder without audio switches it below.
    if (!entries) {
        self->setState(MigrationState::completed(0, 0));
        co_return;
    }
    QStringList files;
    for (const QFileInfo& entry : *entries) {
        // The suffix is compared in lower case, so "MEMO.WAV" is looked up as "wav". Other files
        // stay where they are.
        if (StorageManager::audioExtensions().contains(entry.suffix().toLower()))
            files.append(entry.filePath());
    }
    UserDefaults& defaults = UserDefaults::standard();
    if (files.isEmpty()) {
        defaults.setString(StorageManager::storageLocationKey, toRaw(location));
        self->setState(MigrationState::completed(0, 0));
        co_return;
    }

    const int total = int(files.size());
    self->setState(MigrationState::migrating(0, total));
    int moved = 0;
    int failed = 0;
    for (int i = 0; i < total; ++i) {
        if (cancelled->load())
            break;
        const QString& file = files.at(i);
        const QString name = QFileInfo(file).fileName();
        // A move never replaces a file of the same name in the target.
        if (RecordingFiles::place(file, target + QLatin1Char('/') + name, RecordingFiles::Placement::move)) {
            ++moved;
        } else {
            ++failed;
            qCCritical(Log::storage(), "StorageMigration: failed to move %s: %s", qUtf8Printable(name),
                "the target holds a file of that name or cannot be written");
        }
        // Lets the interface, and a Cancel press, run between files.
        co_await NextTurn();
        // The service may have been deleted during the suspension, which sets the QPointer to
        // null. This has to come before any further use of self.
        if (!self)
            co_return;
        // Progress counts files handled, failures included: three files with one failure go from 0
        // to 3 of 3.
        self->setState(MigrationState::migrating(i + 1, total));
    }

    defaults.setString(StorageManager::storageLocationKey, toRaw(location));
    self->setState(MigrationState::completed(moved, failed));
    qCInfo(Log::storage(), "StorageMigration: completed. Moved: %d, Failed: %d", moved, failed);
    RemoteLogger::shared().log(QStringLiteral("Storage migration completed"), RemoteLogger::Level::info,
        RemoteLogger::Category::storage,
        { { QStringLiteral("direction"),
              location == StorageLocation::iCloud ? QStringLiteral("to_icloud") : QStringLiteral("to_local") },
            { QStringLiteral("moved"), QString::number(moved) },
            { QStringLiteral("failed"), QString::number(failed) } });
}

} // namespace corvane
