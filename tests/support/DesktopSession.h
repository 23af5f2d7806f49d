#pragma once

#include "tests/support/PrivateBus.h"
#include "tests/support/XvfbDisplay.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace corvane::test {

// Ends a process of a test's desktop: asked first, killed after 3 s.
void stopDesktopProcess(QProcess& process);

// A desktop for one test: a private X server with openbox managing its
// windows, a private session bus and the accessibility bus on it
// (at-spi-bus-launcher, which starts the registry). Children started with
// `environment()` join it; `enterInProcess` points this process at it too.
class DesktopSession {
public:
    // `screen` as for XvfbDisplay.
    explicit DesktopSession(const QByteArray& screen = "640x480x24");
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Empty when everything runs; otherwise why not (for GTEST_SKIP).
    QString skipReason() const;
    QByteArray displayName() const { return m_x.name(); }
    QProcessEnvironment environment() const;
    // Sets DISPLAY and the session bus address of this process.
    void enterInProcess() const;
    // Presses and releases one key on the desktop's keyboard (XTest).
    void tap(unsigned long keysym) { m_x.chord({ keysym }); }
    // Keys held together (Ctrl+R, Shift+Tab): down in order, up in reverse.
    void chord(const QList<unsigned long>& keysyms) { m_x.chord(keysyms); }
    QImage screenshot() { return m_x.screenshot(); }

private:
    XvfbDisplay m_x;
    PrivateBus m_bus;
    QProcess m_windowManager;
    QProcess m_accessibilityBus;
    QString m_skipReason;
};

} // namespace corvane::test
