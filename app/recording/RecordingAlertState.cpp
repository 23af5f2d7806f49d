/*
 * Hands out one process-wide state, built on first use and never destroyed.
 */
#include "app/recording/RecordingAlertState.h"

namespace corvane {

RecordingAlertState& RecordingAlertState::shared()
{
    static RecordingAlertState* state = new RecordingAlertState;
    return *state;
}

} // namespace corvane
