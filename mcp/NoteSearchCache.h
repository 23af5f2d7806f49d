#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvane {

class ModelContext;
class Note;

// What a search keeps for the next one: the notes it read (so the next
// search finds them registered instead of building them again) and each
// one's merged transcript, lower-cased, as UTF-8. The transcripts' own
// objects are not kept.
//
// Everything is dropped as soon as another connection (the application)
// has committed anything, so nothing kept can be stale; this context's own
// saves change no transcript.
class NoteSearchCache {
public:
    // Beyond this many notes nothing more is kept, to bound memory.
    static constexpr size_t maxNotes = 20000;

    // A lower-cased query prepared for searching many transcripts: a
    // skipping search (Horspool) compares a fraction of each one.
    class Query {
    public:
        explicit Query(const QString& lowered);
        // Whether lower-cased UTF-8 text contains the query.
        bool isIn(const QByteArray& text) const;

    private:
        QByteArray m_utf8;
        std::array<qsizetype, 256> m_skip {};
    };

    explicit NoteSearchCache(ModelContext& store);

    // Call before a search: drops everything when the store changed
    // elsewhere. Throws what the store throws.
    void validate();
    // Reads the transcripts of those of `notes` not kept yet, in one go.
    // Throws what the store throws.
    void load(const std::vector<std::shared_ptr<Note>>& notes);
    // Whether the note's merged transcript, lower-cased, contains the query.
    // Throws what the store throws.
    bool transcriptContains(const std::shared_ptr<Note>& note, const Query& query);
    void clear();
    size_t size() const { return m_entries.size(); }


private:
    struct Entry {
        std::shared_ptr<Note> note;
        QByteArray lowered;
    };

    void keep(const std::shared_ptr<Note>& note, const QString& lowered);

    ModelContext& m_store;
    std::unordered_map<const Note*, Entry> m_entries;
    std::optional<qint64> m_dataVersion;
};

} // namespace corvane
