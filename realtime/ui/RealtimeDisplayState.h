#pragma once

#include "realtime/stream/RealtimeStreamPhase.h"

#include <QString>

namespace corvane {

class RealtimePresentation;

// What the live transcript's header and list show of the stream.
enum class RealtimeDisplayState { connecting, listening, paused, draining, completed, incomplete, cancelled };

// The colour a state's symbol is drawn in.
enum class RealtimeSymbolTone { secondary, accent, green };

struct RealtimeDisplayStateLook {
    const char* titleKey;
    const char* symbol;
    RealtimeSymbolTone tone;
    const char* emptyMessageKey;
};

// Derived afresh from the phase; the pause counts only before the stream
// drains.
RealtimeDisplayState realtimeDisplayState(RealtimeStreamPhase phase, bool isPaused);
RealtimeDisplayState realtimeDisplayState(const RealtimePresentation& presentation);

// The line under the list, or nothing: why the transcript is or will be
// partial.
const char* realtimeHintKey(RealtimeStreamPhase phase, bool hasOlderText);
const char* realtimeHintKey(const RealtimePresentation& presentation);

const RealtimeDisplayStateLook& realtimeDisplayStateLook(RealtimeDisplayState state);
inline const char* titleKey(RealtimeDisplayState state) { return realtimeDisplayStateLook(state).titleKey; }
inline const char* emptyMessageKey(RealtimeDisplayState state)
{
    return realtimeDisplayStateLook(state).emptyMessageKey;
}

} // namespace corvane
