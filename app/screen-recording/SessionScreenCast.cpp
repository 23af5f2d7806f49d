/*
 * Takes a still picture of the shared monitor through the desktop portal and keeps the portal's
 * restore token in the settings. tokens() builds the store a capture is given, and each write to
 * it also tells the detector whether a share is held. reportKeptShare() derives the same answer
 * from the settings alone. pictures() opens the capture, matches its stream to a display and fills
 * that one entry.
 */
#include "app/screen-recording/SessionScreenCast.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/session/SessionCapabilities.h"
#include "platform/wayland/PortalScreenCapture.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

namespace corvane::SessionScreenCast {

namespace {

Q_LOGGING_CATEGORY(lcSessionScreenCast, "io.velbor.corvane.SessionScreenCast")

// The screen-cast permission's restore token: with it the desktop asks once.
const QString kTokenKey = QStringLiteral("ScreenRecordingScreenCastRestoreToken");

// The display the portal's monitor is: the only one, else the one at the
// monitor's place.
qsizetype sharedDisplay(const ScreenCastStream& stream, const QList<ScreenRecordingDisplayConfiguration>& displays)
{
    // A sole display needs no match, so a stream without a size or position still finds it.
    if (displays.size() == 1)
        return 0;
    if (stream.size.isEmpty())
        return -1;
    // With displays at (0,0) and (1920,0), a stream at (1920,0) gives index 1.
    for (qsizetype i = 0; i < displays.size(); ++i)
        if (displays[i].frame.topLeft().toPoint() == stream.position)
            return i;
    return -1;
}

} // namespace

PortalTokenStore tokens(UserDefaults& defaults, SessionDetector& detector)
{
    // A kept share is the user's grant until the desktop drops it.
    const auto tellGranted = [target = QPointer<SessionDetector>(&detector)](bool granted) {
        // Queued to the detector's own thread, since the token may be written from another one;
        // the pointer is checked again there because the detector may have gone meanwhile.
        QMetaObject::invokeMethod(
            target.data(),
            [target, granted] {
                if (target)
                    target->setPortalGranted(SessionCapability::screenCapture, granted);
            },
            Qt::QueuedConnection);
    };
    // Both functions hold `defaults` by reference, so it must outlive the store. A missing key
    // reads as an empty token.
    return PortalTokenStore { [&defaults] { return defaults.string(kTokenKey).value_or(QString()); },
        [&defaults, tellGranted](const QString& token) {
            if (token.isEmpty())
                defaults.remove(kTokenKey);
            else
                defaults.setString(kTokenKey, token);
            tellGranted(!token.isEmpty());
        } };
}

void reportKeptShare(const UserDefaults& defaults, SessionDetector& detector)
{
    detector.setPortalGranted(
        SessionCapability::screenCapture, !defaults.string(kTokenKey).value_or(QString()).isEmpty());
}

bool throughPortal(const SessionDetector& detector)
{
    if (!detector.settled() && detector.capabilities().kind() == SessionCapabilities::Kind::wayland)
        return true;
    return detector.capabilities().route(SessionCapability::screenCapture) == CapabilityRoute::portal;
}

QList<QImage> pictures(QDBusConnection bus, PortalTokenStore tokens,
    const QList<ScreenRecordingDisplayConfiguration>& displays, int frameTimeoutMs)
{
    // One null picture per display from the start, so each early return still lines up with the
    // displays.
    QList<QImage> pictures(displays.size());
    if (displays.isEmpty())
        return pictures;
    PortalScreenCapture capture(std::move(bus), std::move(tokens));
    try {
        capture.open();
    } catch (const ScreenCaptureError& error) {
        qCInfo(lcSessionScreenCast).noquote() << "No picture of the screen:" << error.reason();
        return pictures;
    }
    const qsizetype index = sharedDisplay(capture.stream(), displays);
    if (index < 0) {
        qCInfo(lcSessionScreenCast) << "The shared monitor is none of the displays";
        return pictures;
    }
    const ScreenRecordingDisplayConfiguration& display = displays[index];
    // The frame is in logical units: 1280x720 at scale 1.5 asks for 1920x1080 pixels. The ratio
    // set below lets the picture draw at its logical size again.
    const QSize pixels(int(std::lround(display.frame.width() * display.scale)),
        int(std::lround(display.frame.height() * display.scale)));
    QImage picture = capture.picture(pixels, frameTimeoutMs);
    if (!picture.isNull())
        picture.setDevicePixelRatio(display.scale);
    pictures[index] = std::move(picture);
    return pictures;
}

} // namespace corvane::SessionScreenCast
