#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingMP4Composition.h"
#include "core/async/CancellationToken.h"

#include <QList>
#include <QString>

namespace corvane {

// Copies the compressed media of the kept stretches into a new MP4 at
// `destination` as the segment map places them, with no metadata and the
// index at the front. Each stretch's video must begin on a key frame: media
// between a cut and the next key frame could only be kept by re-encoding,
// which this does not do, so such a stretch is refused. Throws
// ScreenRecordingMP4ExportError (passthroughUnavailable for what cannot be
// copied, exportFailed for a failed write), CancellationError, or
// std::runtime_error when the source cannot be read.
void copyKeptStretchesToMP4(const QString& source, const QString& destination, const ScreenRecordingSegmentMap& map,
    const QList<ScreenRecordingEditRange>& keptRanges, const CancellationToken& token);

} // namespace corvane
