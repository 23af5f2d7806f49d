#pragma once

struct AVFrame;
struct AVAudioFifo;
struct SwrContext;

#include <memory>

namespace corvane {

// Converts decoded audio of any layout and rate to float planes at one output
// rate and channel count, reconfiguring when the input's format changes
// mid-stream. Mixing down averages the channels instead of summing them, so a
// loud stereo source does not clip.
class AudioResampler {
public:
    AudioResampler(int outputRate, int outputChannels);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    int outputRate() const { return m_outputRate; }
    int outputChannels() const { return m_outputChannels; }

    // Converts `frame` (or flushes what the converter holds on nullptr) and
    // appends the result to `fifo`, whose format is planar float with the
    // output channel count. Throws `MediaError`.
    void convert(const AVFrame* frame, AVAudioFifo* fifo);

    // The same for planar float input held in memory.
    void convert(const float* const* planes, int channels, int rate, int frames, AVAudioFifo* fifo);

private:
    struct State;

    bool matches(int format, int rate, const void* layout) const;
    void configure(int format, int rate, const void* layout);
    void run(const unsigned char* const* input, int frames, AVAudioFifo* fifo);
    void reserve(int frames);

    int m_outputRate;
    int m_outputChannels;
    std::unique_ptr<State> m_state;
};

} // namespace corvane
