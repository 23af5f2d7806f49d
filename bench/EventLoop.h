#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

#include <unistd.h>

namespace corvane::bench {

// Runs the event loop until `done` holds; false when the time ran out.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// WebEngine wants shared GL contexts before the application exists, and no
// sandbox where it runs as root. Call before the application is made.
inline bool prepareWebEngine()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}

} // namespace corvane::bench
