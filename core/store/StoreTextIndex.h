#pragma once

#include "platform/persistence/Schema.h"

#include <QString>

#include <optional>
#include <vector>

struct sqlite3;

namespace corvane {

// A trigram full-text index inside the store file over each note's own text
// (title, notes, Markdown notes, transcript text) and each transcription's
// text (the cleaned one when present). Triggers mark every row written as
// pending, so that every writer of the file keeps it right, whichever build
// it is, and `indexPending` takes pending rows in after their save; until
// then a search takes them as candidates. It only narrows a search to the
// notes worth checking: its case folding is SQLite's, not Qt's, so each
// candidate is checked exactly by the caller.
class StoreTextIndex {
public:
    // Creates the index where the file has the note tables but not the
    // index, and builds it again where its tables or triggers differ from
    // these or it cannot be read; a file of an earlier build whose index is
    // exact only gets these triggers. Writes nothing when it is in order.
    // Throws RepairError.
    static void ensure(sqlite3* db);
    // Whether `ensure` would leave the file as it is. Reads only.
    static bool isInOrder(sqlite3* db);
    // Whether the file's index tables and triggers are exactly these. A
    // missing trigger leaves the index behind the notes, so readers check
    // this again whenever the file's schema changed.
    static bool isDefined(sqlite3* db);

    // The full-text query for a lower-cased search (each of its trigrams,
    // anywhere in a row: more rows than hold the text, never fewer), or
    // none where the index cannot narrow it without missing a note a
    // case-insensitive comparison finds: fewer than three characters, any
    // character beyond ASCII, a line break or U+0000.
    static std::optional<QString> matchExpression(const QString& lowered);

    // Keys of the live notes whose own text or any recording's
    // transcription matches the expression bound to ?1 or is not indexed
    // yet, in the order of a search's results (newest `updatedAt` first,
    // then the key).
    static const char* candidateNotesSql();

    // Brings up to `limit` notes and as many transcriptions up to date in
    // the index, lowest keys first, in one write transaction: the old text
    // of rows changed or gone is forgotten first, then pending rows' text is
    // taken in. Returns how many rows it did (0 when none was waiting, and
    // then it writes nothing), none when another writer holds the file.
    // Throws RepairError.
    static std::optional<int> indexPending(sqlite3* db, int limit);

    // The insert triggers as one statement each over a save's new rows.
    static std::vector<InsertTriggerSet> insertTriggerSets();
};

} // namespace corvane
