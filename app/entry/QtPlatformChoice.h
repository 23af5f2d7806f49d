#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace corvane {

// The Qt platform the application's windows start on, decided before Qt
// would abort for want of one: XWayland where it answers (overlays place
// themselves only there), else Wayland itself when Qt's plugin for it is
// installed, else a reason the application cannot open a window here.
struct QtPlatformChoice {
    // Empty: Qt's own choice (a platform the user set is kept).
    QByteArray platform;
    // Set when no window can open: what to tell the user.
    QString problem;

    struct Probes {
        // An X server answers on this display.
        std::function<bool(const QString& display)> xAnswers;
        // A Wayland compositor answers on this socket name or path.
        std::function<bool(const QString& display, const QString& runtimeFolder)> waylandAnswers;
        // Qt's Wayland platform plugin is installed.
        std::function<bool()> hasWaylandPlugin;
    };
    // The real display servers and Qt's plugin folder.
    static Probes systemProbes();

    // The exit code when no window can open.
    static constexpr int noWindowExitCode = 3;

    static QtPlatformChoice decide(const QProcessEnvironment& environment, const Probes& probes = systemProbes());
};

} // namespace corvane
