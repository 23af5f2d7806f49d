#include "app/screen-recording/ScreenRecordingShortcutManager.h"

namespace corvane {

namespace {

ScreenRecordingShortcutManager*& shortcutManagerInstance()
{
    static ScreenRecordingShortcutManager* instance = nullptr;
    return instance;
}

} // namespace

ScreenRecordingShortcutManager::ScreenRecordingShortcutManager(QObject* parent)
    : QObject(parent)
{
}

ScreenRecordingShortcutManager& ScreenRecordingShortcutManager::shared()
{
    auto& instance = shortcutManagerInstance();
    if (!instance)
        instance = new ScreenRecordingShortcutManager;
    return *instance;
}

void ScreenRecordingShortcutManager::setShared(ScreenRecordingShortcutManager* manager) { shortcutManagerInstance() = manager; }

void ScreenRecordingShortcutManager::setShortcutDisplayText(const QString& text)
{
    if (m_shortcutDisplayText == text)
        return;
    m_shortcutDisplayText = text;
    Q_EMIT changed();
}

void ScreenRecordingShortcutManager::setCapturingShortcut(bool capturing)
{
    if (m_isCapturingShortcut == capturing)
        return;
    m_isCapturingShortcut = capturing;
    Q_EMIT changed();
}

void ScreenRecordingShortcutManager::setRegistrationError(std::optional<QString> error)
{
    if (m_registrationError == error)
        return;
    m_registrationError = std::move(error);
    Q_EMIT changed();
}

} // namespace corvane
