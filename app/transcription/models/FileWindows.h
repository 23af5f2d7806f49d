#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

class AudioFileReader;

// What a pass over a file leaves for the speaker separation: the file to
// read again, its length, and the loudness of each 10 ms frame of it.
struct HeardFile {
    QString path;
    size_t sampleCount = 0;
    std::vector<float> frameEnergies; // EnergyDetector::frameEnergies of the whole file
    std::optional<double> declaredSeconds; // the length its container gives, if it gives one

    // The audio's length: its container's, or else what decoded.
    double seconds() const;
};

// A file's 16 kHz mono samples, decoded as they are needed and handed out in
// windows of at most `maxSeconds`, each cut where EnergyDetector::utterances
// cuts the whole: memory holds about one window, whatever the file's length.
// Throws MediaError as AudioFileReader does.
class FileWindows {
public:
    FileWindows(const QString& path, double maxSeconds);
    ~FileWindows();
    FileWindows(const FileWindows&) = delete;
    FileWindows& operator=(const FileWindows&) = delete;

    // Moves to the next window; false past the last.
    bool next();
    std::span<const qint16> samples() const;
    // Where the window lies in the file, in samples.
    size_t begin() const { return m_begin; }
    size_t end() const { return m_begin + m_windowSize; }
    // No window comes after this one.
    bool isLast() const { return m_ended && m_bufferEnd == end(); }
    // The file's length in samples as its container gives it, or what has
    // been read when it gives none; the real length once the end was read.
    size_t expectedSamples() const;
    // What the separation needs of the file; once the last window was read.
    HeardFile heard() &&;

private:
    // Reads until the buffer holds `count` samples from its start, or the
    // file ends.
    void fill(size_t count);
    void measureFrames();
    std::span<const qint16> samplesFrom(size_t at) const;

    QString m_path;
    std::unique_ptr<AudioFileReader> m_reader;
    size_t m_maxSamples;
    std::optional<double> m_declaredSeconds; // the container's length, when it gives one
    std::vector<qint16> m_buffer; // the file from m_bufferBegin
    size_t m_bufferBegin = 0;
    size_t m_bufferEnd = 0;
    size_t m_begin = 0;
    size_t m_windowSize = 0;
    bool m_started = false;
    bool m_ended = false;
    size_t m_measured = 0; // frames measured up to here
    std::vector<float> m_energies;
};

} // namespace corvane
