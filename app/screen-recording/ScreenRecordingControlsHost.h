#pragma once

#include <functional>
#include <memory>

namespace corvane {

class ScreenAreaRecordingCoordinator;

// The floating controls island as the coordinator drives it. It reads what
// to show from the coordinator on each showing and refresh. Made on first
// showing, then only ordered out until the application quits.
class ScreenRecordingControlsHost {
public:
    using Factory = std::function<std::unique_ptr<ScreenRecordingControlsHost>(ScreenAreaRecordingCoordinator&)>;

    virtual ~ScreenRecordingControlsHost() = default;
    // Shows it with fresh content; `makeKey` gives it the keyboard.
    virtual void show(bool makeKey) = 0;
    // Rebuilds the content of a visible island.
    virtual void refresh() = 0;
    virtual bool isVisible() const = 0;
    virtual void orderOut() = 0;
    virtual void close() = 0;
};

} // namespace corvane
