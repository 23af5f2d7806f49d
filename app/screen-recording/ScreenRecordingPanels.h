#pragma once

#include "app/screen-recording/ScreenAreaSelectionOverlayHost.h"
#include "app/screen-recording/ScreenRecordingAreaBorderHost.h"
#include "app/screen-recording/ScreenRecordingControlsHost.h"
#include "app/screen-recording/ScreenRecordingReviewEditorHost.h"

#include <memory>

namespace corvane {

// The windows of a screen recording, filled in by the composition root; an
// empty one is simply not shown.
struct ScreenRecordingPanels {
    ScreenAreaSelectionOverlayHost::Factory selection;
    std::unique_ptr<ScreenRecordingAreaBorderHost> border;
    ScreenRecordingControlsHost::Factory controls;
    ScreenRecordingReviewEditorHost::Factory editor;
};

} // namespace corvane
