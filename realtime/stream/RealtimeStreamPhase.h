#pragma once

#include "core/util/RawEnum.h"

namespace corvane {

// The life of a live stream; `completed`, `incomplete` and `cancelled` are
// terminal.
enum class RealtimeStreamPhase { idle, connecting, streaming, draining, completed, incomplete, cancelled };

template <> struct RawEnumTraits<RealtimeStreamPhase> {
    using P = RealtimeStreamPhase;
    static constexpr std::array values {
        RawCase { P::idle, "idle" },
        RawCase { P::connecting, "connecting" },
        RawCase { P::streaming, "streaming" },
        RawCase { P::draining, "draining" },
        RawCase { P::completed, "completed" },
        RawCase { P::incomplete, "incomplete" },
        RawCase { P::cancelled, "cancelled" },
    };
};

} // namespace corvane
