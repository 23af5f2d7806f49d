#pragma once

#include "realtime/journal/RealtimeFinalizationRecord.h"

#include <functional>
#include <optional>

namespace corvane {

// Where finalization records live. Both operations block while they wait for
// the account's lock, so they run off the main thread, and fail by throwing.
class RealtimeFinalizationStore {
public:
    using Transform
        = std::function<RealtimeFinalizationRecord(const std::optional<RealtimeFinalizationRecord>& current)>;

    virtual ~RealtimeFinalizationStore() = default;

    // The recording's record, or nothing when it has none.
    virtual std::optional<RealtimeFinalizationRecord> loadRecord(const RealtimeRecordingIdentity& identity) = 0;
    // Replaces the record by `transform` of the current one, atomically with
    // respect to every other user of the journal; returns the record on disk.
    virtual RealtimeFinalizationRecord updateRecord(
        const RealtimeRecordingIdentity& identity, const Transform& transform)
        = 0;
};

} // namespace corvane
