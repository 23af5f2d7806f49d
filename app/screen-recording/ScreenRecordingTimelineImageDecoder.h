#pragma once

#include "core/async/CancellationToken.h"

#include <QImage>
#include <QList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

// One picture of the editor's timeline strip.
struct ScreenRecordingTimelineFrame {
    int id = 0; // 0 to 15
    double time = 0;
    std::optional<QImage> image;
};

// Sixteen small pictures along a recording, decoded one at a time.
class ScreenRecordingTimelineImageDecoder {
public:
    static constexpr int frameCount = 16;
    static constexpr int maximumWidth = 192;
    static constexpr int maximumHeight = 128;

    // The middle of each sixteenth; none for a duration that is not positive
    // and finite.
    static QList<ScreenRecordingTimelineFrame> plannedFrames(double duration);
    // How far from its moment a picture may be taken: min(D / 64, 0.25) s.
    static double tolerance(double duration);

    using FrameHandler = std::function<void(int id, double time, std::optional<QImage> image)>;
    // Decodes off the main thread and calls `onFrame` on the calling (main)
    // thread in id order, the next frame only after it returned. A frame that
    // fails comes without an image; after a cancel nothing more is delivered.
    // Never throws.
    static QCoro::Task<void> loadFrames(QUrl url, double duration, FrameHandler onFrame, CancellationToken token = {});
    // Starts the decoding threads ahead of a load, from the main thread.
    static void prepareWorkers();
};

} // namespace corvane
