#pragma once

#include "platform/persistence/Predicate.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

enum class SortOrder { Forward, Reverse };

// Sorts by one attribute. Absent values come first in forward order; text
// compares by code point; rows equal on every key keep the store's order.
struct SortDescriptor {
    QString key;
    SortOrder order = SortOrder::Forward;
};

// What to fetch of the records of type T.
template <class T> struct FetchDescriptor {
    Predicate predicate;
    std::vector<SortDescriptor> sortBy;
    std::optional<qint64> fetchLimit;
    qint64 fetchOffset = 0;
    // Relationships to load together with the results, to save one query per
    // object later: "recordings", or a path such as "recordings.transcription".
    QStringList relationshipKeyPathsForPrefetching;
    // A test SQL cannot express; runs in memory on the rows the predicate
    // selected (limit and offset then apply after it).
    std::function<bool(const T&)> filter;
};

} // namespace corvane
