#pragma once

#include "app/recording/StorageManager.h"
#include "app/recording/StorageMigrationService.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace corvane {

class Clock;
class ModelContext;

// The Storage pane's state over a storage manager and a migration service
// of its own: the location choice and its move, the move's status line, the
// sizes, and cleaning with its confirmations.
class StorageViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Handed to a move to the cloud drive, which checks trimmed recordings.
        ModelContext* context = nullptr;
        Clock* clock = nullptr; // the shared clock when null
        // Shows a folder; QDesktopServices when empty.
        std::function<bool(const QUrl&)> openFolder;
    };

    enum class Alert { none, migrate, cleanTemp, cleanRecovery };

    // What the line under the location rows says.
    struct StatusLine {
        enum class Kind { none, progress, completed, error };
        Kind kind = Kind::none;
        int completed = 0;
        int total = 0;
        QString symbol;
        QString text;
    };

    explicit StorageViewModel(Services services, QObject* parent = nullptr);

    StorageManager& manager() { return m_manager; }
    StorageMigrationService& migration() { return m_migration; }

    // The pane came on screen: sizes are calculated again.
    void appeared();

    bool isICloudSelected() const;
    // Someone is signed in to a cloud drive.
    bool isICloudAvailable() const;
    bool isMigrating() const;
    bool isLocalRadioEnabled() const { return !isMigrating(); }
    bool isICloudRadioEnabled() const { return !isMigrating() && isICloudAvailable(); }
    StorageLocation pendingLocation() const { return m_pending; }
    // A radio clicked: the move asks first; the current location does nothing.
    void chooseLocation(StorageLocation location);

    Alert alert() const { return m_alert; }
    QString alertTitle() const;
    QString alertMessage() const;
    // The alert's Move or Delete.
    void confirmAlert();
    // The alert's Cancel.
    void dismissAlert();

    StatusLine statusLine() const;
    // The progress line's Cancel.
    void cancelMigration();

    bool canCleanTemp() const;
    bool canCleanRecovery() const;
    void requestCleanTemp();
    void requestCleanRecovery();

    // Show in Finder; false when there was nothing to open.
    bool showRecordingsFolder();
    bool showTempFolder();

    // A byte count as the desktop's file manager writes it (decimal units).
    static QString formattedSize(qint64 bytes);
    static constexpr qint64 completedLineMs = 3000;
    static constexpr qint64 errorLineMs = 5000;

Q_SIGNALS:
    void changed();

private:
    void migrationStateChanged(const StorageMigrationService::MigrationState& state);
    bool open(const QString& folder);

    Services m_services;
    Clock* m_clock;
    StorageManager m_manager;
    StorageMigrationService m_migration;
    StorageLocation m_pending = StorageLocation::local;
    Alert m_alert = Alert::none;
};

} // namespace corvane
