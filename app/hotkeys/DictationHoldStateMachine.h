#pragma once

namespace corvane {

// The press state of a hold-style hotkey (a modifier-only hotkey, or one in
// hold mode): recording runs while the key is held, and a press cancelled
// by a chord swallows its own release.
struct DictationHoldStateMachine {
    enum class State { idle, capturing, cancelledAwaitingRelease };
    enum class Event { press, release, cancel, forceStop };
    enum class Action { none, startRecording, stopRecording, cancelRecording };

    State state = State::idle;

    Action handle(Event event);
};

} // namespace corvane
