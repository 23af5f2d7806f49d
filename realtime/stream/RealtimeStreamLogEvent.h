#pragma once

#include "realtime/journal/RealtimeFinalizationRecord.h"
#include "realtime/stream/RealtimeProviderMessage.h"
#include "realtime/stream/RealtimeStreamConfiguration.h"
#include "realtime/stream/RealtimeStreamFailure.h"

#include <QUuid>

#include <optional>

namespace corvane {

// One telemetry record of a live stream's life.
struct RealtimeStreamLogEvent {
    enum class Kind { started, connected, firstText, draining, completed, failed, cancelled };

    Kind kind = Kind::started;
    RealtimeAttemptKey key;
    RealtimeStreamPlatform platform = RealtimeStreamPlatform::linuxDesktop;
    // The session's client_id when it is a UUID.
    std::optional<QUuid> backendRequestID;
    qint64 acceptedFrames = 0;
    // Frames whose binary message completed sending.
    qint64 sentFrames = 0;
    qint64 receivedWordCount = 0;
    quint64 elapsedMilliseconds = 0;
    // From the first audio chunk's send to the first accepted words.
    std::optional<quint64> firstTextMilliseconds;
    std::optional<RealtimeStreamFailure> failure;
    std::optional<RealtimeProviderErrorCode> providerCode;
    // Only 400 … 599.
    std::optional<qint64> httpStatus;
    // Only 1000 … 4999.
    std::optional<qint64> closeCode;
    std::optional<qint64> billedMilliseconds;

    friend bool operator==(const RealtimeStreamLogEvent&, const RealtimeStreamLogEvent&) = default;
};

template <> struct RawEnumTraits<RealtimeStreamLogEvent::Kind> {
    using K = RealtimeStreamLogEvent::Kind;
    static constexpr std::array values {
        RawCase { K::started, "started" },
        RawCase { K::connected, "connected" },
        RawCase { K::firstText, "firstText" },
        RawCase { K::draining, "draining" },
        RawCase { K::completed, "completed" },
        RawCase { K::failed, "failed" },
        RawCase { K::cancelled, "cancelled" },
    };
};

} // namespace corvane
