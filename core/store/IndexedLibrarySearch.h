#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <unordered_set>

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
class IndexedLibrarySearch {
public:
    explicit IndexedLibrarySearch(ModelContext& store);
    ~IndexedLibrarySearch();
    IndexedLibrarySearch(const IndexedLibrarySearch&) = delete;
    IndexedLibrarySearch& operator=(const IndexedLibrarySearch&) = delete;

    // The keys of the live notes that match, as committed; none where the
    // index cannot narrow the query (see `StoreTextIndex::matchExpression`),
    // the file lacks the index or the kept previews, or too many previews
    // are still to be kept for this to pay. Throws PersistenceError; the
    // connection is opened again on the next call.
    std::optional<std::unordered_set<qint64>> matches(const QString& lowered);

    // Beyond this many notes without a current kept preview, reading the
    // whole library costs less.
    static constexpr size_t kUnkeptLimit = 2000;

private:
    std::optional<std::unordered_set<qint64>> search(const QString& lowered, const QString& expression);

    ModelContext& m_store;
    std::unique_ptr<sqlite::Connection> m_db;
    // The file's schema version when the index was last found in order.
    std::optional<qint64> m_checkedSchema;
};

} // namespace corvane
