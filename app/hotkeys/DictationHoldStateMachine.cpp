/*
 * Turns the press, release, cancel and stop events of a hold-style hotkey into recording actions,
 * storing the new state before the action is returned so that a caller can read both.
 */
#include "app/hotkeys/DictationHoldStateMachine.h"

namespace corvane {

DictationHoldStateMachine::Action DictationHoldStateMachine::handle(Event event)
{
    switch (state) {
    case State::idle:
        if (event == Event::press) {
            state = State::capturing;
            return Action::startRecording;
        }
        return Action::none;
    case State::capturing:
        switch (event) {
        case Event::press:
            return Action::none;
        case Event::release:
        case Event::forceStop:
            state = State::idle;
            return Action::stopRecording;
        case Event::cancel:
            // The key is still down after a cancel, so presses are ignored until a release or
            // forceStop.
            state = State::cancelledAwaitingRelease;
            return Action::cancelRecording;
        }
        return Action::none;
    case State::cancelledAwaitingRelease:
        if (event == Event::release || event == Event::forceStop)
            state = State::idle;
        return Action::none;
    }
    return Action::none;
}

} // namespace corvane
