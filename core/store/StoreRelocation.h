#pragma once

#include "core/util/RawEnum.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane {

// How a store backup waits on a busy source: SQLite's busy time-out on the
// source, then a pause between retried steps. Tests shorten the waits.
struct StoreBackupPacing {
    int sourceBusyTimeoutMs = 5000;
    int maxBusyRetries = 50;
    int retryPauseMs = 100;
    // Sleeps for real when empty.
    std::function<void(int ms)> pause;
};

// Brings a store left at an older place to the store's own place: the newest
// legacy file that holds this application's tables is copied with SQLite's
// online backup, verified and moved into place. Legacy files are never changed.
class StoreRelocation {
public:
    enum class Outcome { notNeeded, copied, startedFresh, copyFailed };

    // What a legacy path holds.
    class CandidateState {
    public:
        enum class Kind { foreign, unreadable, missing, corvane };

        // An SQLite database without "ZNOTE", with the entity names of its key table.
        static CandidateState foreign(QStringList entities);
        static CandidateState unreadable(QString message);
        static CandidateState missing();
        static CandidateState corvane();

        Kind kind() const { return m_kind; }
        const QStringList& entities() const { return m_entities; }
        const QString& message() const { return m_message; }
        QString logDescription() const;

        bool operator==(const CandidateState&) const = default;

    private:
        CandidateState(Kind kind, QStringList entities, QString message);
        Kind m_kind;
        QStringList m_entities;
        QString m_message;
    };

    struct Candidate {
        QString url;
        CandidateState state;
        bool operator==(const Candidate&) const = default;
    };

    struct Result {
        Outcome outcome = Outcome::notNeeded;
        std::optional<QString> source;
        QList<Candidate> candidates;
        std::optional<QString> failure;

        // The legacy source when its copy failed (used in place for this
        // launch), else the given store path.
        QString storeURLToOpen(const QString& store) const;
        bool replacedStore() const;
        QMap<QString, QString> logMetadata() const;

        bool operator==(const Result&) const = default;
    };

    class RelocationError : public std::runtime_error {
    public:
        explicit RelocationError(const QString& description);
        std::optional<QString> errorDescription() const { return QString::fromUtf8(what()); }
    };

    // A failure of a file operation (creating the folder, moving the copy).
    class FileError : public std::runtime_error {
    public:
        explicit FileError(const QString& description);
    };

    // Never throws: every failure ends in the result.
    static Result relocate(const QString& destination, const QStringList& legacyStores);
    // Reads the file without changing it.
    static CandidateState probe(const QString& path);
    // Throws RelocationError or FileError; leaves no temporary file behind.
    static void copyStore(const QString& source, const QString& destination, const StoreBackupPacing& pacing = {});
    static void backupStore(const QString& source, const QString& destination, const StoreBackupPacing& pacing = {});
    // Removes the file and its companions, ignoring every failure.
    static void removeStoreFiles(const QString& path);
    static std::optional<QString> pickNewest(const QStringList& urls, const QHash<QString, QDateTime>& dates);

    // The temporary name a copy is made under before it is moved into place.
    static QString temporaryPath(const QString& destination);
};

template <> struct RawEnumTraits<StoreRelocation::Outcome> {
    static constexpr std::array values {
        RawCase { StoreRelocation::Outcome::notNeeded, "not_needed" },
        RawCase { StoreRelocation::Outcome::copied, "copied" },
        RawCase { StoreRelocation::Outcome::startedFresh, "started_fresh" },
        RawCase { StoreRelocation::Outcome::copyFailed, "copy_failed" },
    };
};

} // namespace corvane
