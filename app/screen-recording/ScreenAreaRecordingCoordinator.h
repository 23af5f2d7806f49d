#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/screen-recording/CaptureDeviceSource.h"
#include "app/screen-recording/RememberedScreenRecordingArea.h"
#include "app/screen-recording/ScreenRecordingCameraController.h"
#include "app/screen-recording/ScreenRecordingCameraSize.h"
#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"
#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingFormat.h"
#include "app/screen-recording/ScreenRecordingPanels.h"
#include "app/screen-recording/ScreenRecordingSelection.h"
#include "core/async/CancellationToken.h"
#include "core/async/Promise.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;

namespace corvane {

class Clock;
class Pasteboard;
class ScreenAreaRecorder;
class ScreenRecordingDeviceCatalog;
struct ScreenRecordingControlsView;
class UserDefaults;

// Runs screen-area recording for the whole application, one flow at a time:
// the selection, the user's remembered choices, the capture through
// ScreenAreaRecorder, stop and cancel, the hand-off to review, and a usage
// event for every step. Main thread; every published value signals
// `changed`.
//
// A coordinator made without dependencies is the idle stand-in that the
// shared instance is until the application installs the real one: it has no
// flow and every action is a no-op.
class ScreenAreaRecordingCoordinator : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, selecting, preparing, recording, finishing, reviewing, copied, failed };
    Q_ENUM(Phase)

    static constexpr const char* keyPrefix = "io.velbor.corvane.screenRecording.";
    static constexpr qint64 captureSettleMs = 120;

    // What an export writes: the reviewed source through the plan into a new
    // file at `destination`.
    struct ExportRequest {
        ScreenRecordingFormat format = ScreenRecordingFormat::gif;
        QUrl source;
        QUrl destination;
        int framesPerSecond = 15;
        ScreenRecordingGIFSize gifSize = ScreenRecordingGIFSize::full;
        ScreenRecordingEditPlan plan;
    };
    // Runs the encoder off the main thread; gives the written file, throws
    // the encoder's errors or CancellationError.
    using Exporter = std::function<QCoro::Task<QUrl>(ExportRequest request, CancellationToken cancellation)>;

    struct Dependencies {
        // Where every choice is kept; required.
        UserDefaults* defaults = nullptr;
        // The real clock when null.
        Clock* clock = nullptr;
        // The device catalog's devices; Qt's when null.
        std::unique_ptr<CaptureDeviceSource> devices;
        // Qt's camera and the installed bubble when null.
        std::unique_ptr<ScreenRecordingCameraController> camera;
        // A recorder per capture; the real one when empty.
        std::function<std::shared_ptr<ScreenAreaRecorder>()> makeRecorder;
        // The screens as configurations; Qt's when empty.
        std::function<QList<ScreenRecordingDisplayConfiguration>()> displays;
        // Follows Qt's screen signals (tests call `handleDisplayChange`).
        bool watchScreens = true;
        // The recording shortcut's text; the shortcut manager's when empty.
        std::function<QString()> shortcutText;
        // The capture file of a new recording; the recordings folder when empty.
        std::function<QUrl()> makeOutputURL;
        // The folder exports go to; the recordings folder when empty.
        std::optional<QString> exportFolder;
        // The GIF and MP4 encoders when empty.
        Exporter exporter;
        // The clipboard recordings are copied to; Qt's when null.
        Pasteboard* pasteboard = nullptr;
        // Opens a file or folder with the desktop's default application;
        // QDesktopServices when empty.
        std::function<bool(const QUrl&)> openURL;
        // Asks the file manager to select the file; false when nothing
        // answered. The session bus's org.freedesktop.FileManager1 when empty.
        std::function<bool(const QUrl&)> showItem;
        ScreenRecordingPanels panels;
        // Opens the settings for a privacy anchor ("Privacy_ScreenCapture",
        // "Privacy_Microphone"); nothing is opened when empty.
        std::function<void(const QString&)> openPrivacySettings;
        // The usage events' destination; the shared remote logger when empty.
        RemoteLogSink log;
        // Inside a test program or with "-screenshots" no event is sent.
        std::optional<bool> hostedByTestRunner;
        std::optional<bool> screenshotMode;
    };

    explicit ScreenAreaRecordingCoordinator(QObject* parent = nullptr);
    explicit ScreenAreaRecordingCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~ScreenAreaRecordingCoordinator() override;

    static ScreenAreaRecordingCoordinator& shared();
    // Replaces the shared instance (the application at start-up, tests);
    // nothing goes back to the idle one.
    static void setShared(ScreenAreaRecordingCoordinator* coordinator);

    // Published.
    Phase phase() const { return m_phase; }
    const std::optional<QUrl>& lastRecordingURL() const { return m_lastRecordingURL; }
    bool isSavingLastRecording() const { return m_isSavingLastRecording; }
    // Whether a new recording may begin: not while the last one is being
    // saved, nor while a flow runs between selecting and reviewing. Every
    // start entry and the edit of the last recording go by this rule.
    static bool canBeginRecording(Phase phase, bool isSavingLastRecording);
    bool canBeginRecording() const { return canBeginRecording(m_phase, m_isSavingLastRecording); }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool microphoneEnabled() const { return m_microphoneEnabled; }
    ScreenRecordingFormat recordingFormat() const { return m_recordingFormat; }
    int framesPerSecond() const { return m_framesPerSecond; }
    bool cameraEnabled() const { return m_cameraEnabled; }
    bool cameraPreparing() const { return m_cameraPreparing; }
    bool cameraReady() const { return m_cameraReady; }
    const std::optional<QString>& cameraErrorMessage() const { return m_cameraErrorMessage; }
    ScreenRecordingCameraSize cameraSize() const { return m_cameraSize; }

    void setMicrophoneEnabled(bool enabled);
    void setRecordingFormat(ScreenRecordingFormat format);
    void setCameraSize(ScreenRecordingCameraSize size);
    void setFramesPerSecond(int framesPerSecond);
    // Only while selecting an MP4 with an area chosen.
    void setCameraEnabled(bool enabled);

    // The rest of the state, for the island and tests.
    const std::optional<RememberedScreenRecordingArea>& rememberedArea() const { return m_rememberedArea; }
    const std::optional<RememberedScreenRecordingArea>& selectedArea() const { return m_selectedArea; }
    const std::optional<ScreenRecordingDisplayConfiguration>& selectedDisplayConfiguration() const
    {
        return m_selectedDisplayConfiguration;
    }
    const std::optional<QUrl>& reviewSourceURL() const { return m_reviewSourceURL; }
    const std::optional<ScreenRecordingEditPlan>& recordingEdit() const { return m_recordingEdit; }
    ScreenRecordingFormat reviewFormat() const { return m_reviewFormat; }
    int reviewFramesPerSecond() const { return m_reviewFramesPerSecond; }
    const std::optional<QUuid>& activeSessionID() const { return m_activeSessionID; }
    const std::optional<QDateTime>& recordingStartedAt() const { return m_recordingStartedAt; }
    bool sessionMicrophoneEnabled() const { return m_sessionMicrophoneEnabled; }
    bool sessionCameraEnabled() const { return m_sessionCameraEnabled; }
    bool microphoneInterrupted() const { return m_microphoneInterrupted; }
    ScreenRecordingFormat sessionFormat() const { return m_sessionFormat; }
    int sessionFramesPerSecond() const { return m_sessionFramesPerSecond; }
    bool needsScreenPermission() const { return m_needsScreenPermission; }
    bool needsMicrophonePermission() const { return m_needsMicrophonePermission; }
    bool permissionCheckFailed() const { return m_permissionCheckFailed; }
    bool cancellationRequested() const { return m_cancellationRequested; }
    bool gifExportFailed() const { return m_gifExportFailed; }
    bool copyFailed() const { return m_copyFailed; }
    bool recordingSaved() const { return m_recordingSaved; }
    const std::optional<QString>& saveErrorMessage() const { return m_saveErrorMessage; }
    bool hasLifecycleTask() const { return m_lifecycleTask.has_value(); }
    const QString& usageRunID() const { return m_usageRunID; }
    const QString& usageSource() const { return m_usageSource; }
    const QString& usageStage() const { return m_usageStage; }
    ScreenRecordingDeviceCatalog* deviceCatalog() const { return m_deviceCatalog.get(); }
    ScreenRecordingCameraController* cameraController() const { return m_cameraController.get(); }

    static int storedFramesPerSecond(ScreenRecordingFormat format, const UserDefaults& defaults);

    // Entry points.
    virtual void toggle();
    void start(const QString& source);
    virtual void showActiveSession();
    void beginSelection();
    void selectArea(const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect);
    void reuseRememberedArea();
    void startRecording();
    void stopRecording();
    void cancelSelection();
    std::optional<ScreenRecordingSelection> resolveSelection(const RememberedScreenRecordingArea& area) const;
    // The screens changed: compared with the last list, then acted on by phase.
    void handleDisplayChange();
    // Winds down whatever selection, recording or review runs, so the
    // application can quit; completes when all of it has ended, never throws.
    virtual QCoro::Task<> prepareForTermination();

    // Review.
    void beginReview(const QUrl& source, ScreenRecordingFormat format, int framesPerSecond, bool pending);
    void openReviewEditor();
    void editLastRecording();
    void closeReview();
    // The review's source and edit forgotten, its file kept.
    void forgetReview();
    // Closes the review window from code; it is destroyed on the next turn.
    void dismissReviewEditor();
    void persistRecordingEdit(const ScreenRecordingEditPlan& plan);
    void setReviewFormat(ScreenRecordingFormat format);
    void persistGIFSize(ScreenRecordingGIFSize size);
    // The editor's export: the plan against the source it was opened with.
    void exportReview(const ScreenRecordingEditPlan& plan, const std::optional<QUrl>& source);
    const std::optional<QUuid>& recordingExportID() const { return m_recordingExportID; }

    // The camera and the devices.
    void prepareCameraPreview(bool startAfterReady);
    void stopCameraPreview(bool clearError);
    void selectCamera(const QString& deviceID);
    void selectMicrophone(const QString& deviceID);
    void handleDeviceCatalogChange();
    void handleCameraFailure(const QString& message);

    // The last recording.
    virtual void copyAgain();
    virtual void previewLastRecording();
    virtual void showLastRecordingInFinder();
    // Copies a recording to a place the user chose, through a temporary copy
    // beside it; without `replaceExisting` nothing at the destination is
    // overwritten. A failed copy leaves the destination as it was. Throws
    // std::system_error.
    static void copyRecording(const QUrl& source, const QUrl& destination, bool replaceExisting);
    // Offers a save dialog for a copy of the last GIF or MP4.
    virtual void saveLastRecording();
    // The open save dialog, for tests and termination.
    QFileDialog* savePanel() const;

    // Permission recovery from a failed start: checks the microphone again
    // where the recording needs it, then restarts the capture on the same
    // area (or asks for a new one when its screen is gone).
    virtual void retryPermission();
    // Turns the microphone off for good, then restarts as above.
    virtual void retryWithoutMicrophone();
    void retryCapture();

    // Usage events.
    void beginUsageRun(const QString& source);
    void setUsageStage(const QString& stage);
    void sendUsageEvent(const QString& event, const std::optional<QString>& result = std::nullopt,
        std::optional<qint64> durationMilliseconds = std::nullopt, QMap<QString, QString> fields = {},
        const std::optional<QUrl>& file = std::nullopt);
    void sendFailureEvent(const std::exception_ptr& error);

    // The island.
    void showControlsPanel(bool makeKey);
    void refreshControlsPanel();
    // One complete island from the current state; changes nothing. Its
    // closures hold the coordinator weakly.
    ScreenRecordingControlsView makeControlsView() const;
    // The selected area on a current screen, which the island is placed
    // beside; nothing when no area is chosen or its screen is gone.
    std::optional<ScreenRecordingSelection> controlsAnchor() const;
    // The island's select-again: back to the editor after a failed GIF
    // export, a new area while selecting, else a new flow.
    void selectAgain();
    // Reported, then ordered out; nothing else changes.
    void dismissControls();

