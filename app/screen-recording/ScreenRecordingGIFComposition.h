#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingVideoReader.h"

#include <QList>

#include <optional>

namespace corvane {

class CancellationToken;

// One stretch of the source placed in the edited timeline.
struct ScreenRecordingGIFSegment {
    double start = 0; // where it begins in the edited timeline
    double sourceStart = 0;
    double sourceEnd = 0;

    bool operator==(const ScreenRecordingGIFSegment&) const = default;
};

// The plan's kept stretches back to back: the source ranges that overlap the
// video track, with empty time wherever a stretch has no video.
struct ScreenRecordingEditedComposition {
    QList<ScreenRecordingGIFSegment> segments;
    double duration = 0; // the summed kept length

    // Throws ScreenRecordingGIFExportError (invalidEdit, invalidInput) or
    // CancellationError.
    static ScreenRecordingEditedComposition make(double trackStart, double trackEnd,
        const ScreenRecordingEditPlan& plan, double assetDuration, const CancellationToken& token);
};

// The frames a GIF export samples: the recording's own, or the edited
// timeline's with their times moved to where their stretch is placed.
class ScreenRecordingGIFFrameSource {
public:
    ScreenRecordingGIFFrameSource(ScreenRecordingVideoReader& reader,
        std::optional<ScreenRecordingEditedComposition> composition, const CancellationToken& token);

    // Throws ScreenRecordingVideoReader::DecodeError or CancellationError.
    std::optional<ScreenRecordingVideoReader::Sample> next();

private:
    bool enterSegment();

    ScreenRecordingVideoReader& m_reader;
    std::optional<ScreenRecordingEditedComposition> m_composition;
    const CancellationToken& m_token;
    qsizetype m_segment = -1;
    // The last frame before a stretch's start, shown at its beginning.
    std::optional<ScreenRecordingVideoReader::Sample> m_entry;
    std::optional<ScreenRecordingVideoReader::Sample> m_pending;
};

} // namespace corvane
