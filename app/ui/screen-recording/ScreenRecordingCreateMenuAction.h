#pragma once

#include <QAction>
#include <QPointer>

namespace corvane {

class ScreenAreaRecordingCoordinator;

// The create menu's screen-recording item: starts an area selection as a run
// from the create menu, and is disabled by the same rule as the dashboard
// card's start button, following the coordinator. It has no keys of its own.
class ScreenRecordingCreateMenuAction final : public QAction {
    Q_OBJECT
public:
    static constexpr const char* usageSource = "create_menu";

    explicit ScreenRecordingCreateMenuAction(ScreenAreaRecordingCoordinator& recording, QObject* parent = nullptr);

    // The start step; nothing when the coordinator is busy or gone.
    void beginRecording();

private:
    void refresh();

    QPointer<ScreenAreaRecordingCoordinator> m_recording;
};

} // namespace corvane
