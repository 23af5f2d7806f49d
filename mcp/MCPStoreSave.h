#pragma once

#include "mcp/MCPStoreError.h"

#include <functional>

namespace corvane {

struct MCPToolContext;

// True for SQLite's busy (5) and locked (6) codes in a domain that names
// SQLite (any letter case), found on the error itself, its underlying error
// or any of its detailed errors, at any depth.
bool isSQLiteBusyOrLocked(const MCPStoreError& error);

// Saves the tool context's store. While the store is busy or locked another
// process holds it: up to two more attempts, 0.1 s apart. On the final
// failure the pending changes are rolled back and that failure is thrown as
// MCPStoreError.
void saveWithBusyRetry(MCPToolContext& context);

// The same rule over any save and rollback, for callers with a store of
// their own.
void saveWithBusyRetry(const std::function<void()>& save, const std::function<void()>& rollback,
    const std::function<void(qint64)>& sleep);

} // namespace corvane
