/*
 * Saves with a bounded retry, so that a short lock held by another process does not fail a tool
 * call. Each failure is converted to MCPStoreError first, because the decision to retry reads its
 * domain and codes, including those of wrapped errors.
 */
#include "mcp/MCPStoreSave.h"

#include "mcp/MCPTool.h"
#include "platform/persistence/ModelContext.h"

#include <chrono>
#include <thread>

namespace corvane {

namespace {

constexpr int kMaxAttempts = 3;
constexpr qint64 kRetryDelayMs = 100;

} // namespace

bool isSQLiteBusyOrLocked(const MCPStoreError& error)
{
    if (error.domain().contains(QStringLiteral("sqlite"), Qt::CaseInsensitive)
        && (error.code() == 5 || error.code() == 6))
        return true;
    if (const MCPStoreError* underlying = error.underlyingError(); underlying && isSQLiteBusyOrLocked(*underlying))
        return true;
    for (const MCPStoreError& detailed : error.detailedErrors()) {
        if (isSQLiteBusyOrLocked(detailed))
            return true;
    }
    return false;
}

void saveWithBusyRetry(const std::function<void()>& save, const std::function<void()>& rollback,
    const std::function<void(qint64)>& sleep)
{
    for (int attempt = 1;; ++attempt) {
        // Held outside the try, so the wait and the rollback run after the handler has ended.
        std::optional<MCPStoreError> failure;
        try {
            save();
            return;
        } catch (...) {
            failure = MCPStoreError::fromCurrentException();
        }
        // With every attempt busy, attempts 1 and 2 each wait 100 ms and attempt 3 falls through
        // to the rollback, 200 ms of waiting in all. Any other error gives up at once.
        if (attempt < kMaxAttempts && isSQLiteBusyOrLocked(*failure)) {
            if (sleep)
                sleep(kRetryDelayMs);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(kRetryDelayMs));
            continue;
        }
        // Nothing that failed to save may stay pending for the next call.
        rollback();
        throw *failure;
    }
}

void saveWithBusyRetry(MCPToolContext& context)
{
    saveWithBusyRetry([&] { context.store.save(); }, [&] { context.store.rollback(); }, context.sleep);
}

} // namespace corvane
