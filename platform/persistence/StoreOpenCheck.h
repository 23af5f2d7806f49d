#pragma once

#include <QString>

namespace corvane {

class Schema;

// Whether opening the store file at `path` over `schema` would write to it:
// a table, index or key row it lacks, or a journal other than WAL. Also
// true when there is no such file or it cannot be read. Reads only.
bool openingChangesStore(const Schema& schema, const QString& path);

} // namespace corvane
