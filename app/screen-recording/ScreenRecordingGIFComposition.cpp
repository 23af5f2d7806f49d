/*
 * Maps an edited recording onto one continuous export timeline. The plan's kept ranges become
 * segments that pair an export start with a stretch of source time, and the frame source walks
 * those segments, seeking the reader to each and moving its samples to export time. Without a
 * composition the reader's samples pass through unchanged. The token can cancel the building of
 * segments and is handed to each read.
 */
#include "app/screen-recording/ScreenRecordingGIFComposition.h"

#include "app/screen-recording/ScreenRecordingGIFExportError.h"
#include "core/async/CancellationToken.h"

#include <cmath>

namespace corvane {

namespace {

// Timeline arithmetic in 1/600000 s, as the stored plan's times are meant.
constexpr double timescale = 600000;

double quantized(double seconds) { return std::round(seconds * timescale) / timescale; }

[[noreturn]] void fail(ScreenRecordingGIFExportError::Case value) { throw ScreenRecordingGIFExportError(value); }

} // namespace

ScreenRecordingEditedComposition ScreenRecordingEditedComposition::make(double trackStart, double trackEnd,
    const ScreenRecordingEditPlan& plan, double assetDuration, const CancellationToken& token)
{
    using Case = ScreenRecordingGIFExportError::Case;
    if (!plan.isExportable() || !std::isfinite(assetDuration) || !(assetDuration > 0)
        || std::abs(plan.sourceDuration - assetDuration) > 0.001 || std::isnan(trackStart) || std::isnan(trackEnd))
        fail(Case::invalidEdit);
    // NaN bounds have already failed as invalidEdit; infinite, equal or reversed ones count as bad
    // input.
    if (!std::isfinite(trackStart) || !std::isfinite(trackEnd) || !(trackStart < trackEnd))
        fail(Case::invalidInput);

    ScreenRecordingEditedComposition composition;
    double cursor = 0;
    // Kept ranges 2..5 and 8..10 on a track covering 3..9.5 give the segments {1, 3, 5} and {3, 8,
    // 9.5} and a duration of 5.
    for (const ScreenRecordingEditRange& kept : plan.keptRanges()) {
        token.throwIfCancelled();
        const double length = quantized(kept.end - kept.start);
        if (!std::isfinite(length) || !(length > 0))
            fail(Case::invalidEdit);
        const double lo = std::max(kept.start, trackStart);
        const double hi = std::min(kept.end, trackEnd);
        if (lo < hi) {
            // The track's own bounds stay exact; other times are quantized.
            const double sourceStart = lo == trackStart ? trackStart : quantized(lo);
            const double sourceEnd = hi == trackEnd ? trackEnd : quantized(hi);
            const double offset = quantized(lo - kept.start);
            if (!std::isfinite(sourceStart) || !std::isfinite(offset) || !(sourceEnd - sourceStart > 0))
                fail(Case::invalidEdit);
            composition.segments.append({cursor + offset, sourceStart, sourceEnd});
        }
        // Advances by the whole kept range even where the track covers only part, so later
        // segments keep their place.
        cursor += length;
        if (!std::isfinite(cursor))
            fail(Case::invalidEdit);
    }
    if (composition.segments.isEmpty())
        fail(Case::invalidEdit);
    token.throwIfCancelled();
    composition.duration = cursor;
    return composition;
}

ScreenRecordingGIFFrameSource::ScreenRecordingGIFFrameSource(ScreenRecordingVideoReader& reader,
    std::optional<ScreenRecordingEditedComposition> composition, const CancellationToken& token)
    : m_reader(reader)
    , m_composition(std::move(composition))
    , m_token(token)
{
}

// Drops frames held for the last segment before moving on; false means there are no more.
bool ScreenRecordingGIFFrameSource::enterSegment()
{
    ++m_segment;
    m_entry.reset();
    m_pending.reset();
    if (m_segment >= m_composition->segments.size())
        return false;
    if (!m_reader.seek(m_composition->segments[m_segment].sourceStart))
        throw ScreenRecordingVideoReader::DecodeError("the recording cannot seek");
    return true;
}

// m_entry holds the latest sample from before the segment's start, m_pending a sample read while
// that entry is handed out first. With export start 1 and source 3..5, samples at 2.9 and 3.2 come
// out at 1 and 1.2, so the segment does not open on a gap.
std::optional<ScreenRecordingVideoReader::Sample> ScreenRecordingGIFFrameSource::next()
{
    if (!m_composition)
        return m_reader.next(&m_token);
    if (m_segment < 0 && !enterSegment())
        return std::nullopt;
    for (;;) {
        const ScreenRecordingGIFSegment& segment = m_composition->segments[m_segment];
        if (m_pending) {
            auto sample = std::move(*m_pending);
            m_pending.reset();
            sample.time = segment.start + (sample.time - segment.sourceStart);
            return sample;
        }
        auto sample = m_reader.next(&m_token);
        // sourceEnd is exclusive; the sample that reaches it is dropped, as the next segment seeks
        // anew.
        if (!sample || sample->time >= segment.sourceEnd) {
            // A stretch that only a frame from before its start covers shows that frame.
            if (m_entry) {
                auto entry = std::move(*m_entry);
                m_entry.reset();
                entry.time = segment.start;
                return entry;
            }
            if (!enterSegment())
                return std::nullopt;
            continue;
        }
        if (sample->time < segment.sourceStart) {
            m_entry = std::move(sample);
            continue;
        }
        if (m_entry && sample->time > segment.sourceStart) {
            m_pending = std::move(sample);
            auto entry = std::move(*m_entry);
            m_entry.reset();
            entry.time = segment.start;
            return entry;
        }
        // A sample exactly at the start makes the earlier frame unnecessary.
        m_entry.reset();
        sample->time = segment.start + (sample->time - segment.sourceStart);
        return sample;
    }
}

} // namespace corvane
