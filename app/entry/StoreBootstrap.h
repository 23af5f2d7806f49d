#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "core/store/PersistentStoreLocation.h"
#include "core/store/StoreRecovery.h"
#include "platform/persistence/ModelContainer.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

class Clock;
class UserDefaults;

// The store could not be opened even on a fresh file; the message names the
// store's path. The process must not go on without a store.
class StoreBootstrapFatalError : public std::runtime_error {
public:
    explicit StoreBootstrapFatalError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Opens the notes store at launch behind its safety net: a store left at an
// older place is brought over, a newer mirror is restored, the store is
// backed up before the layer may change it, missing columns are added, and
// when repair, opening or the table check fails the store is moved aside
// under a reason tag and a fresh one is opened, which sync fills again.
// Runs on the main thread before anything else touches the store.
class StoreBootstrap {
public:
    using ContainerFactory = std::function<std::unique_ptr<ModelContainer>(const ModelConfiguration&)>;

    struct Options {
        std::optional<QString> bundleIdentifier;
        // Empty: resolveApplicationSupportDirectory().
        QString applicationSupport;
        UserDefaults* defaults = nullptr; // standard when null
        RemoteLogSink log; // RemoteLogSink::shared() when empty
        const Clock* clock = nullptr; // system when null; dates quarantine names
        // Called once the store path is settled, before the container opens.
        std::function<void(const QString& store, const QString& mirror)> registerTerminationHandler;
        // Opens the store; a ModelContainer over the notes schema when empty.
        ContainerFactory makeContainer;
        // Takes the mirror of the opened store; `StoreMirror::mirrorStore`
        // on this thread when empty. The application hands it to a worker:
        // the copy and its flush to disk would hold up the first window.
        std::function<void(const QString& store, const QString& mirror)> mirror;
    };

    struct Result {
        std::unique_ptr<ModelContainer> container;
        QString store;
        QString mirror;
        // A store was moved aside during this launch, so the open store is a
        // fresh one.
        bool startedFreshAfterQuarantine = false;
        // The fresh store must not overwrite the mirror that was there before
        // it: that mirror may be the only readable copy of the notes. Holds
        // for the whole run, the mirror at quit included.
        bool preserveMirror = false;
        // What was brought back of the moved-aside store into the fresh one,
        // and where the moved-aside file is; set when a store was moved aside.
        std::optional<StoreRecovery::Result> recovery;
        QString quarantinedTo;
    };

    // Reason tags of a quarantine.
    static const QString schemaRepairReason; // "schema_repair"
    static const QString containerOpenReason; // "container_open"
    static const QString tableVerificationReason; // "table_verification"
    static const QString emptyStoreReason; // "empty_store"
    static const QString backupFolderName; // "StoreBackup"
    // The shutdown marker: written true by an orderly quit, read by the
    // census of the next launch.
    static const QString cleanShutdownKey; // "clean_shutdown"

    explicit StoreBootstrap(Options options);

    // Throws StoreBootstrapFatalError, after flushing the remote log for up
    // to a second, when no store can be opened.
    Result run();

    // What the user is told once after a store was moved aside: that the
    // library was damaged, how many notes came back and where the damaged
    // file is (title, text); none when nothing was moved aside.
    static std::optional<std::pair<QString, QString>> recoveryNotice(const Result& result);

    // The folders and steps, each usable on its own.
    static QString resolveApplicationSupportDirectory();
    QString relocateStoreIfNeeded(const PersistentStoreLocation& location);
    QString prepareStoreLocation(const QString& store, const QString& mirror);
    static std::optional<QString> backupStoreBeforeMigration(const QString& store);
    // `backup`: this launch's pre-migration backup, whose copies of the side
    // files stand in for side files that are gone by now.
    bool quarantineStore(
        const QString& store, const QString& reason, const std::optional<QString>& backup = std::nullopt);
    void logStoreCensusAtOpen(ModelContainer& container, const QString& store);
    // The size in bytes of the store path followed by `suffix`, or "absent".
    static QString storeFileSize(const QString& suffix, const QString& store);
    // A store file that is there but holds no table (0 bytes, or a
    // database without any). A file SQLite cannot read is not empty.
    static bool holdsNothing(const QString& store);
    // Whether the file's note table has a row; false when it cannot be read.
    static bool holdsNotes(const QString& store);
    // "<store>.unopenable-<time stamp>", with "-2", "-3"… when that name is
    // already taken by this store's or a side file's quarantine.
    static QString quarantinePath(const QString& store, const QDateTime& now);

private:
    [[noreturn]] void stop(const QString& message);
    std::unique_ptr<ModelContainer> createContainer(const QString& store);
    // Moves the store aside and opens a fresh one in its place; stops with
    // `fatal` when either fails.
    std::unique_ptr<ModelContainer> quarantineAndCreateFresh(
        const QString& store, const QString& reason, const QString& fatal, Result& result);
    // Brings the readable rows of the file just moved aside, and the mirror's
    // that it did not give, into the fresh store before it opens.
    void recover(const QString& store, Result& result);

    Options m_options;
    UserDefaults& m_defaults;
    const Clock& m_clock;
    QString m_mirror;
    QString m_lastQuarantine; // the path the last quarantine moved the store to
    QString m_storePath; // the store this run opens, once settled
};

} // namespace corvane
