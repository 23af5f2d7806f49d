#pragma once

#include "app/server/DictationCloudBudget.h"
#include "core/transcription-types/TranscriptionOptions.h"
#include "core/transcription-types/TranscriptionResult.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

class APIService;
class Clock;
class DictationOrigin;
class EdgeEnhancementService;
class TranscriptionService;

// The servers and the clock of the cloud stages; the shared ones where null.
struct DictationServers {
    EdgeEnhancementService* edge = nullptr;
    DictationOrigin* origin = nullptr;
    Clock* clock = nullptr;
};

// The service's origin server as the dictation's cloud stages use it.
// Main thread.
class DictationOrigin {
public:
    virtual ~DictationOrigin() = default;

    virtual bool isAuthenticated() const = 0;
    // The file's transcription under the dictation's deadline.
    virtual QCoro::Task<TranscriptionResult> transcribe(
        QString audioFile, TranscriptionOptions options, DictationCloudBudget::Deadline deadline)
        = 0;
    // An on-device text enhanced by the server's model; its enhanced text.
    virtual QCoro::Task<std::optional<QString>> enhanceLocalText(
        QString text, std::optional<QString> language, std::optional<double> duration)
        = 0;
    // Best effort and not awaited: the result is kept by the server.
    virtual void saveDictationResult(QString rawText, QString enhancedText, std::optional<QString> language,
        std::optional<double> duration, std::optional<QString> model)
        = 0;

    // Over APIService::shared().
    static DictationOrigin& shared();
};

// The origin through a transcription service; with `api`, the file
// transcription goes through the facade so its busy flags show it.
class ServerDictationOrigin final : public DictationOrigin {
public:
    ServerDictationOrigin(
        TranscriptionService& transcription, std::function<bool()> isAuthenticated, APIService* api = nullptr);

    bool isAuthenticated() const override { return m_isAuthenticated(); }
    QCoro::Task<TranscriptionResult> transcribe(
        QString audioFile, TranscriptionOptions options, DictationCloudBudget::Deadline deadline) override;
    QCoro::Task<std::optional<QString>> enhanceLocalText(
        QString text, std::optional<QString> language, std::optional<double> duration) override;
    void saveDictationResult(QString rawText, QString enhancedText, std::optional<QString> language,
        std::optional<double> duration, std::optional<QString> model) override;

private:
    TranscriptionService& m_transcription;
    std::function<bool()> m_isAuthenticated;
    APIService* m_api;
};

} // namespace corvane
