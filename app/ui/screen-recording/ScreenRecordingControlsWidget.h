#pragma once

#include "app/screen-recording/ScreenRecordingControlsView.h"
#include "app/ui/screen-recording/ScreenRecordingControlsViewModel.h"

#include <QDateTime>
#include <QPainterPath>
#include <QWidget>

#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ActivitySpinner;
class ScreenRecordingIslandButton;
class ScreenRecordingPermissionGuide;

// The controls island's content: a dark island with the options while an
// area is chosen, a black capsule with the timer while recording, a light
// card while preparing, finishing or failed, the dark island with the
// follow-ups once copied. `apply` takes a complete view each time and
// updates the widgets it already has, so an open menu stays open and the
// keyboard focus stays where it is. The timer repaints itself once a second.
class ScreenRecordingControlsWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int islandWidth = 360;

    explicit ScreenRecordingControlsWidget(const ScreenRecordingControlsView& view, QWidget* parent = nullptr);
    ~ScreenRecordingControlsWidget() override;

    void apply(const ScreenRecordingControlsView& view);
    const ScreenRecordingControlsView& view() const { return m_view; }
    ScreenRecordingControlsViewModel::Look look() const { return m_look; }

    // The size the island's content asks for: 360 wide with the height its
    // wrapped texts need, or the capsule's own size.
    QSize fittingSize() const;
    // The shape drawn, in the widget's coordinates; the window is cut to it
    // where nothing composites.
    QPainterPath shape() const;

    // Where the timer reads the time; the clock's when unset (tests).
    void setNow(std::function<QDateTime()> now);
    // The timer's second: its text from `startedAt` to now, redrawn.
    void tick();
    QString timerText() const;
    QLabel* timerLabel() const { return m_timer; }
    ScreenRecordingPermissionGuide* permissionGuide() const { return m_guide; }
    // Whether the copied phase's action groups are in their narrow form.
    bool isFirstGroupNarrow() const { return m_firstNarrow; }
    bool isSecondGroupNarrow() const { return m_secondNarrow; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildOptions();
    void buildRecordingBar();
    void buildProgress();
    void buildResult();
    void buildFailure();
    void applyOptions();
    void applyRecordingBar();
    void applyProgress();
    void applyResult();
    void applyFailure();
    void applyGuide();
    void layoutGroups();
    void restyle();
    void scheduleTick();
    QDateTime now() const;

    ScreenRecordingControlsView m_view;
    ScreenRecordingControlsViewModel::Look m_look = ScreenRecordingControlsViewModel::Look::lightCard;
    ScreenRecordingControlsViewModel::Content m_content = ScreenRecordingControlsViewModel::Content::nothing;
    std::function<QDateTime()> m_now;
    bool m_styled = false;
    QVBoxLayout* m_layout = nullptr;

    // Selecting.
    QWidget* m_options = nullptr;
    QLabel* m_titleIcon = nullptr;
    QLabel* m_regionSize = nullptr;
    QWidget* m_format = nullptr;
    QComboBox* m_framesPerSecond = nullptr;
    QWidget* m_voice = nullptr;
    QWidget* m_microphoneSourceRow = nullptr;
    QComboBox* m_microphoneSource = nullptr;
    QLabel* m_microphoneMessage = nullptr;
    QLabel* m_voiceHint = nullptr;
    QWidget* m_camera = nullptr;
    QLabel* m_cameraMP4Hint = nullptr;
    QWidget* m_cameraSourceRow = nullptr;
    QComboBox* m_cameraSource = nullptr;
    QLabel* m_cameraMessage = nullptr;
    QWidget* m_cameraSizeRow = nullptr;
    QWidget* m_cameraSize = nullptr;
    QWidget* m_cameraLoading = nullptr;
    ActivitySpinner* m_cameraSpinner = nullptr;
    QLabel* m_cameraError = nullptr;
    QLabel* m_cameraHint = nullptr;
    ScreenRecordingIslandButton* m_reselect = nullptr;
    QLabel* m_shortcut = nullptr;
    ScreenRecordingIslandButton* m_cancel = nullptr;
    ScreenRecordingIslandButton* m_record = nullptr;

    // Recording.
    QWidget* m_recordingBar = nullptr;
    QLabel* m_recordingIcon = nullptr;
    QWidget* m_redDot = nullptr;
    QLabel* m_timer = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_microphoneIndicator = nullptr;
    ScreenRecordingIslandButton* m_stop = nullptr;
    QTimer* m_tickTimer = nullptr;

    // Preparing and finishing.
    QWidget* m_progress = nullptr;
    ActivitySpinner* m_progressSpinner = nullptr;
    QLabel* m_progressText = nullptr;
    QPushButton* m_progressCancel = nullptr;

    // Copied.
    QWidget* m_result = nullptr;
    QLabel* m_resultIcon = nullptr;
    QLabel* m_resultTitle = nullptr;
    QToolButton* m_resultClose = nullptr;
    QLabel* m_pasteHint = nullptr;
    QLabel* m_cameraInterrupted = nullptr;
    QLabel* m_microphoneInterrupted = nullptr;
    QLabel* m_resultSaveError = nullptr;
    QLabel* m_resultSaved = nullptr;
    QGridLayout* m_firstGroup = nullptr;
    QGridLayout* m_secondGroup = nullptr;
    ScreenRecordingIslandButton* m_save = nullptr;
    ScreenRecordingIslandButton* m_preview = nullptr;
    ScreenRecordingIslandButton* m_edit = nullptr;
    ScreenRecordingIslandButton* m_copyAgain = nullptr;
    QToolButton* m_more = nullptr;
    bool m_firstNarrow = false;
    bool m_secondNarrow = false;

    // Failed.
    QWidget* m_failure = nullptr;
    QLabel* m_failureIcon = nullptr;
    QLabel* m_failureTitle = nullptr;
    QLabel* m_errorMessage = nullptr;
    QPushButton* m_failureEdit = nullptr;
    QWidget* m_fileBlock = nullptr;
    QLabel* m_fileHint = nullptr;
    QLabel* m_failureSaveError = nullptr;
    QLabel* m_failureSaved = nullptr;
    ScreenRecordingIslandButton* m_failureSave = nullptr;
    QPushButton* m_failureCopyAgain = nullptr;
    QPushButton* m_failurePreview = nullptr;
    QPushButton* m_failureShowInFinder = nullptr;
    QPushButton* m_failureDismiss = nullptr;
    ScreenRecordingIslandButton* m_tryAgain = nullptr;
    ScreenRecordingPermissionGuide* m_guide = nullptr;
};

} // namespace corvane