Q_SIGNALS:
    // A published value changed.
    void changed();

protected:
    void setPhase(Phase phase);
    void setLastRecordingURL(std::optional<QUrl> url);
    void setSavingLastRecording(bool saving);

private:
    struct LifecycleTask {
        CancellationToken cancellation;
        Promise<> done;
    };
    struct StartRequest {
        QUuid sessionID;
        ScreenRecordingDisplayConfiguration config;
        std::shared_ptr<ScreenAreaRecorder> recorder;
        ScreenRecordingSelection selection;
        bool microphone = false;
        int framesPerSecond = 30;
        std::optional<QString> microphoneDevice;
    };

    bool isLive() const { return m_defaults != nullptr; }
    // Whether a recording begun now would take the microphone: MP4 only.
    bool recordsMicrophone() const { return m_recordingFormat == ScreenRecordingFormat::mp4 && m_microphoneEnabled; }
    template<typename T> void publish(T& field, T value);
    QList<ScreenRecordingDisplayConfiguration> currentDisplays() const;
    bool isAmongCurrentDisplays(const ScreenRecordingDisplayConfiguration& config) const;
    QString reasonField() const;
    double uptimeSeconds() const;
    qint64 stageMilliseconds() const;
    LifecycleTask& beginLifecycleTask();
    void endLifecycleTask();

    void restore();
    void hideBorder();
    void showBorder(const ScreenRecordingSelection& selection);
    void dismissSelectionOverlay();
    void orderOutControls();
    void useArea(const RememberedScreenRecordingArea& area, const ScreenRecordingSelection& selection,
        const QString& selectionSource);

    QCoro::Task<> runStart(StartRequest request);
    QCoro::Task<> runStop(std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID, ScreenRecordingFormat format,
        int framesPerSecond);
    QCoro::Task<> runCancel(std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID);
    QCoro::Task<> runFailureFinish(std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID,
        std::exception_ptr error);
    QCoro::Task<> runCameraSetup(QUuid setupID, ScreenRecordingSelection selection,
        std::optional<QString> deviceID, bool startAfterReady, CancellationToken cancellation);
    void handleRecorderStage(const QUuid& sessionID, const QString& stage, bool completed);
    void handleRecorderFailure(const QUuid& sessionID, std::exception_ptr error);
    void handleMicrophoneFailure(const QUuid& sessionID);
    void cameraSetupFailed(const QUuid& setupID, const std::optional<QString>& deviceID, bool startAfterReady,
        std::exception_ptr error);

    void completeCapture(const QUuid& sessionID, const QUrl& file, ScreenRecordingFormat format, int framesPerSecond);
    // A failure that kept a recording (a disk that filled) opens it for
    // review with its notice; false for any other failure.
    bool reviewKeptRecording(const std::exception_ptr& error);
    QCoro::Task<> captureFinishFailed(
        std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID, std::exception_ptr error);
    void recordLastFile(const QUrl& url);
    void endSession(const std::optional<QUuid>& sessionID);
    void fail(const std::exception_ptr& error, bool classifyPermission);
    void revealReviewSource(const QUrl& url);
    QCoro::Task<> runExport(ExportRequest request, QUuid exportID);
    QCoro::Task<> runCopyAgain(QUrl url);
    void finishSavePanel(QFileDialog* panel, int result);
    QCoro::Task<> runSave(QUrl source, QUrl destination, bool replace, Promise<> done);
    Pasteboard& pasteboard();

    // Published state.
    Phase m_phase = Phase::idle;
    std::optional<QUrl> m_lastRecordingURL;
    bool m_isSavingLastRecording = false;
    std::optional<QString> m_errorMessage;
    bool m_microphoneEnabled = false;
    ScreenRecordingFormat m_recordingFormat = ScreenRecordingFormat::mp4;
    int m_framesPerSecond = 30;
    bool m_cameraEnabled = false;
    bool m_cameraPreparing = false;
    bool m_cameraReady = false;
    std::optional<QString> m_cameraErrorMessage;
    ScreenRecordingCameraSize m_cameraSize = ScreenRecordingCameraSize::medium;

    // Dependencies and geometry; all empty in the idle stand-in.
    UserDefaults* m_defaults = nullptr;
    Clock* m_clock = nullptr;
    std::unique_ptr<ScreenRecordingDeviceCatalog> m_deviceCatalog;
    std::function<std::shared_ptr<ScreenAreaRecorder>()> m_makeRecorder;
    std::function<QList<ScreenRecordingDisplayConfiguration>()> m_displays;
    std::function<QString()> m_shortcutText;
    std::function<QUrl()> m_makeOutputURL;
    std::optional<QString> m_exportFolder;
    Exporter m_exporter;
    Pasteboard* m_pasteboard = nullptr;
    std::unique_ptr<Pasteboard> m_ownPasteboard;
    std::function<bool(const QUrl&)> m_openURL;
    std::function<bool(const QUrl&)> m_showItem;
    std::function<void(const QString&)> m_openPrivacySettings;
    RemoteLogSink m_log;
    bool m_eventsSilenced = false;
    std::optional<RememberedScreenRecordingArea> m_rememberedArea;
    std::optional<RememberedScreenRecordingArea> m_selectedArea;
    std::optional<ScreenRecordingDisplayConfiguration> m_selectedDisplayConfiguration;
    std::optional<ScreenRecordingDisplayConfiguration> m_activeDisplayConfiguration;
    QList<ScreenRecordingDisplayConfiguration> m_displayConfigurations;
    bool m_displayChangeQueued = false;

    // Panels.
    ScreenAreaSelectionOverlayHost::Factory m_selectionFactory;
    ScreenRecordingControlsHost::Factory m_controlsFactory;
    ScreenRecordingReviewEditorHost::Factory m_editorFactory;
    std::unique_ptr<ScreenAreaSelectionOverlayHost> m_selectionOverlay;
    std::unique_ptr<ScreenRecordingAreaBorderHost> m_areaBorder;
    std::unique_ptr<ScreenRecordingControlsHost> m_controlsPanel;
    std::unique_ptr<ScreenRecordingReviewEditorHost> m_editorPanel;

    // Review.
    std::optional<QUrl> m_reviewSourceURL;
    // What the review editor tells of its recording: that the disk filled
    // and how much was kept.
    std::optional<QString> m_reviewNotice;
    std::optional<ScreenRecordingEditPlan> m_recordingEdit;
    ScreenRecordingFormat m_reviewFormat = ScreenRecordingFormat::gif;
    int m_reviewFramesPerSecond = 15;
    std::optional<QUuid> m_recordingExportID;

    // Capture, save and camera work.
    std::shared_ptr<ScreenAreaRecorder> m_recorder;
    std::optional<LifecycleTask> m_lifecycleTask;
    std::optional<Promise<>> m_saveTask;
    QPointer<QFileDialog> m_savePanel;
    bool m_recordingSaved = false;
    std::optional<QString> m_saveErrorMessage;
    std::unique_ptr<ScreenRecordingCameraController> m_cameraController;
    std::optional<CancellationToken> m_cameraSetupTask;
    std::optional<QUuid> m_cameraSetupID;
    std::optional<QString> m_previewCameraDeviceID;

    // The running session's snapshot.
    std::optional<QUuid> m_activeSessionID;
    std::optional<QDateTime> m_recordingStartedAt;
    bool m_sessionMicrophoneEnabled = false;
    bool m_microphoneInterrupted = false;
    bool m_sessionCameraEnabled = false;
    ScreenRecordingFormat m_sessionFormat = ScreenRecordingFormat::mp4;
    int m_sessionFramesPerSecond = 30;

    // Failure flags.
    bool m_cancellationRequested = false;
    std::exception_ptr m_startupFailure;
    bool m_copyFailed = false;
    bool m_gifExportFailed = false;
    bool m_needsScreenPermission = false;
    bool m_needsMicrophonePermission = false;
    bool m_permissionCheckFailed = false;
    bool m_terminationRequested = false;

    // Usage run.
    QString m_usageRunID;
    QString m_usageSource = QStringLiteral("unknown");
    QString m_usageStage = QStringLiteral("selection");
    double m_usageStageStartedAt = 0;
    qint64 m_usageDurationSeconds = 0;
};

} // namespace corvane
