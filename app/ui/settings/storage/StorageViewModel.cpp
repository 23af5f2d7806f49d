/*
 * Holds the state behind the Storage pane, joining the storage manager's figures with the
 * migration's progress and putting a confirmation before each move or cleaning. A request only
 * records an alert and emits changed; the work starts in confirmAlert, and dismissAlert drops it.
 * Signals from the manager and the migration are passed on as changed too, and listeners then read
 * what they need through the getters.
 */
#include "app/ui/settings/storage/StorageViewModel.h"

#include "core/async/Clock.h"
#include "core/util/Localized.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>

namespace corvane {

namespace {
Q_LOGGING_CATEGORY(lcStoragePane, "Settings")
}

// The clock among the services is optional, with the system clock used when it is null. It times
// how long the result of a move stays on display.
StorageViewModel::StorageViewModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_clock(m_services.clock ? m_services.clock : &Clock::system())
{
    connect(&m_manager, &StorageManager::infoChanged, this, &StorageViewModel::changed);
    connect(&m_manager, &StorageManager::isCalculatingChanged, this, &StorageViewModel::changed);
    connect(&m_manager, &StorageManager::isCleaningChanged, this, &StorageViewModel::changed);
    connect(&m_migration, &StorageMigrationService::stateChanged, this, &StorageViewModel::migrationStateChanged);
}

void StorageViewModel::appeared()
{
    // Not awaited: dropping a QCoro task does not stop its coroutine, and the figures are
    // announced through the manager's signals connected above.
    QCoro::Task<> refreshing = m_manager.refreshStorageInfo();
    Q_UNUSED(refreshing)
}

// A stored cloud choice without a cloud drive keeps the recordings in
// Documents (StorageManager falls back), so the location shown is the local one.
bool StorageViewModel::isICloudSelected() const
{
    return StorageManager::isICloudStorageSelected() && isICloudAvailable();
}

bool StorageViewModel::isICloudAvailable() const { return StorageManager::iCloudContainerDirectory().has_value(); }

bool StorageViewModel::isMigrating() const
{
    return m_migration.state().kind == StorageMigrationService::MigrationState::Kind::migrating;
}

void StorageViewModel::chooseLocation(StorageLocation location)
{
    // Compares with the location in effect, not the stored one. With the cloud stored but no cloud
    // drive present, the current location is local, so choosing local does nothing.
    const StorageLocation current = isICloudSelected() ? StorageLocation::iCloud : StorageLocation::local;
    if (location == current || isMigrating())
        return;
    // Has a meaning only while the alert is migrate: the message and confirmAlert read it to tell
    // the direction of the move.
    m_pending = location;
    m_alert = Alert::migrate;
    Q_EMIT changed();
}

QString StorageViewModel::alertTitle() const
{
    switch (m_alert) {
    case Alert::migrate:
        return localized("storage.alert_migrate_title", "Move Recordings?");
    case Alert::cleanTemp:
        return localized("storage.alert_clean_temp_title", "Delete Temporary Files?");
    case Alert::cleanRecovery:
        return localized("storage.alert_clean_recovery_title", "Delete Recovery Files?");
    case Alert::none:
        break;
    }
    return {};
}

QString StorageViewModel::alertMessage() const
{
    const StorageManager::StorageInfo info = m_manager.info();
    switch (m_alert) {
    case Alert::migrate:
        // Only a move to the cloud names its extent, for instance "12 recordings (3.4 MB) will be
        // moved to iCloud Drive."
        if (m_pending == StorageLocation::iCloud)
            return fillPlaceholders(localized("storage.alert_migrate_to_icloud %lld %@",
                                        "%lld recordings (%@) will be moved to iCloud Drive."),
                { QString::number(info.recordingsCount), formattedSize(info.recordingsSize) });
        return localized("storage.alert_migrate_to_local", "Your recordings will be moved back to this computer.");
    case Alert::cleanTemp:
        return fillPlaceholders(localized("storage.alert_clean_temp_message %lld %@",
                                    "%lld temporary recording files (%@) will be deleted. Recordings in progress keep "
                                    "theirs."),
            { QString::number(info.tempFilesCount), formattedSize(info.tempFilesSize) });
    case Alert::cleanRecovery:
        return fillPlaceholders(localized("storage.alert_clean_recovery_message %lld %@",
                                    "%lld dictation recovery files (%@) will be deleted."),
            { QString::number(info.dictationRecoveryCount), formattedSize(info.dictationRecoverySize) });
    case Alert::none:
        break;
    }
    return {};
}

void StorageViewModel::confirmAlert()
{
    // The alert is cleared before any work starts, so a changed signal sent by that work finds
    // none and does not bring the question back. A second confirmation falls through to none and
    // does nothing.
    const Alert alert = std::exchange(m_alert, Alert::none);
    switch (alert) {
    case Alert::migrate:
        if (m_pending == StorageLocation::iCloud) {
            // The move to the cloud needs a context to work with. Without one nothing is moved,
            // and the alert still ends.
            if (m_services.context)
                m_migration.migrateToICloud(*m_services.context);
            else
                qCWarning(lcStoragePane) << "No store to check before a move to the cloud drive";
        } else {
            m_migration.migrateToLocal();
        }
        break;
    case Alert::cleanTemp: {
        // Started and left to run like the refresh in appeared; the manager's signals report its
        // course.
        QCoro::Task<> cleaning = m_manager.cleanTempFiles();
        Q_UNUSED(cleaning)
        break;
    }
    case Alert::cleanRecovery: {
        QCoro::Task<> cleaning = m_manager.cleanDictationRecovery();
        Q_UNUSED(cleaning)
        break;
    }
    case Alert::none:
        break;
    }
    Q_EMIT changed();
}

void StorageViewModel::dismissAlert()
{
    if (m_alert == Alert::none)
        return;
    m_alert = Alert::none;
    Q_EMIT changed();
}

StorageViewModel::StatusLine StorageViewModel::statusLine() const
{
    using Kind = StorageMigrationService::MigrationState::Kind;
    const StorageMigrationService::MigrationState state = m_migration.state();
    StatusLine line;
    // The state's two numbers change meaning with its kind: done and total while migrating, moved
    // and failed once completed. The pair 3 and 12 reads "3/12" in the first case and "Moved 3
    // files, 12 failed" in the second. With no failures the suffix is empty and the symbol is a
    // check mark.
    switch (state.kind) {
    case Kind::migrating:
        line.kind = StatusLine::Kind::progress;
        line.completed = state.first;
        line.total = state.second;
        line.text
            = fillPlaceholders(localized("%lld/%lld"), { QString::number(state.first), QString::number(state.second) });
        break;
    case Kind::completed: {
        line.kind = StatusLine::Kind::completed;
        line.symbol
            = state.second > 0 ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("checkmark.circle");
        const QString suffix = state.second > 0
            ? QStringLiteral(", ") + QString::number(state.second) + QStringLiteral(" failed")
            : QString();
        line.text = fillPlaceholders(localized("Moved %lld files%@"), { QString::number(state.first), suffix });
        break;
    }
    case Kind::error:
        line.kind = StatusLine::Kind::error;
        line.symbol = QStringLiteral("xmark.circle");
        line.text = state.message;
        break;
    // Neither has anything to report, so the line goes back as it was constructed.
    case Kind::idle:
    case Kind::cancelled:
        break;
    }
    return line;
}

void StorageViewModel::migrationStateChanged(const StorageMigrationService::MigrationState& state)
{
    using Kind = StorageMigrationService::MigrationState::Kind;
    // The result line goes by itself; the timer dies with the pane.
    if (state.kind == Kind::completed || state.kind == Kind::error) {
        const qint64 after = state.kind == Kind::completed ? completedLineMs : errorLineMs;
        m_clock->schedule(after, this, [this, state] {
            // The state was copied when the timer was set. If another move has changed it since,
            // this timer is out of date and must not wipe the newer line.
            if (m_migration.state() == state)
                m_migration.resetState();
        });
    }
    Q_EMIT changed();
}

void StorageViewModel::cancelMigration() { m_migration.cancelMigration(); }

// Cleaning is one flag for both kinds of files, so while either cleaning runs neither can be
// requested.
bool StorageViewModel::canCleanTemp() const { return m_manager.info().tempFilesCount > 0 && !m_manager.isCleaning(); }

bool StorageViewModel::canCleanRecovery() const
{
    return m_manager.info().dictationRecoveryCount > 0 && !m_manager.isCleaning();
}

void StorageViewModel::requestCleanTemp()
{
    // Checked here as well as on the button, so a direct call cannot raise a question about zero
    // files.
    if (!canCleanTemp())
        return;
    m_alert = Alert::cleanTemp;
    Q_EMIT changed();
}

void StorageViewModel::requestCleanRecovery()
{
    if (!canCleanRecovery())
        return;
    m_alert = Alert::cleanRecovery;
    Q_EMIT changed();
}

bool StorageViewModel::open(const QString& folder)
{
    const QUrl url = QUrl::fromLocalFile(folder);
    // An openFolder among the services replaces the desktop's own way of opening, and its result
    // is returned as it is.
    return m_services.openFolder ? m_services.openFolder(url) : QDesktopServices::openUrl(url);
}

bool StorageViewModel::showRecordingsFolder()
{
    // The recordings folder is made by the first recording, not here.
    const std::optional<QString> folder = StorageManager::recordingsDirectory();
    // With no folder known, or nothing there yet, nothing is opened and the caller gets false.
    if (!folder || !QFileInfo(*folder).isDir())
        return false;
    return open(*folder);
}

bool StorageViewModel::showTempFolder()
{
    const QString folder = StorageManager::tempRecordingsDirectory();
    // Unlike the recordings folder this one is made on demand. mkpath also succeeds when the
    // folder already exists, so false means it could not be made.
    if (!QDir().mkpath(folder)) {
        qCWarning(lcStoragePane) << "Could not create the temporary recordings folder";
        return false;
    }
    return open(folder);
}

QString StorageViewModel::formattedSize(qint64 bytes)
{
    // SI units count in thousands, with one decimal and the default locale's format: 1,500,000
    // bytes give "1.5 MB" in English.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace corvane
