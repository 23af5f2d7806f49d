/*
 * Works out where the kept parts of the video and audio tracks land once the cuts are closed up.
 * It clips the kept ranges against one track at a time, the video first, and places what remains
 * on a timeline shared by the tracks, then checks that the result fills the kept duration.
 */
#include "app/screen-recording/ScreenRecordingMP4Composition.h"

#include "app/screen-recording/ScreenRecordingMP4ExportError.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using MapCase = ScreenRecordingMP4ExportError::Case;

[[noreturn]] void failMap(MapCase value) { throw ScreenRecordingMP4ExportError(value); }

constexpr double mapTolerance = 0.001;

} // namespace

ScreenRecordingSegmentMap ScreenRecordingSegmentMap::make(const ScreenRecordingSourceTrackRange& video,
    const QList<ScreenRecordingSourceTrackRange>& audio, const QList<ScreenRecordingEditRange>& keptRanges,
    const CancellationToken& token)
{
    ScreenRecordingSegmentMap map;
    double sum = 0;
    for (const ScreenRecordingEditRange& range : keptRanges)
        sum += range.end - range.start;
    // An empty list sums to 0 and is refused here; the negated comparison would catch NaN as well.
    if (!std::isfinite(sum) || !(sum > 0))
        failMap(MapCase::invalidEdit);
    map.duration = sum;

    bool hasVideo = false;
    for (qsizetype t = 0; t <= audio.size(); ++t) {
        token.throwIfCancelled();
        const bool isVideo = t == 0;
        const ScreenRecordingSourceTrackRange& range = isVideo ? video : audio[t - 1];
        if (!std::isfinite(range.start) || !std::isfinite(range.duration))
            failMap(MapCase::invalidInput);
        // An empty audio track is left out quietly, while an empty video track falls through to
        // the failure below.
        if (!isVideo && range.duration == 0)
            continue;
        if (!(range.duration > 0))
            failMap(MapCase::invalidInput);
        const double trackEnd = range.start + range.duration;

        ScreenRecordingTrackSegments track;
        track.video = isVideo;
        // Keeps the position in the source file even when earlier tracks were skipped; audioTracks
        // relies on it and subtracts 1.
        track.sourceTrack = int(t);
        double segmentStart = 0;
        double cursor = 0;
        for (qsizetype j = 0; j < keptRanges.size(); ++j) {
            token.throwIfCancelled();
            const ScreenRecordingEditRange& kept = keptRanges[j];
            const double partStart = std::max(kept.start, range.start);
            const double partEnd = std::min(kept.end, trackEnd);
            if (partEnd > partStart) {
                // A track that starts late inside a stretch keeps its offset. With 2 to 5 and 8 to
                // 10 kept, audio running from 3 to 9 gives 3 to 5 placed at 1 and 8 to 9 placed at
                // 3, leaving the first second silent.
                const double at = segmentStart + (partStart - kept.start);
                const double gap = at - cursor;
                if (!std::isfinite(gap) || gap < 0)
                    failMap(MapCase::invalidEdit);
                track.parts.append({partStart, partEnd, at, int(j)});
                cursor = at + (partEnd - partStart);
            }
            segmentStart += kept.end - kept.start;
        }
        if (track.parts.isEmpty())
            continue;
        const ScreenRecordingTrackPart& last = track.parts.last();
        track.end = last.at + (last.sourceEnd - last.sourceStart);
        if (!(std::abs(track.end - cursor) <= mapTolerance))
            failMap(MapCase::invalidEdit);
        hasVideo = hasVideo || isVideo;
        map.tracks.append(std::move(track));
    }
    double end = 0;
    for (const ScreenRecordingTrackSegments& track : map.tracks)
        end = std::max(end, track.end);
    // One track reaching the full duration is enough, so audio may end early. If 0 to 10 is kept
    // but the longest track stops at 9, the edit is refused.
    if (!hasVideo || !(std::abs(end - sum) <= mapTolerance))
        failMap(MapCase::invalidEdit);
    return map;
}

QList<int> ScreenRecordingSegmentMap::audioTracks() const
{
    QList<int> result;
    for (const ScreenRecordingTrackSegments& track : tracks)
        if (!track.video)
            result.append(track.sourceTrack - 1);
    return result;
}

} // namespace corvane
