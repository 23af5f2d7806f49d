#pragma once

#include "app/transcription/models/LocalTranscriptionResult.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace corvane {

// Carries a recognition's progress from the recognizer's thread to the
// application's (main) thread: only forward, at most one report per
// interval, and none once the relay is gone. Made and destroyed on the main
// thread; its sink may be called from any thread.
class RecognitionProgressRelay {
public:
    static constexpr qint64 defaultIntervalMs = 250;

    explicit RecognitionProgressRelay(std::function<void(double)> onProgress, qint64 intervalMs = defaultIntervalMs);
    ~RecognitionProgressRelay();
    RecognitionProgressRelay(const RecognitionProgressRelay&) = delete;
    RecognitionProgressRelay& operator=(const RecognitionProgressRelay&) = delete;

    // What the recognizer is given; empty when nobody listens.
    RecognitionProgress sink() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace corvane
