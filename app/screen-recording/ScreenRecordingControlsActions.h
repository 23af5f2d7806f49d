#pragma once

#include <functional>

namespace corvane {

// What the island's controls call. The last two may be empty; the island then
// leaves out the buttons that would call them.
struct ScreenRecordingControlsActions {
    std::function<void()> record;
    std::function<void()> stop;
    std::function<void()> cancel;
    std::function<void()> selectAgain;
    std::function<void()> copyAgain;
    std::function<void()> preview;
    std::function<void()> showInFinder;
    std::function<void()> dismiss;
    std::function<void()> openScreenSettings;
    std::function<void()> openMicrophoneSettings;
    std::function<void()> checkPermissionAndContinue;
    std::function<void()> recordWithoutMicrophone;
    std::function<void()> editRecording;
    std::function<void()> save;
};

} // namespace corvane
