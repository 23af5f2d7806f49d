#pragma once

#include "core/telemetry/Log.h"
#include "platform/persistence/FetchDescriptor.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"

#include <limits>
#include <optional>

namespace corvane {

// The number of records the fetch would return, or none when the store cannot
// tell: a failed count must never pass for a number in a diagnosis.
template <class T>
std::optional<qint64> fetchCountIfAvailable(const FetchDescriptor<T>& descriptor, ModelContext& context)
{
    try {
        const qint64 count = context.fetchCount(descriptor);
        if (count == std::numeric_limits<qint64>::max())
            return std::nullopt;
        return count;
    } catch (const PersistenceError& error) {
        qCInfo(Log::storage()).noquote() << "count unavailable:" << error.reason();
        return std::nullopt;
    }
}

} // namespace corvane
