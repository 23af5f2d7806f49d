#pragma once

#include "app/ui/screen-recording/ScreenRecordingPermissionKind.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

class ScreenRecordingIslandButton;

// How to get back the access a recording failed for: the missing access,
// three steps, a warning when a check found it still missing, and the ways
// on. It keeps no state: `apply` takes all of it again, updating the
// widgets it already has, so a refresh keeps the keyboard focus. Each
// closure is called only from its own button; Return presses the primary
// one. No margin or background of its own.
class ScreenRecordingPermissionGuide final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        ScreenRecordingPermissionKind kind = ScreenRecordingPermissionKind::screen;
        QString appName;
        bool accessStillDisabled = false;
        // The screen is shared through the desktop's own prompt (a Wayland
        // session's portal), which the user refused or closed.
        bool desktopPrompt = false;
        std::function<void()> openSettings;
        std::function<void()> checkAccessAndContinue;
        std::function<void()> recordWithoutMicrophone;
        std::function<void()> dismiss;
    };

    explicit ScreenRecordingPermissionGuide(const Inputs& inputs, QWidget* parent = nullptr);

    void apply(const Inputs& inputs);

    // The texts as shown, top to bottom, for tests and the gallery.
    QStringList shownTexts() const;
    // The buttons below the texts, top to bottom, that are shown.
    QList<QPushButton*> shownButtons() const;
    QPushButton* closeButton() const { return m_close; }
    QPushButton* primaryButton() const;

private:
    void restyle();

    Inputs m_inputs;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_areaReady = nullptr;
    QList<QWidget*> m_steps;
    QWidget* m_warning = nullptr;
    QLabel* m_warningIcon = nullptr;
    QLabel* m_warningText = nullptr;
    QLabel* m_reopenNote = nullptr;
    QPushButton* m_settings = nullptr;
    ScreenRecordingIslandButton* m_primary = nullptr;
    QPushButton* m_withoutMicrophone = nullptr;
};

} // namespace corvane
