#pragma once

#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"
#include "platform/wayland/ScreenCastPortal.h"

#include <QDBusConnection>
#include <QImage>
#include <QList>

namespace corvane {

class SessionDetector;
class UserDefaults;

// The screen as a Wayland session lets the app read it: through the
// desktop's ScreenCast portal, whose grant is kept in the settings as the
// portal's restore token, so the desktop asks once for the recordings and
// the selection's pictures together.
namespace SessionScreenCast {

// The kept share, in `defaults`; `detector` hears as it is kept or dropped.
// Either side may be called off the main thread.
PortalTokenStore tokens(UserDefaults& defaults, SessionDetector& detector);
// Tells `detector` whether a share is kept, without asking the desktop: at
// start, before any recording has asked.
void reportKeptShare(const UserDefaults& defaults, SessionDetector& detector);
// The session reads the screen through the portal (also while the portals
// have not answered yet on Wayland).
bool throughPortal(const SessionDetector& detector);

// One picture per display, taken from a screen cast's first frame: the
// shared monitor's display gets it (at its pixel size), the others none.
// Blocks through the desktop's prompt when no share is kept, so it runs off
// the main thread. All empty when sharing was refused or failed.
QList<QImage> pictures(QDBusConnection bus, PortalTokenStore tokens,
    const QList<ScreenRecordingDisplayConfiguration>& displays, int frameTimeoutMs = 3000);

} // namespace SessionScreenCast

} // namespace corvane
