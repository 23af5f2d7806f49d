#pragma once

#include "app/transcription/models/LocalTranscriptionResult.h"
#include "core/async/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

class OnDeviceSpeechService;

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

private:
    OnDeviceSpeechService& m_service;
};

} // namespace corvane
