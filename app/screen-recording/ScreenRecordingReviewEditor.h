#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingFormat.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// What the coordinator gives the review editor window when a capture is done.
struct ScreenRecordingReviewEditorRequest {
    QUrl url;
    int framesPerSecond = 30;
    ScreenRecordingFormat format = ScreenRecordingFormat::mp4;
    ScreenRecordingGIFSize gifSize = ScreenRecordingGIFSize::full;
    std::optional<ScreenRecordingEditPlan> initialEdit;
    std::function<void(const ScreenRecordingEditPlan&)> onEditChange;
    // Absent: the format is shown, not offered.
    std::function<void(ScreenRecordingFormat)> onFormatChange;
    std::function<void(ScreenRecordingGIFSize)> onGIFSizeChange;
    std::function<void(const ScreenRecordingEditPlan&)> onExport;
    std::function<void()> onCancel;
    std::function<void()> onShowInFinder;
    // The user closed the window; never after `dismiss`.
    std::function<void()> onClose;
};

// The review editor window as the coordinator drives it. Playback is stopped
// before any of the request's callbacks reach the coordinator.
class ScreenRecordingReviewEditor {
public:
    virtual ~ScreenRecordingReviewEditor() = default;
    // Sizes the window to its screen, centres it and brings it forward.
    virtual void present() = 0;
    // Closes it from code: playback stops, `onClose` is not run.
    virtual void dismiss() = 0;
};

// Made by the composition root, which knows the window class.
using ScreenRecordingReviewEditorFactory
    = std::function<std::unique_ptr<ScreenRecordingReviewEditor>(ScreenRecordingReviewEditorRequest request)>;

} // namespace corvane
