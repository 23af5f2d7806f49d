#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace corvane {

// Log fields that describe the store file and its companions on disk and the
// process's use of file descriptors, so a failed store can be told apart from
// a vanished or exhausted one.
class StoreForensics {
public:
    // store_<label>_bytes / store_<label>_inode for the store, "-wal" and
    // "-shm" ("missing" when absent), then "fd_open" and "fd_limit".
    static QMap<QString, QString> capture(const std::optional<QString>& storePath);
};

} // namespace corvane
