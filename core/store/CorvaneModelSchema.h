#pragma once

#include "platform/persistence/Schema.h"

namespace corvane {

// The one schema of the notes store: Note, NoteRecording, LocalTranscription,
// NoteFolder and NoteRevision, in this order, at version 1.0.0. There are no
// migration stages.
class CorvaneModelSchema {
public:
    CorvaneModelSchema() = delete;

    static constexpr SchemaVersion version { 1, 0, 0 };

    // A new schema object on every call.
    static Schema schema();
};

} // namespace corvane
