#pragma once

#include "app/audio/RealtimeAttempt.h"

namespace corvane {

// Live transcription as the application runs it: per attempt a websocket
// transport, a stream client and a mixed audio session, each on its own
// live-transcription thread; attempts are filed in the finalization journal
// under the account of the signed-in token.
class ApplicationRealtimeTranscription final : public RealtimeTranscription {
public:
    std::shared_ptr<RealtimeAudioSession> makeSession(const RealtimeAttemptKey& key,
        const RealtimeStreamConfiguration& configuration,
        std::function<void(const RealtimeStreamPreview& preview)> onPreview,
        std::function<void(const RealtimeStreamLogEvent& event)> onLog) override;
    std::optional<QUuid> accountID(const std::optional<QString>& token) override;
    QCoro::Task<> beginAttempt(RealtimeAttemptKey key) override;
    QCoro::Task<> cancelAttempt(RealtimeAttemptKey key) override;
    void logStreamEvent(const RealtimeStreamLogEvent& event) override;
    double currentHostTime() override;

    static ApplicationRealtimeTranscription& shared();
};

} // namespace corvane
