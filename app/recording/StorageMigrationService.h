#pragma once

#include "app/recording/StorageManager.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>

namespace corvane {

class ModelContext;

// Moves the recording files between the local and the cloud recordings
// folder and then switches "storageLocation". Stored paths are relative to
// the storage base and both bases keep the files under "recordings", so the
// store is not touched. Main thread.
class StorageMigrationService : public QObject {
    Q_OBJECT
public:
    struct MigrationState {
        enum class Kind { migrating, completed, error, idle, cancelled };
        Kind kind = Kind::idle;
        // migrating: files done and total; completed: moved and failed.
        int first = 0;
        int second = 0;
        QString message; // error

        static MigrationState migrating(int completed, int total) { return { Kind::migrating, completed, total, {} }; }
        static MigrationState completed(int moved, int failed) { return { Kind::completed, moved, failed, {} }; }
        static MigrationState error(const QString& message) { return { Kind::error, 0, 0, message }; }
        static MigrationState idle() { return {}; }
        static MigrationState cancelled() { return { Kind::cancelled, 0, 0, {} }; }

        friend bool operator==(const MigrationState&, const MigrationState&) = default;
    };

    static QString notAvailableToCloudMessage();
    static QString notAvailableToLocalMessage();
    static QString blockedByTrimMessage(qint64 trimmedCount);

    explicit StorageMigrationService(QObject* parent = nullptr);

    MigrationState state() const { return m_state; }
    bool hasMigrationTask() const { return m_migrationTask != nullptr; }

    // Both check first and return at once; the move runs as a task.
    void migrateToICloud(ModelContext& context);
    void migrateToLocal();
    void cancelMigration();
    // Back to idle once a result has been shown; nothing while a move runs.
    void resetState();

Q_SIGNALS:
    void stateChanged(const StorageMigrationService::MigrationState& state);

private:
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    void setState(const MigrationState& state);
    // Resolves both folders, then moves toward `target` as a task.
    void start(StorageLocation target, const QString& unavailableMessage);
    static QCoro::Task<> moveRecordings(QPointer<StorageMigrationService> self, QString source, QString target,
        StorageLocation location, CancelFlag cancelled);

    MigrationState m_state;
    CancelFlag m_migrationTask;
};

} // namespace corvane
