#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingFormat.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The review editor window as the coordinator hands a capture to it: what to
// open and where to report the user's choices. The window lives with the
// interface, which installs the factory.
class ScreenRecordingReviewEditorHost {
public:
    struct Review {
        QUrl url;
        int framesPerSecond = 15;
        ScreenRecordingFormat format = ScreenRecordingFormat::gif;
        std::optional<ScreenRecordingEditPlan> initialEdit;
        ScreenRecordingGIFSize gifSize = ScreenRecordingGIFSize::full;
        // Shown above the recording while the window is open: what happened
        // to it (the disk filled and only its start is kept).
        std::optional<QString> notice;

        std::function<void(const ScreenRecordingEditPlan&)> onEditChange;
        std::function<void(ScreenRecordingFormat)> onFormatChange;
        std::function<void(ScreenRecordingGIFSize)> onGIFSizeChange;
        // The Export button, with the plan as edited.
        std::function<void(const ScreenRecordingEditPlan&)> onExport;
        std::function<void()> onCancel;
        std::function<void()> onShowInFinder;
        // The user closed the window.
        std::function<void()> onClose;
        // The recording's first picture is on screen; or it could not be
        // opened. At most one of them, once.
        std::function<void()> onOpened;
        std::function<void()> onOpenFailed;
    };
    using Factory = std::function<std::unique_ptr<ScreenRecordingReviewEditorHost>(Review review)>;

    virtual ~ScreenRecordingReviewEditorHost() = default;
    // Shows the window, or brings it forward with its edits kept.
    virtual void present() = 0;
    // Closes it without calling `onClose`.
    virtual void dismiss() = 0;
};

} // namespace corvane
