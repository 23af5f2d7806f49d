/*
 * Turns the stream's phase and pause flag into one display state, and that state into the text
 * keys, symbol and tone the views draw. The overloads that take a presentation read its current
 * values and pass them to the plain ones, so no result is kept here. The look comes from a table
 * indexed by the state's number, which ties the order of its rows to the enumeration.
 */
#include "realtime/ui/RealtimeDisplayState.h"

#include "realtime/ui/RealtimePresentation.h"

namespace corvane {

namespace {

// In the enumeration's order.
constexpr RealtimeDisplayStateLook kRealtimeDisplayStateLooks[] = {
    { "realtime.connecting", "ellipsis.circle", RealtimeSymbolTone::secondary, "realtime.empty_connecting" },
    { "realtime.listening", "waveform", RealtimeSymbolTone::accent, "realtime.empty_listening" },
    { "realtime.paused", "pause.circle", RealtimeSymbolTone::secondary, "realtime.empty_paused" },
    { "realtime.finishing", "clock", RealtimeSymbolTone::secondary, "realtime.empty_finishing" },
    { "realtime.completed", "checkmark.circle", RealtimeSymbolTone::green, "realtime.empty_completed" },
    { "realtime.file_recovery", "doc.text", RealtimeSymbolTone::secondary, "realtime.empty_recovery" },
    { "realtime.cancelled", "xmark.circle", RealtimeSymbolTone::secondary, "realtime.cancelled" },
};

} // namespace

RealtimeDisplayState realtimeDisplayState(RealtimeStreamPhase phase, bool isPaused)
{
    // A paused stream shows as paused while streaming, but as draining once it drains, even with
    // the flag still set. A phase without a case of its own would come out as cancelled.
    switch (phase) {
    case RealtimeStreamPhase::idle:
    case RealtimeStreamPhase::connecting:
        return isPaused ? RealtimeDisplayState::paused : RealtimeDisplayState::connecting;
    case RealtimeStreamPhase::streaming:
        return isPaused ? RealtimeDisplayState::paused : RealtimeDisplayState::listening;
    case RealtimeStreamPhase::draining:
        return RealtimeDisplayState::draining;
    case RealtimeStreamPhase::completed:
        return RealtimeDisplayState::completed;
    case RealtimeStreamPhase::incomplete:
        return RealtimeDisplayState::incomplete;
    case RealtimeStreamPhase::cancelled:
        break;
    }
    return RealtimeDisplayState::cancelled;
}

RealtimeDisplayState realtimeDisplayState(const RealtimePresentation& presentation)
{
    return realtimeDisplayState(presentation.phase(), presentation.isPaused());
}

const char* realtimeHintKey(RealtimeStreamPhase phase, bool hasOlderText)
{
    // The order is the priority: an incomplete stream that also has older text gets the recovery
    // hint, not the recent one.
    if (phase == RealtimeStreamPhase::incomplete)
        return "realtime.recovery_hint";
    if (phase == RealtimeStreamPhase::draining)
        return "realtime.finishing_hint";
    if (hasOlderText)
        return "realtime.recent_hint";
    return nullptr;
}

const char* realtimeHintKey(const RealtimePresentation& presentation)
{
    return realtimeHintKey(presentation.phase(), presentation.hasOlderText());
}

const RealtimeDisplayStateLook& realtimeDisplayStateLook(RealtimeDisplayState state)
{
    // The index is not checked. The state incomplete is number 5 and reads the sixth row, so a new
    // state needs its row at the same position.
    return kRealtimeDisplayStateLooks[int(state)];
}

} // namespace corvane
