#pragma once

// What the parts of NoteTranscriptionService share: the remote log's
// category, the fetch of a record that may be gone, and whole seconds.
// Internal to transcription.

#include "core/telemetry/RemoteLogger.h"

#include <QUuid>
#include <QtGlobal>

#include <cmath>
#include <memory>
#include <optional>

namespace corvane {

class LocalTranscription;
class ModelContext;

namespace note_transcription {

constexpr auto kServiceCategory = RemoteLogger::Category::transcription;

// The record, or null when it is gone or cannot be read.
std::shared_ptr<LocalTranscription> quietFetch(const QUuid& id, ModelContext* context);

inline qint64 wholeSeconds(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) >= 9.2e18)
        return 0;
    return qint64(*seconds);
}

} // namespace note_transcription

} // namespace corvane
