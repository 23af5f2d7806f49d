#pragma once

#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

// The area selection overlay as the coordinator drives it: one per
// selection, across every screen, reporting what the user did. The window
// lives with the interface, which installs the factory.
class ScreenAreaSelectionOverlayHost {
public:
    struct Outcomes {
        // An area drawn on `screen`, in global coordinates.
        std::function<void(const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect)> onSelect;
        std::function<void()> onCancel;
        // Empty when there is no previous area to offer.
        std::function<void()> onUsePreviousArea;
        // The screens changed under the overlay.
        std::function<void()> onScreensChanged;
    };
    using Factory = std::function<std::unique_ptr<ScreenAreaSelectionOverlayHost>(Outcomes outcomes)>;

    virtual ~ScreenAreaSelectionOverlayHost() = default;
    // `shortcutText` is the recording shortcut as its card shows it.
    virtual void present(const QString& shortcutText) = 0;
    virtual void dismiss() = 0;
};

} // namespace corvane
