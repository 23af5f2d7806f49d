#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The owner of the global screen-recording shortcut, as the interface sees
// it. The shared instance shows the default shortcut and registers nothing
// until the hotkey code installs its own.
class ScreenRecordingShortcutManager : public QObject {
    Q_OBJECT
public:
    explicit ScreenRecordingShortcutManager(QObject* parent = nullptr);

    static ScreenRecordingShortcutManager& shared();
    static void setShared(ScreenRecordingShortcutManager* manager);

    // The shortcut as shown to the user. Global shortcuts use the Super key
    // where the first platform used Command.
    const QString& shortcutDisplayText() const { return m_shortcutDisplayText; }
    // True while the settings capture a new shortcut.
    bool isCapturingShortcut() const { return m_isCapturingShortcut; }
    // Why the shortcut could not be registered; none while it is.
    const std::optional<QString>& registrationError() const { return m_registrationError; }

Q_SIGNALS:
    void changed();

protected:
    void setShortcutDisplayText(const QString& text);
    void setCapturingShortcut(bool capturing);
    void setRegistrationError(std::optional<QString> error);

private:
    QString m_shortcutDisplayText = QStringLiteral("Alt+Shift+Super+R");
    bool m_isCapturingShortcut = false;
    std::optional<QString> m_registrationError;
};

} // namespace corvane
