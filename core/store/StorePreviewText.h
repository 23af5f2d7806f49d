#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct sqlite3;

namespace corvane {

// The lower-cased list preview of each note (`Note::previewText`), kept in
// the store file beside the note: stripping a body's markup to find its
// preview cost a library's first search most of its time. A kept preview
// counts only while its note's row version (Z_OPT, raised by every save of
// the row, whichever program saves it) is the one it was made from; a
// reader derives the preview of a note without a current one, and
// `keepPending` fills those in after the save.
class StorePreviewText {
public:
    // Creates the table where the file has the note table but not this one.
    // Files without it open as before: their previews are derived until
    // kept. Throws RepairError.
    static void ensure(sqlite3* db);
    // Whether `ensure` would leave the file as it is. Reads only.
    static bool isInOrder(sqlite3* db);

    // Keeps the previews of the notes whose kept one is missing or stale,
    // `rowsPerBatch` notes per short write transaction, and forgets those of
    // notes gone. Returns how many it kept, none when another writer held
    // the file (what is left waits for the next call). Stops early when
    // `stop` says so. Throws RepairError.
    static std::optional<int> keepPending(sqlite3* db, int rowsPerBatch, const std::function<bool()>& stop = {});

    // A preview as kept: lower-cased UTF-8, empty for a note without one
    // (a preview is never empty).
    static QByteArray keptForm(const std::optional<QString>& preview);
    // An SQL expression over a row of ZNOTE: its current kept preview, NULL
    // when it has none yet.
    static const char* currentPreviewSql();
};

} // namespace corvane
