#pragma once

#include "platform/desktop/ApplicationWorkspace.h"
#include "platform/session/SessionCapabilities.h"

#include <QList>

#include <functional>
#include <memory>

namespace corvane {

class AudioSystem;

// What the desktop lets Corvane do, each asked without a prompt: Linux has
// no permission dialogs, so a probe answers whether the thing works now.
// `microphone` and `systemAudioCaptures` may block for a moment and are
// called off the main thread; the others are quick and main-thread only.
class PermissionProbes {
public:
    virtual ~PermissionProbes() = default;

    // A capture from the default input opens (and is closed again).
    virtual bool microphone() = 0;
    // The default output has a monitor that capture could read.
    virtual bool systemAudioAvailable() = 0;
    // The monitor opens and delivers; the stream is released in every case.
    virtual bool systemAudioCaptures() = 0;
    // A grab of the screen's contents works.
    virtual bool screenGrab() = 0;
    // The applications with a window, as the window manager lists them.
    virtual QList<RunningApplication> runningApplications() = 0;
    // A calendar source is set up.
    virtual bool calendar() = 0;
    // The desktop has a calendar store to ask for access to.
    virtual bool desktopCalendarStore() { return true; }
    // The accessibility bus is on.
    virtual bool accessibility() = 0;
    // Raw input events can be listened to.
    virtual bool inputMonitoring() = 0;
    // What the desktop session lets the app reach in other applications.
    virtual SessionCapabilities session() { return SessionDetector::shared().capabilities(); }
};

// Where the desktop's probes look; empty entries are the process's own.
struct DesktopPermissionSources {
    AudioSystem* audio = nullptr; // the process's sound server when null
    ApplicationWorkspace* workspace = nullptr; // the X11 window list when null
    std::function<bool()> calendarConnected; // the Google calendar sign-in when empty
    int systemAudioReadMs = 500; // how long the full test waits for a first block
};

// The probes of this desktop: the sound server, the X display, the
// accessibility bus and the connected calendar.
class DesktopPermissionProbes final : public PermissionProbes {
public:
    using Sources = DesktopPermissionSources;

    explicit DesktopPermissionProbes(Sources sources = {});
    ~DesktopPermissionProbes() override;

    bool microphone() override;
    bool systemAudioAvailable() override;
    bool systemAudioCaptures() override;
    bool screenGrab() override;
    QList<RunningApplication> runningApplications() override;
    bool calendar() override;
    bool desktopCalendarStore() override;
    bool accessibility() override;
    bool inputMonitoring() override;

private:
    AudioSystem& audio();

    Sources m_sources;
    std::unique_ptr<ApplicationWorkspace> m_ownWorkspace;
};

} // namespace corvane
