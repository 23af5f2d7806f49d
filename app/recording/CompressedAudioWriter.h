#pragma once

#include "app/recording/AudioSegmentWriter.h"
#include "app/recording/MultichannelMonoMixer.h"

#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

class CompressedAudioWriterError : public std::exception {
public:
    enum class Case { failedToCreate, failedToSetClientFormat };
    CompressedAudioWriterError(Case c, int status);
    Case kind() const { return m_case; }
    int status() const { return m_status; }
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Case m_case;
    int m_status;
    QByteArray m_what;
};

// Writes one track of a meeting recording as an AAC stream in ADTS framing,
// which stays readable up to its last packet if the process dies. The
// capture thread never waits: `write` only copies into preallocated memory
// and hands whole blocks to the writer's own thread, which resamples,
// encodes and flushes every packet to the file. What cannot be taken at once
// is dropped and counted under a named reason.
class CompressedAudioWriter final : public AudioSegmentWriter {
public:
    struct WriteTimingSnapshot {
        double windowSeconds = 0;
        qint64 calls = 0;
        qint64 frames = 0;
        double averageWriteMs = 0;
        double maxWriteMs = 0;
        qint64 slowWrites = 0;
        qint64 errors = 0;
        std::optional<int> lastError;
        qint64 submittedFrames = 0;
        qint64 fileFrames = 0;
    };

    static constexpr int accumulationThreshold = 8192;
    // Audio still accumulating is lost if the process dies: it goes to the
    // encoder after this long at the latest (8192 frames are half a second
    // of a 16 kHz microphone).
    static constexpr double maximumAccumulationSeconds = 0.1;
    // A full hand-over ring reports this status and counts the frames lost.
    static constexpr int ringFullStatus = -28;
    static constexpr int encoderFailedStatus = -5;

    // Throws CompressedAudioWriterError. Removes any file at `outputPath`.
    CompressedAudioWriter(
        const QString& outputPath, const AudioStreamFormat& inputFormat, quint32 bitRate, double targetSampleRate);
    ~CompressedAudioWriter() override;
    CompressedAudioWriter(const CompressedAudioWriter&) = delete;
    CompressedAudioWriter& operator=(const CompressedAudioWriter&) = delete;

    // FFmpeg's AAC encoder narrows the band to what each channel's share of
    // the bit rate allows: at 16 kbit/s a mono track keeps 3.2 kHz, and a
    // stereo track needs 64 kbit/s to keep the 8 kHz of 16 kHz speech. Below
    // that a recogniser loses a fifth to a half more of the words.
    static constexpr quint32 minimumBitRate = 64000;
    // Requested bit rate scaled to a target rate below 44.1 kHz, at least
    // `minimumBitRate`.
    static quint32 adjustedBitRate(quint32 requested, double targetSampleRate);

    QString outputPath() const override { return m_outputPath; }
    const AudioStreamFormat& inputFormat() const { return m_inputFormat; }
    const AudioStreamFormat& recordingFormat() const { return m_recordingFormat; }
    double encodedSampleRate() const { return m_encodedSampleRate; }
    QString codecType() const { return QStringLiteral("software"); }
    quint32 bitRate() const { return m_bitRate; }
    float lastMixPeakMagnitude();

    void write(const AudioPCMBuffer& buffer) override;
    std::optional<WriteAccounting> writeAccounting() override;
    std::optional<WriteTimingSnapshot> takeWriteTimingSnapshot();
    QCoro::Task<std::optional<QString>> finish() override;

    // Stops the encoder thread from taking audio until released or closed,
    // as a starved thread would, so a test can see a writer fall behind.
    void starveEncoderForTesting(bool starved);

    // Holds the state lock as a snapshot would, so a test can see a write contend.
    std::unique_lock<std::mutex> holdLockForTesting() { return std::unique_lock(m_lock); }

private:
    struct Encoder;

    void flushAccumulationLocked();
    void submitLocked(const AudioPCMBuffer& buffer);
    void recordWriteTimingLocked(qint64 frames, qint64 elapsedNs, int status);
    void stopEncoder();

    const QString m_outputPath;
    const AudioStreamFormat m_inputFormat;
    AudioStreamFormat m_recordingFormat;
    double m_encodedSampleRate = 0;
    quint32 m_bitRate = 0;
    std::unique_ptr<MultichannelMonoMixer> m_monoMixer;

    std::mutex m_lock;
    bool m_isOpen = false;
    std::unique_ptr<AudioPCMBuffer> m_accumulation;
    int m_accumulationFrames = accumulationThreshold;
    float m_lastMixPeakMagnitude = 0;
    qint64 m_totalFramesWritten = 0;
    qint64 m_totalFramesSubmitted = 0;
    qint64 m_windowStartNs = 0;
    qint64 m_timingCalls = 0;
    qint64 m_timingFrames = 0;
    qint64 m_timingTotalNs = 0;
    qint64 m_timingMaxNs = 0;
    qint64 m_timingSlow = 0;
    qint64 m_timingErrors = 0;
    int m_timingLastError = 0;
    qint64 m_framesLostToClosed = 0;
    qint64 m_framesLostToDownmix = 0;
    qint64 m_framesLostToWriteError = 0;
    const char* m_lastLossReason = nullptr;

    std::atomic<qint64> m_framesHanded { 0 };
    std::atomic<qint64> m_framesLostToContention { 0 };

    std::unique_ptr<Encoder> m_encoder;
};

} // namespace corvane
