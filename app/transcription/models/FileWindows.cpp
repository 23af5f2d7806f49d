/*
 * Decodes a file piece by piece and hands it out in windows, measuring the loudness of its frames
 * along the way. Each step to a new window drops the samples no longer needed, reads ahead just
 * far enough to choose the cut, and then sets the window's size. Positions count from the start of
 * the file; subtracting `m_bufferBegin` turns them into buffer indices.
 */
#include "app/transcription/models/FileWindows.h"

#include "app/transcription/models/EnergyDetector.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr int kChunk = 16384;

} // namespace

FileWindows::FileWindows(const QString& path, double maxSeconds)
    : m_path(path)
    , m_reader(std::make_unique<AudioFileReader>(path, EnergyDetector::sampleRate, 1))
    , m_maxSamples(size_t(maxSeconds * EnergyDetector::sampleRate))
{
    if (const std::optional<AudioFileDuration> length = AudioFileDuration::declared(path);
        length && length->seconds() > 0)
        m_declaredSeconds = length->seconds();
}

FileWindows::~FileWindows() = default;

void FileWindows::fill(size_t count)
{
    while (!m_ended && m_bufferEnd - m_bufferBegin < count) {
        const size_t at = m_buffer.size();
        m_buffer.resize(at + kChunk);
        const int got = m_reader->read16(m_buffer.data() + at, kChunk);
        m_buffer.resize(at + size_t(got));
        m_bufferEnd += size_t(got);
        // The end shows up as a read that returns nothing, so a short read alone does not end the
        // file.
        m_ended = got == 0;
        measureFrames();
    }
}

void FileWindows::measureFrames()
{
    const auto frame = [this](size_t count) {
        m_energies.push_back(
            EnergyDetector::frameEnergy(std::span<const qint16>(m_buffer).subspan(m_measured - m_bufferBegin, count)));
        m_measured += count;
    };
    // Frames follow a grid from the file's start, whatever the window cuts. A shorter one is
    // measured only once the file has ended.
    while (m_measured + EnergyDetector::frameSamples <= m_bufferEnd)
        frame(EnergyDetector::frameSamples);
    if (m_ended && m_measured < m_bufferEnd)
        frame(m_bufferEnd - m_measured);
}

bool FileWindows::next()
{
    if (m_started) {
        if (isLast())
            return false;
        m_begin = end();
    }
    m_started = true;
    // What lies before the window and is measured goes.
    const size_t keep = std::min(m_begin, m_measured);
    // With 960 samples measured and a window starting at 990, the buffer keeps everything from
    // 960, because the frame that starts there still needs its first samples.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(keep - m_bufferBegin));
    m_bufferBegin = keep;
    // One sample past the longest window tells whether the rest is longer.
    fill(m_begin - m_bufferBegin + m_maxSamples + 1);
    // If no more than `m_maxSamples` remain, `fill` has run to the end of the file, so `isLast()`
    // holds for this window. An empty file still gives one window, with no samples.
    const size_t remaining = m_bufferEnd - m_begin;
    m_windowSize = remaining > m_maxSamples
        ? EnergyDetector::utteranceCut(samplesFrom(m_begin), double(m_maxSamples) / EnergyDetector::sampleRate)
        : remaining;
    return true;
}

std::span<const qint16> FileWindows::samplesFrom(size_t at) const
{
    return std::span<const qint16>(m_buffer).subspan(at - m_bufferBegin);
}

// The span points into the buffer, so it is valid until the next call of `next()`.
std::span<const qint16> FileWindows::samples() const { return samplesFrom(m_begin).first(m_windowSize); }

size_t FileWindows::expectedSamples() const
{
    if (m_ended)
        return m_bufferEnd;
    const size_t declared = size_t(m_declaredSeconds.value_or(0) * EnergyDetector::sampleRate);
    return std::max(declared, m_bufferEnd);
}

HeardFile FileWindows::heard() &&
{
    // Windows not yet visited are read here too, so the energies cover the whole file before they
    // are moved out.
    while (next()) { }
    return { m_path, m_bufferEnd, std::move(m_energies), m_declaredSeconds };
}

double HeardFile::seconds() const { return declaredSeconds.value_or(double(sampleCount) / EnergyDetector::sampleRate); }

} // namespace corvane
