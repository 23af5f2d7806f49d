/*
 * Runs the hold state machine through its whole transition table: three states times four events,
 * each row giving the next state and the action that comes back. A fresh machine is built in the
 * row's starting state, so no row depends on the one before it.
 */
#include "app/hotkeys/DictationHoldStateMachine.h"

#include <gtest/gtest.h>

using namespace corvane;
using S = DictationHoldStateMachine::State;
using E = DictationHoldStateMachine::Event;
using A = DictationHoldStateMachine::Action;

TEST(DictationHoldStateMachine, EveryStateAndEvent)
{
    struct Cell {
        S from;
        E event;
        S to;
        A action;
    };
    // A press that was cancelled still has a release to come. cancelledAwaitingRelease takes it
    // without an action, where capturing would answer the same release with stopRecording.
    const Cell cells[] = {
        { S::idle, E::press, S::capturing, A::startRecording },
        { S::idle, E::release, S::idle, A::none },
        { S::idle, E::cancel, S::idle, A::none },
        { S::idle, E::forceStop, S::idle, A::none },
        { S::capturing, E::press, S::capturing, A::none },
        { S::capturing, E::release, S::idle, A::stopRecording },
        { S::capturing, E::cancel, S::cancelledAwaitingRelease, A::cancelRecording },
        { S::capturing, E::forceStop, S::idle, A::stopRecording },
        { S::cancelledAwaitingRelease, E::press, S::cancelledAwaitingRelease, A::none },
        { S::cancelledAwaitingRelease, E::release, S::idle, A::none },
        { S::cancelledAwaitingRelease, E::cancel, S::cancelledAwaitingRelease, A::none },
        { S::cancelledAwaitingRelease, E::forceStop, S::idle, A::none },
    };
    for (const Cell& c : cells) {
        DictationHoldStateMachine machine { c.from };
        EXPECT_EQ(machine.handle(c.event), c.action) << int(c.from) << " " << int(c.event);
        EXPECT_EQ(machine.state, c.to) << int(c.from) << " " << int(c.event);
    }
}
