#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ModelContext;
namespace sqlite {
class Connection;
} // namespace sqlite

// Asks the store's text index (`StoreTextIndex`) which notes may match, on a
// reader connection of its own opened at first use. Reads nothing else, so
// a first search costs a few pages of the index, whatever the library's size.
class StoreTextSearch {
public:
    explicit StoreTextSearch(ModelContext& store);
    ~StoreTextSearch();
    StoreTextSearch(const StoreTextSearch&) = delete;
    StoreTextSearch& operator=(const StoreTextSearch&) = delete;

    // Calls `visit` with the key of each live note the index holds for the
    // match expression, in the order of a search's results, until it
    // returns false. Throws when the index is missing, out of order or
    // cannot be read; the connection is then opened again on the next call.
    void forEachCandidate(const QString& matchExpression, const std::function<bool(qint64 key)>& visit);
    // How many calls have failed, to tell the first failure from repeats.
    int failures() const { return m_failures; }

private:
    ModelContext& m_store;
    std::unique_ptr<sqlite::Connection> m_db;
    // The file's schema version when the index was last found in order.
    std::optional<qint64> m_checkedSchema;
    int m_failures = 0;
};

} // namespace corvane
