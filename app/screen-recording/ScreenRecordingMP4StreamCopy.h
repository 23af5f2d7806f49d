#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingMP4Composition.h"
#include "core/async/CancellationToken.h"

#include <QList>
#include <QString>

namespace corvane {

// Copies the compressed media of the kept stretches into a new MP4 at
// `destination` as the segment map places them, with no metadata and the
// index at the front. An H.264 stretch that begins between key frames has
// its frames up to the next key frame (at most one key-frame interval)
// re-encoded with the recorder's settings and is copied from there; when
// the encoder's headers cannot match the source's, the kept video is
// re-encoded whole. Other video must begin each stretch on a key frame.
// Throws ScreenRecordingMP4ExportError (passthroughUnavailable for what
// cannot be copied, exportFailed for a failed write or encode),
// CancellationError, or std::runtime_error when the source cannot be read.
void copyKeptStretchesToMP4(const QString& source, const QString& destination, const ScreenRecordingSegmentMap& map,
    const QList<ScreenRecordingEditRange>& keptRanges, const CancellationToken& token);

} // namespace corvane
