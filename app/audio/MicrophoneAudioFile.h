#pragma once

#include "app/audio/MicrophoneRecorder.h"
#include "core/media/AacFileWriter.h"

#include <memory>
#include <mutex>

namespace corvane {

// The dictation recording: AAC in M4A at the input's rate, one or two
// channels (more are mixed to one by the recorder), growing in place so its
// size shows whether audio arrives and a crash leaves what was recorded
// playable (see AacFileWriter).
class MicrophoneAudioFile final : public RecordingFileSink {
public:
    // Throws MediaError when the file cannot be made.
    MicrophoneAudioFile(const QString& path, const AudioStreamFormat& input);

    AudioStreamFormat processingFormat() const override { return m_format; }
    void write(const AudioPCMBuffer& buffer) override;
    void finish() override;

private:
    AudioStreamFormat m_format;
    std::mutex m_mutex; // a late capture buffer may meet the finishing thread
    std::unique_ptr<AacFileWriter> m_writer;
};

} // namespace corvane
