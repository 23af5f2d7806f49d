#pragma once

#include "platform/desktop/ApplicationWorkspace.h"

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The application whose window is active, and its changes. Main thread.
class FrontmostApps : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FrontmostApps() override = default;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The process is gone.
    virtual bool isTerminated(const RunningApplication& application) = 0;
    // This application's own class; windows of this process report it.
    virtual QString ownBundleIdentifier() const = 0;

Q_SIGNALS:
    // Another window became active; nothing when no application could be read.
    void applicationActivated(const std::optional<corvane::RunningApplication>& application);
};

} // namespace corvane
