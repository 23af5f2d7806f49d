#pragma once

#include "app/screen-recording/ScreenRecordingEditorMedia.h"

#include <QString>

namespace corvane {

// Reads a recording's container with libavformat, without decoding. Any
// thread; blocking.
class ScreenRecordingAssetProbe {
public:
    // Throws std::runtime_error when the file cannot be opened.
    static ScreenRecordingAssetSummary summary(const QString& path);
    static std::optional<ScreenRecordingVideoTrackFacts> videoTrack(const QString& path);
};

} // namespace corvane
