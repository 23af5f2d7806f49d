#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

class AudioResampler;

// The audio of one utterance on its way to the recognizer while it is being
// spoken. The capture thread appends; the recognizer's thread takes 16 kHz
// samples as they come and decodes them, so that when the speaker stops only
// the last moment is left to decode. The capture side never waits for the
// decoder: when the queue is busy its samples wait for the next call.
class LiveRecognition {
public:
    static constexpr int sampleRate = 16000;

    // Past `maxSeconds` of audio the utterance is given up (the recording is
    // then recognised from its file, as without this).
    explicit LiveRecognition(double maxSeconds = 120.0);
    ~LiveRecognition();
    LiveRecognition(const LiveRecognition&) = delete;
    LiveRecognition& operator=(const LiveRecognition&) = delete;

    // Capture thread: `frames` frames of `channels` planar float channels at
    // `rate`, folded to one channel. A change of rate mid-utterance gives the
    // utterance up.
    void append(const float* const* planes, int channels, qsizetype frames, double rate);

    // Any thread. The speaker stopped: what is queued is the last of it.
    void finish();
    // Any thread. The utterance is dropped; nothing more is decoded.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    // Any thread. Past its length or its rate changed: left to the file.
    bool isGivenUp() const;
    // The length past which the utterance is given up.
    double maxSeconds() const { return m_maxSeconds; }
    // Seconds appended and not yet taken by the recognizer.
    double pendingSeconds() const;
    // Capture thread: frames kept back for the next buffer while the queue
    // was busy.
    qsizetype spilledFrames() const { return qsizetype(m_spill.size()); }
    // Capture thread: the frames the spill has room for, used or not.
    qsizetype spillCapacity() const { return qsizetype(m_spill.capacity()); }
    // Any thread: the samples the recognizer's queue has room for.
    qsizetype queueCapacity() const;

    enum class Next { audio, finished, cancelled, givenUp };
    // Recognizer thread: waits at most `waitMs` for audio or an end. On
    // `audio`, `out` holds the next 16 kHz samples; on a timeout it is empty.
    Next take(std::vector<qint16>& out, int waitMs);

private:
    void spillInto(std::vector<float>& queue);

    const double m_maxSeconds;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<float> m_queue; // mono, at m_rate; guarded
    double m_rate = 0; // guarded
    double m_appendedSeconds = 0; // guarded
    bool m_finished = false; // guarded
    bool m_givenUp = false; // guarded
    std::atomic<bool> m_cancelled { false };
    // Finished or given up: the capture side keeps nothing more.
    std::atomic<bool> m_ended { false };

    // Capture thread only: samples that met a busy queue.
    std::vector<float> m_spill;
    double m_spillRate = 0;

    // Recognizer thread only.
    std::vector<float> m_taken;
    std::unique_ptr<AudioResampler> m_resampler;
};

} // namespace corvane
