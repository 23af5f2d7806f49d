#pragma once

#include "app/transcription/models/LocalTranscriptionResult.h"
#include "core/async/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MicrophoneSampleSink;
class OnDeviceSpeechService;

// One dictation recognised while it is spoken. Main thread, apart from the
// sink, which the microphone recorder feeds on its capture thread.
class LiveDictation {
public:
    virtual ~LiveDictation() = default;
    // Where the recorder hands the audio it writes.
    virtual std::shared_ptr<MicrophoneSampleSink> sink() const = 0;
    // The recording ended: the text of what was heard, or nothing when the
    // recording has to be recognised from its file. `onModelReady` runs once
    // the model is in hand.
    virtual QCoro::Task<std::optional<LocalTranscriptionResult>> finish(
        std::function<void()> onModelReady, CancellationToken token)
        = 0;
    // Drops what the recognizer holds of this dictation; no text follows.
    virtual void cancel() = 0;
};

// The on-device recognizer as dictation uses it. Main thread.
class DictationSpeechEngine {
public:
    virtual ~DictationSpeechEngine() = default;
    // The recognition models are on disk.
    virtual bool isModelReady() const = 0;
    // The recognition model is loaded.
    virtual bool isRuntimeReady() const = 0;
    // One lease of the loaded model; `onModelReady` runs once it is in hand.
    virtual QCoro::Task<LocalTranscriptionResult> transcribe(
        QString path, std::function<void()> onModelReady, CancellationToken token)
        = 0;
    // Starts recognising a dictation while it is spoken; nothing when this
    // engine cannot.
    virtual std::shared_ptr<LiveDictation> startLive() { return nullptr; }
};

class OnDeviceDictationEngine final : public DictationSpeechEngine {
public:
    explicit OnDeviceDictationEngine(OnDeviceSpeechService& service)
        : m_service(service)
    {
    }
    bool isModelReady() const override;
    bool isRuntimeReady() const override;
    QCoro::Task<LocalTranscriptionResult> transcribe(
        QString path, std::function<void()> onModelReady, CancellationToken token) override;
    std::shared_ptr<LiveDictation> startLive() override;

private:
    OnDeviceSpeechService& m_service;
};

} // namespace corvane
