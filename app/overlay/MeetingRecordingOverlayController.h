#pragma once

#include "app/overlay/MeetingRecordingWindow.h"
#include "app/settings/Setting.h"
#include "core/async/Clock.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class DesktopAnimations;
class LiveAudioModel;
class RecordingModel;
class RootStore;

// What the recording widget follows of the app-wide recording state.
struct RecordingOverlaySource {
    QPointer<RecordingModel> recording;
    QPointer<LiveAudioModel> liveAudio;

    static RecordingOverlaySource from(RootStore& root);
};

// Shows and hides the floating recording widget of one note screen: fades
// it in and out, checks once a second that the recording still runs and the
// setting is still on, and keeps a late order-out from hiding a widget that
// was shown again. Main thread.
class MeetingRecordingOverlayController final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 tickMs = 1000;
    static constexpr int fadeInMs = 150;
    static constexpr int fadeOutMs = 350;
    static constexpr qint64 orderOutDelayMs = 400;

    struct Dependencies {
        Clock* clock = nullptr; // default: the system clock
        Setting<bool>* showRecordingOverlay = nullptr; // default: the shared settings'
        DesktopAnimations* animations = nullptr; // default: the settings portal
        MeetingRecordingWindow::Dependencies window; // its clock defaults to ours
    };

    MeetingRecordingOverlayController();
    explicit MeetingRecordingOverlayController(Dependencies dependencies, QObject* parent = nullptr);
    ~MeetingRecordingOverlayController() override;

    // Shows the widget for the recording `root` describes, or shows it again;
    // `onStop` is the widget's stop action.
    void show(RootStore& root, std::function<void()> onStop);
    void show(const RecordingOverlaySource& source, std::function<void()> onStop);
    // Fades the widget out and orders its window out 0.4 s later; nothing
    // while a fade-out runs or before the first show.
    void hide();
    // A new widget into the window; nothing while hiding.
    void updateContent(const RecordingOverlaySource& source, std::function<void()> onStop);

    MeetingRecordingWindow* overlayWindow() const { return m_window.get(); }
    bool isHiding() const { return m_isHiding; }
    std::optional<QUuid> hideOperationID() const { return m_hideOperationID; }
    bool hasUpdateTimer() const { return m_updateTimer.has_value(); }

private:
    void scheduleTick();
    void handleUpdateTick();
    void completeHide(QUuid operation);
    void stopUpdateTimer();
    Setting<bool>& showRecordingOverlay() const;

    Dependencies m_deps;
    Clock& m_clock;
    std::unique_ptr<MeetingRecordingWindow> m_window;
    RecordingOverlaySource m_source;
    std::optional<Clock::TimerId> m_updateTimer;
    bool m_isHiding = false;
    std::optional<QUuid> m_hideOperationID;
};

} // namespace corvane
