#pragma once

#include "app/server/generated/APITranscription.h"

#include <QByteArray>

#include <optional>
#include <variant>

namespace corvane {

// One event of a transcription job's event stream, as the records tell it.
using APIJobStreamEvent
    = std::variant<APISSEProgressEventDto, APISSECompletedEventDto, APISSEFailedEventDto, APISSEEnhancedEventDto>;

// The event of one block of the stream (its lines up to the empty line): the
// payload of the last "data:" line, trimmed, chosen by its "type". Nothing for
// a "ping" or a block without data; DecodingError for a payload no record
// reads.
std::optional<APIJobStreamEvent> decodeJobStreamEvent(QByteArrayView block);

} // namespace corvane
