#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingFormat.h"
#include "core/async/CancellationToken.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// How the GIF's frames share the exported duration, in hundredths of a second:
// every end computed afresh from the exact grid, the last taking what remains.
struct GIFFrameTiming {
    std::int64_t count = 0;      // N
    std::int64_t totalDelay = 0; // T

    // Nothing when the duration is not positive and finite or the counts are
    // out of range.
    static std::optional<GIFFrameTiming> make(double duration, int framesPerSecond);
    std::int64_t endOf(std::int64_t frame, std::int64_t previousEnd) const;
    std::vector<int> delays() const;

    double duration = 0;
    int framesPerSecond = 1;
};

// Samples the recording (through the plan when one is given) at
// `framesPerSecond` into an animated GIF created at `destination`, which must
// not exist. Runs off the main thread and reports no progress. Throws
// ScreenRecordingGIFExportError or CancellationError; on any failure after
// the file was created the file is removed. The recording is never touched.
QCoro::Task<QUrl> writeScreenRecordingGIF(QUrl source, QUrl destination, int framesPerSecond,
    ScreenRecordingGIFSize size, std::optional<ScreenRecordingEditPlan> plan, CancellationToken token = {});

// The same, on the calling thread.
QUrl writeScreenRecordingGIFNow(const QUrl& source, const QUrl& destination, int framesPerSecond,
    ScreenRecordingGIFSize size, const std::optional<ScreenRecordingEditPlan>& plan, const CancellationToken& token);

} // namespace corvane
