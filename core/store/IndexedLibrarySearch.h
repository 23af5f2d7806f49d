#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace corvane {

class ModelContext;
namespace sqlite {
class Connection;
} // namespace sqlite

// The library's search (title, notes, preview, finished transcripts, each
// lower-cased, holding the lower-cased query) answered from the notes the
// store's text index names (`StoreTextIndex`) and those whose kept preview
// holds the query or is not kept yet (`StorePreviewText`), each checked
// against its own text: a first search reads a few rows, not the library.
// A query the index cannot narrow (one or two characters, any beyond ASCII)
// is answered from one pass over the notes' own text with their kept
// previews, then over the transcripts of the notes not found by then:
// nothing is copied, decoded or stripped of markup for the notes that do
// not need it.
class IndexedLibrarySearch {
public:
    explicit IndexedLibrarySearch(ModelContext& store);
    ~IndexedLibrarySearch();
    IndexedLibrarySearch(const IndexedLibrarySearch&) = delete;
    IndexedLibrarySearch& operator=(const IndexedLibrarySearch&) = delete;

    // The keys of the live notes that match, as committed; none where the
    // query holds a line break or U+0000, the file lacks the kept previews
    // (or, for a query the index narrows, the index), or too many previews
    // are still to be kept for this to pay. Throws PersistenceError; the
    // connection is opened again on the next call.
    std::optional<std::unordered_set<qint64>> matches(const QString& lowered);

    // Beyond this many notes without a current kept preview, reading the
    // whole library costs less.
    static constexpr size_t kUnkeptLimit = 2000;

private:
    std::optional<std::unordered_set<qint64>> search(const QString& lowered, const QString& expression);
    std::optional<std::unordered_set<qint64>> scan(const QString& lowered);
    // Whether the file holds the kept previews and, when `narrowing`, the
    // text index; checked again only after its schema changed.
    bool hasTables(bool narrowing);
    void connect();
    // Whether a scan still needs the transcription's text.
    bool isWanted(qint64 transcription) const;

    // What a scan knows of each note key.
    static constexpr unsigned char kGone = 0; // no live note
    static constexpr unsigned char kUnfound = 1;
    static constexpr unsigned char kFound = 2;
    // A transcription of more than one note, in `m_noteOfTranscription`.
    static constexpr qint64 kShared = -1;
    // Beyond this key, a scan leaves the query to a whole read.
    static constexpr qint64 kMostKeys = qint64(1) << 26;

    ModelContext& m_store;
    std::unique_ptr<sqlite::Connection> m_db;
    // The file's schema version when its tables were last looked at.
    std::optional<qint64> m_checkedSchema;
    bool m_hasPreviews = false;
    bool m_hasIndex = false;
    // Of the scan under way, which the connection's filter reads: by note
    // key, what is known of it; by transcription key, its note (0 when of
    // no note still looked for).
    std::vector<unsigned char> m_notes;
    std::vector<qint64> m_noteOfTranscription;
};

} // namespace corvane
