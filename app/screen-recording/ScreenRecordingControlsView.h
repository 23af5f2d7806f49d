#pragma once

#include "app/screen-recording/ScreenRecordingCameraSize.h"
#include "app/screen-recording/ScreenRecordingControlsActions.h"
#include "app/screen-recording/ScreenRecordingControlsState.h"
#include "app/screen-recording/ScreenRecordingFormat.h"

#include <QString>

#include <functional>

namespace corvane {

// A two-way binding into the coordinator's live choice.
template<typename T> struct ScreenRecordingControlsBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

// One complete island: what it shows, the choices it edits and what its
// buttons call. Rules that show, hide or disable read `state`; the controls
// write through the bindings.
struct ScreenRecordingControlsView {
    ScreenRecordingControlsState state;
    ScreenRecordingControlsBinding<bool> microphone;
    ScreenRecordingControlsBinding<ScreenRecordingFormat> format;
    ScreenRecordingControlsBinding<int> framesPerSecond;
    ScreenRecordingControlsBinding<bool> camera;
    ScreenRecordingControlsBinding<ScreenRecordingCameraSize> cameraSize;
    ScreenRecordingControlsBinding<QString> microphoneDeviceID;
    ScreenRecordingControlsBinding<QString> cameraDeviceID;
    ScreenRecordingControlsActions actions;
};

} // namespace corvane
