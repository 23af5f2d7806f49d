#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "core/async/CancellationToken.h"

#include <QList>

namespace corvane {

// One source track's time range in seconds; NaN when the file gives none.
struct ScreenRecordingSourceTrackRange {
    double start = 0;
    double duration = 0;
};

// A piece of a source track placed in the edited recording.
struct ScreenRecordingTrackPart {
    double sourceStart = 0;
    double sourceEnd = 0;
    double at = 0; // where it begins in the edited recording
    int stretch = 0; // the kept stretch it belongs to

    bool operator==(const ScreenRecordingTrackPart&) const = default;
};

struct ScreenRecordingTrackSegments {
    bool video = false;
    int sourceTrack = 0; // 0 the video, 1.. the audio tracks in order
    QList<ScreenRecordingTrackPart> parts;
    double end = 0;
};

// Where every kept stretch of every track lands in the edited recording: each
// stretch at the same place on every track, so picture and sound stay aligned
// when a track starts late or ends early.
struct ScreenRecordingSegmentMap {
    QList<ScreenRecordingTrackSegments> tracks; // the video first, then the audio kept
    double duration = 0;                        // the kept stretches' sum

    // Throws ScreenRecordingMP4ExportError or CancellationError.
    static ScreenRecordingSegmentMap make(const ScreenRecordingSourceTrackRange& video,
        const QList<ScreenRecordingSourceTrackRange>& audio, const QList<ScreenRecordingEditRange>& keptRanges,
        const CancellationToken& token = {});

    // The source audio tracks kept, as indices into the audio list.
    QList<int> audioTracks() const;
};

} // namespace corvane
