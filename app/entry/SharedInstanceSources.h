#pragma once

namespace corvane {

// Hands the lower parts the shared instances of higher ones that they read:
// the energy monitor's microphone and editor-pool readings, the bug report's
// signed-in profile, the job queue's notifications and the storage figures'
// dictation recovery folder. Each is asked for only when read, so nothing is
// made earlier than its first use. Main thread, before the application starts.
void connectSharedInstanceSources();

} // namespace corvane
