#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

// Audio the player cannot open or decode.
class TTSPlaybackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One chunk of read-aloud audio on the sound output. Main thread.
class TTSPlayback {
public:
    // Called once on the main thread: when the audio has played out (no
    // error), or when playing it failed part-way (why).
    using Finished = std::function<void(std::optional<QString> error)>;

    virtual ~TTSPlayback() = default;
    virtual void play(Finished finished) = 0;
    // Stops at once; `finished` is not called after it.
    virtual void stop() = 0;

    // Playback of encoded audio bytes (any format FFmpeg reads) on the
    // default output; throws TTSPlaybackError when they hold no audio.
    static std::unique_ptr<TTSPlayback> decode(const QByteArray& audio);
};

} // namespace corvane
