#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "core/store/StoreRelocation.h"
#include "core/util/RawEnum.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace corvane {

// A file operation on a store's file set failed; the text names the file.
class StoreFileError : public std::runtime_error {
public:
    explicit StoreFileError(const QString& description);
};

// The second copy of the notes store. It is taken after the store opened and
// at every orderly quit, and brought back before the store opens when the
// store is missing or older than it.
//
// The mirror is made with SQLite's online backup, never by copying the files
// of a store that is open: a write-ahead-log store copied file by file can be
// torn between its main file and its log. The mirror file carries the store's
// main-file date, so that comparing the two by date keeps meaning "which
// holds the later content" and an unchanged store never looks older than its
// own mirror.
class StoreMirror {
public:
    enum class Decision { noCandidates, keepPrimary, suppressed, restore };
    enum class MirrorOutcome { noStore, storeOlder, mirrored, failed };

    // Copies the store over the mirror when the store's file set is at least
    // as new. Never throws; failures are logged.
    static MirrorOutcome mirrorStore(const QString& store, const QString& mirror, const StoreBackupPacing& pacing = {});
    // Copies the mirror over the store when the store is missing or older,
    // and records the decision. Never throws; failures are logged.
    static Decision restoreStoreByRecency(const QString& store, const QString& mirror, const RemoteLogSink& log);

    // The destination's side files are removed first; then for the file,
    // "-wal" and "-shm": the destination file is removed and the source's
    // copied when it exists, keeping its modification date. Throws
    // StoreFileError at the first failure.
    static void copyStoreFiles(const QString& from, const QString& to);
    // Creates the folder that holds `file`; a failure is ignored.
    static void ensureParentDirectory(const QString& file);
    static bool isRestoreCandidate(const QString& candidate, const QString& store);
    // The distant past when the file cannot be read.
    static QDateTime fileModificationDate(const QString& file);
    // Sets a file's modification date; false when it cannot.
    static bool setFileModificationDate(const QString& file, const QDateTime& date);
};

template <> struct RawEnumTraits<StoreMirror::Decision> {
    static constexpr std::array values {
        RawCase { StoreMirror::Decision::noCandidates, "no_candidates" },
        RawCase { StoreMirror::Decision::keepPrimary, "keep_primary" },
        RawCase { StoreMirror::Decision::suppressed, "suppressed" },
        RawCase { StoreMirror::Decision::restore, "restore" },
    };
};

} // namespace corvane
