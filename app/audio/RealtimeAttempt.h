#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/Promise.h"
#include "realtime/audio/RealtimeAudioSession.h"
#include "realtime/journal/RealtimeFinalizationRecord.h"
#include "realtime/persistence/RealtimeRecordingPersistence.h"
#include "realtime/stream/RealtimeStreamCompletion.h"
#include "realtime/stream/RealtimeStreamConfiguration.h"
#include "realtime/stream/RealtimeStreamLogEvent.h"
#include "realtime/stream/RealtimeStreamPreview.h"
#include "realtime/ui/RealtimePresentation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The live-transcription types one meeting recording uses: the identity of
// an attempt, its stream settings, its outcome, the session the capture
// feeds, and the services around it (account, journal, client log).

// The outcome of a live attempt, once its stream has finished; shared with
// whoever transcribes the recording. No value: nothing usable.
struct RealtimeResultTask {
    CancellationToken token;
    Promise<std::optional<RealtimeRecordingLiveResult>> value;
    void cancel() const { token.cancel(); }
};

class RealtimeTranscription {
public:
    virtual ~RealtimeTranscription() = default;
    // A session streaming mixed audio for `key`; nothing when none can be made.
    virtual std::shared_ptr<RealtimeAudioSession> makeSession(const RealtimeAttemptKey& key,
        const RealtimeStreamConfiguration& configuration,
        std::function<void(const RealtimeStreamPreview& preview)> onPreview,
        std::function<void(const RealtimeStreamLogEvent& event)> onLog)
        = 0;
    // The account of `token`, or of the stored token when absent.
    virtual std::optional<QUuid> accountID(const std::optional<QString>& token) = 0;
    // Registers the attempt in the finalization journal; throws when it
    // cannot or when the attempt is no longer open.
    virtual QCoro::Task<> beginAttempt(RealtimeAttemptKey key) = 0;
    // Gives the attempt up; never fails.
    virtual QCoro::Task<> cancelAttempt(RealtimeAttemptKey key) = 0;
    virtual void logStreamEvent(const RealtimeStreamLogEvent& event) = 0;
    // Seconds on the capture's host clock.
    virtual double currentHostTime() = 0;
};

} // namespace corvane
