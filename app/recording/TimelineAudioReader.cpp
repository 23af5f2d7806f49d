/*
 * Turns a list of timed segments into a plan of file and silence items, then plays that plan back
 * as one stream. The constructor measures the files and fixes the frame count of each item, so the
 * total is known before any audio is decoded. After that read walks the plan in order, and its
 * position within an item, the open file and the plan index carry over from one call to the next,
 * which makes the reader forward-only.
 */
#include "app/recording/TimelineAudioReader.h"

#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

qint64 framesFor(double seconds, double rate) { return qint64(std::llround(seconds * rate)); }

double secondsBetween(const QDateTime& from, const QDateTime& to) { return double(from.msecsTo(to)) / 1000.0; }

// The real length of a usable segment file, in seconds.
std::optional<double> measuredSeconds(const QString& path)
{
    // The file's own length is preferred to the declared times. A missing or empty file, or one
    // without a usable length, gives no value, and the constructor then puts silence in its place.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0)
        return std::nullopt;
    const std::optional<AudioFileDuration> duration = AudioFileDuration::of(path);
    if (!duration || duration->frames <= 0 || duration->sampleRate <= 0)
        return std::nullopt;
    return duration->seconds();
}

} // namespace

TimelineAudioReader::TimelineAudioReader(const QList<ParallelRecordingManager::AudioSegment>& segments,
    const QDateTime& recordingStart, const std::optional<QDateTime>& recordingStop, double targetSampleRate)
    : m_targetSampleRate(targetSampleRate)
{
    // Written as a negated comparison so that NaN is refused too, along with zero and negative
    // rates.
    if (!(targetSampleRate > 0))
        throw ReaderError(ReaderError::Case::bufferCreationFailed);
    QList<ParallelRecordingManager::AudioSegment> sorted = segments;
    // The cursor logic needs segments in start order; those with equal starts keep the order of
    // the list.
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });

    // The cursor runs in milliseconds since the start, with the files' real
    // lengths kept exact in seconds beside it.
    QDateTime cursor = recordingStart;
    // QDateTime holds whole milliseconds, so the rest is kept here. A file of 2.0005 s leaves the
    // cursor at 2000 ms and 0.0005 here. If the next segment starts at 2500 ms, the gap is 0.4995
    // s, or 7992 frames at 16000 Hz, which with the file's 32008 makes exactly 40000.
    double cursorFraction = 0; // seconds past `cursor` below a millisecond
    auto gapTo = [&](const QDateTime& t) { return secondsBetween(cursor, t) - cursorFraction; };
    for (const auto& segment : sorted) {
        const double gap = gapTo(segment.startedAt);
        // Gaps of up to 10 ms are not filled, and a negative one, from overlapping segments, adds
        // nothing either.
        if (gap > 0.01) {
            m_plan.push_back({ PlanKind::silence, {}, framesFor(gap, targetSampleRate) });
            cursor = segment.startedAt;
            cursorFraction = 0;
        }
        if (const std::optional<double> d = measuredSeconds(segment.url)) {
            m_plan.push_back({ PlanKind::file, segment.url, framesFor(*d, targetSampleRate) });
            const qint64 wholeMs = qint64(std::floor(*d * 1000.0));
            cursor = segment.startedAt.addMSecs(wholeMs);
            cursorFraction = *d - double(wholeMs) / 1000.0;
        } else {
            // An unusable segment still takes up its declared time, so what follows keeps its
            // place. An end at or before the start adds no item.
            const double declared = secondsBetween(segment.startedAt, segment.endedAt);
            if (declared > 0)
                m_plan.push_back({ PlanKind::silence, {}, framesFor(declared, targetSampleRate) });
            cursor = segment.endedAt;
            cursorFraction = 0;
        }
    }
    if (recordingStop) {
        const double tail = gapTo(*recordingStop);
        if (tail > 0.01)
            m_plan.push_back({ PlanKind::silence, {}, framesFor(tail, targetSampleRate) });
    }
    // Rounding can leave an item with no frames; dropping it keeps such a file from being in the
    // plan at all.
    std::erase_if(m_plan, [](const PlanItem& item) { return item.targetFrames < 1; });
    for (const PlanItem& item : m_plan)
        m_totalFrames += item.targetFrames;
}

TimelineAudioReader::~TimelineAudioReader() = default;

void TimelineAudioReader::advance()
{
    // The four fields change together. An m_fileEnded left over from one file would turn the next
    // into silence, and an m_file left open would supply the wrong audio.
    ++m_planIndex;
    m_emittedInItem = 0;
    m_file.reset();
    m_fileEnded = false;
}

int TimelineAudioReader::read(AudioPCMBuffer& buffer, int frameCount)
{
    if (buffer.format().sampleRate != m_targetSampleRate || buffer.channelCount() != 1)
        throw ReaderError(ReaderError::Case::formatMismatch);
    if (!buffer.channel(0))
        throw ReaderError(ReaderError::Case::bufferCreationFailed);
    const int wanted = std::min(frameCount, buffer.frameCapacity());
    float* out = buffer.channel(0);
    int written = 0;
    while (written < wanted) {
        // Leaving a finished item also closes its file, so audio beyond the planned frames is cut
        // off.
        while (m_planIndex < m_plan.size() && m_plan[m_planIndex].targetFrames - m_emittedInItem <= 0)
            advance();
        if (m_planIndex >= m_plan.size())
            break;
        const PlanItem& item = m_plan[m_planIndex];
        // The minimum is taken in 64 bits before narrowing; the result is at most the frames still
        // wanted, so a long item cannot overflow the int.
        const int n = int(std::min<qint64>(item.targetFrames - m_emittedInItem, wanted - written));
        int produced = 0;
        if (item.kind == PlanKind::file) {
            // Opened when its item is first reached, at the target rate and in mono, to match the
            // planned frames. Without the m_fileEnded check a file that ran out early would be
            // opened again and replayed from its start.
            if (!m_file && !m_fileEnded)
                m_file = std::make_unique<AudioFileReader>(item.url, int(m_targetSampleRate), 1);
            float* at = out + written;
            // One read may deliver less than asked, so it repeats until the share is full or a
            // read returns 0. A file that ends midway leaves a partial count, and the next round
            // of the outer loop pads the rest.
            while (m_file && produced < n) {
                float* plane = at + produced;
                const int got = m_file->read(&plane, n - produced);
                if (got == 0) {
                    m_file.reset();
                    m_fileEnded = true;
                }
                produced += got;
            }
        }
        // Silence, or the padding of a file shorter than its place.
        if (produced == 0) {
            std::fill_n(out + written, n, 0.0f);
            produced = n;
        }
        m_emittedInItem += produced;
        written += produced;
    }
    buffer.setFrameLength(written);
    m_framePosition += written;
    return written;
}

} // namespace corvane
