#pragma once

#include "app/ui/settings/developer/ProcessRunner.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The developer pane's permission reset: runs "/usr/bin/tccutil reset
// <service> <bundle identifier>" and keeps the last progress or outcome
// line. Main thread.
class PermissionTestingModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* toolPath = "/usr/bin/tccutil";
    static constexpr const char* fallbackIdentifier = "io.velbor.lumenscribe.mac";

    // The system's runner when null; the bundle's identifier when none is given.
    explicit PermissionTestingModel(std::unique_ptr<ProcessRunner> runner = nullptr,
        std::optional<QString> bundleIdentifier = std::nullopt, QObject* parent = nullptr);
    ~PermissionTestingModel() override;

    const QString& resetOutput() const { return m_output; }
    bool isResetting() const { return m_isResetting; }
    // "All", "Microphone", "ScreenCapture" or "Calendar".
    void resetPermission(const QString& service);

    // The output with plain marks for the emoji ones.
    static QString displayText(const QString& output);
    // Success lines are drawn in the primary colour.
    static bool isSuccess(const QString& output);

Q_SIGNALS:
    void changed();

private:
    void store(const QString& output, bool resetting);

    std::unique_ptr<ProcessRunner> m_runner;
    QString m_identifier;
    QString m_output;
    bool m_isResetting = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
