#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"

#include "app/diagnostics/AppLogs.h"
#include "app/dictation/QtPasteboard.h"
#include "app/runmode/LaunchSwitches.h"
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingCameraController.h"
#include "app/screen-recording/ScreenRecordingCameraError.h"
#include "app/screen-recording/ScreenRecordingClipboard.h"
#include "app/screen-recording/ScreenRecordingControlsView.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "app/screen-recording/ScreenRecordingFileManager.h"
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/screen-recording/ScreenRecordingGIFExport.h"
#include "app/screen-recording/ScreenRecordingGIFExportError.h"
#include "app/screen-recording/ScreenRecordingMP4Export.h"
#include "app/screen-recording/ScreenRecordingMP4ExportError.h"
#include "app/screen-recording/ScreenRecordingOutputFile.h"
#include "app/screen-recording/ScreenRecordingSelectionError.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/async/NextTurn.h"
#include "core/telemetry/FeatureUsageEvent.h"
#include "core/util/ErrorDescription.h"
#include "core/util/LocalizedText.h"
#include "platform/defaults/UserDefaults.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <qcoro/qcorofuture.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcScreenRecording, "screen-recording.Coordinator")

using Phase = ScreenAreaRecordingCoordinator::Phase;
using RecorderCase = ScreenAreaRecordingError::Case;

ScreenAreaRecordingCoordinator*& sharedInstance()
{
    static ScreenAreaRecordingCoordinator* instance = nullptr;
    return instance;
}

void notAvailable(const char* action)
{
    qCInfo(lcScreenRecording) << action << "ignored: screen recording is not available";
}

QString key(const char* name) { return QLatin1String(ScreenAreaRecordingCoordinator::keyPrefix) + QLatin1String(name); }

bool fileExistsAt(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

QString newRunID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

template <typename E> std::optional<E> errorAs(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

QString describe(const std::exception_ptr& error)
{
    if (const auto recorder = errorAs<ScreenAreaRecordingError>(error))
        return recorder->errorDescription();
    if (const auto camera = errorAs<ScreenRecordingCameraError>(error))
        return camera->errorDescription();
    if (const auto selection = errorAs<ScreenRecordingSelectionError>(error))
        return selection->errorDescription();
    if (const auto gif = errorAs<ScreenRecordingGIFExportError>(error))
        return gif->errorDescription();
    if (const auto mp4 = errorAs<ScreenRecordingMP4ExportError>(error))
        return mp4->errorDescription();
    if (const auto copy = errorAs<ScreenRecordingClipboard::CopyError>(error))
        return copy->errorDescription();
    return localizedDescription(error);
}

QCoro::Task<QUrl> exportWithEncoder(ScreenAreaRecordingCoordinator::ExportRequest request, CancellationToken token)
{
    if (request.format == ScreenRecordingFormat::gif)
        co_return co_await writeScreenRecordingGIF(
            request.source, request.destination, request.framesPerSecond, request.gifSize, request.plan, token);
    co_return co_await exportScreenRecordingMP4(request.source, request.destination, request.plan, token);
}

QMap<QString, QString> errorFieldsOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return FeatureUsageEvent::errorFields(e);
    } catch (...) {
        return FeatureUsageEvent::errorFields(QStringLiteral("unknown"), 0);
    }
}

const char* recorderReason(RecorderCase value)
{
    switch (value) {
    case RecorderCase::alreadyRecording:
        return "already_recording";
    case RecorderCase::noActiveRecording:
        return "no_active_recording";
    case RecorderCase::screenPermissionDenied:
        return "screen_permission_denied";
    case RecorderCase::microphonePermissionDenied:
        return "microphone_permission_denied";
    case RecorderCase::microphoneUnavailable:
        return "microphone_unavailable";
    case RecorderCase::microphoneFailed:
        return "microphone_failed";
    case RecorderCase::displayUnavailable:
        return "display_unavailable";
    case RecorderCase::captureFailed:
        return "capture_failed";
    case RecorderCase::encodingFailed:
        return "encoding_failed";
    case RecorderCase::noVideoFrames:
        return "no_video_frames";
    }
    return "capture_failed";
}

} // namespace

ScreenAreaRecordingCoordinator::ScreenAreaRecordingCoordinator(QObject* parent)
    : QObject(parent)
{
}

ScreenAreaRecordingCoordinator::ScreenAreaRecordingCoordinator(Dependencies d, QObject* parent)
    : QObject(parent)
    , m_defaults(d.defaults)
    , m_clock(d.clock ? d.clock : &Clock::system())
    , m_makeRecorder(std::move(d.makeRecorder))
    , m_displays(std::move(d.displays))
    , m_shortcutText(std::move(d.shortcutText))
    , m_makeOutputURL(std::move(d.makeOutputURL))
    , m_exportFolder(std::move(d.exportFolder))
    , m_exporter(std::move(d.exporter))
    , m_pasteboard(d.pasteboard)
    , m_openURL(std::move(d.openURL))
    , m_showItem(std::move(d.showItem))
    , m_openPrivacySettings(std::move(d.openPrivacySettings))
    , m_log(d.log.log ? d.log : RemoteLogSink::shared())
    , m_eventsSilenced(
          d.hostedByTestRunner.value_or(isRunningUnderTests()) || d.screenshotMode.value_or(isScreenshotMode()))
    , m_selectionFactory(std::move(d.panels.selection))
    , m_controlsFactory(std::move(d.panels.controls))
    , m_editorFactory(std::move(d.panels.editor))
    , m_areaBorder(std::move(d.panels.border))
    , m_cameraController(std::move(d.camera))
{
    Q_ASSERT(m_defaults);
    if (!m_makeRecorder)
        m_makeRecorder = [] { return std::make_shared<ScreenAreaRecorder>(); };
    if (!m_displays)
        m_displays = [] { return ScreenRecordingDisplayConfiguration::current(); };
    if (!m_shortcutText)
        m_shortcutText = [] { return ScreenRecordingShortcutManager::shared().shortcutDisplayText(); };
    if (!m_makeOutputURL)
        m_makeOutputURL = [] { return makeScreenRecordingOutputURL(ScreenRecordingFormat::mp4); };
    if (!m_cameraController)
        m_cameraController = std::make_unique<ScreenRecordingCameraController>();
    if (!m_exporter)
        m_exporter = exportWithEncoder;
    if (!m_openURL)
        m_openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!m_showItem)
        m_showItem = [](const QUrl& url) { return showItemInFileManager(url); };

    // Step 1: the initial values.
    m_displayConfigurations = currentDisplays();
    m_usageRunID = newRunID();
    m_usageStageStartedAt = uptimeSeconds();
    m_deviceCatalog = std::make_unique<ScreenRecordingDeviceCatalog>(*m_defaults, std::move(d.devices));

    restore();

    // Step 11.
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    m_deviceCatalog->setOnChange([self] {
        if (self)
            self->handleDeviceCatalogChange();
    });

    // Step 12: a burst of screen signals is one comparison on a later turn.
    if (d.watchScreens) {
        auto queueChange = [self] {
            if (!self || self->m_displayChangeQueued)
                return;
            self->m_displayChangeQueued = true;
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (!self)
                        return;
                    self->m_displayChangeQueued = false;
                    self->handleDisplayChange();
                },
                Qt::QueuedConnection);
        };
        auto followScreen = [this, queueChange](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, queueChange);
            connect(screen, &QScreen::logicalDotsPerInchChanged, this, queueChange);
            connect(screen, &QScreen::physicalDotsPerInchChanged, this, queueChange);
        };
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            for (QScreen* screen : QGuiApplication::screens())
                followScreen(screen);
            connect(app, &QGuiApplication::screenAdded, this, [followScreen, queueChange](QScreen* screen) {
                followScreen(screen);
                queueChange();
            });
            connect(app, &QGuiApplication::screenRemoved, this, queueChange);
            connect(app, &QGuiApplication::primaryScreenChanged, this, queueChange);
        }
    }
}

ScreenAreaRecordingCoordinator::~ScreenAreaRecordingCoordinator()
{
    if (sharedInstance() == this)
        sharedInstance() = nullptr;
    if (m_recorder) {
        m_recorder->onFailure = nullptr;
        m_recorder->onMicrophoneFailure = nullptr;
        m_recorder->onStageChanged = nullptr;
    }
    if (m_cameraController)
        m_cameraController->onFailure = nullptr;
    if (m_deviceCatalog)
        m_deviceCatalog->setOnChange({});
}

void ScreenAreaRecordingCoordinator::restore()
{
    UserDefaults& defaults = *m_defaults;
    // Steps 2 to 5; the size setter writes the size back and tells the controller.
    m_microphoneEnabled = defaults.boolValue(key("microphoneEnabled")).value_or(false);
    m_recordingFormat = defaults.string(key("format")) == QStringLiteral("gif") ? ScreenRecordingFormat::gif
                                                                                : ScreenRecordingFormat::mp4;
    m_framesPerSecond = storedFramesPerSecond(m_recordingFormat, defaults);
    setCameraSize(screenRecordingCameraSizeFromRaw(defaults.string(key("cameraSize")).value_or(QString()))
                      .value_or(ScreenRecordingCameraSize::medium));

    // Step 6.
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    m_cameraController->onFailure = [self](const QString& message) {
        if (self)
            self->handleCameraFailure(message);
    };

    // Steps 7 and 8.
    if (const std::optional<QByteArray> area = defaults.data(key("lastArea")))
        m_rememberedArea = RememberedScreenRecordingArea::fromJson(*area);
    if (const std::optional<QString> last = defaults.string(key("lastFile")); last && fileExistsAt(*last))
        m_lastRecordingURL = QUrl::fromLocalFile(*last);

    // Step 9: the review of an older version, unless a newer MP4 supersedes it.
    const std::optional<QString> legacySource = defaults.string(key("gifSource"));
    if (!defaults.string(key("reviewSource")) && legacySource) {
        const bool pending = defaults.boolValue(key("gifReviewPending")).value_or(false);
        const bool superseded = m_lastRecordingURL
            && QFileInfo(m_lastRecordingURL->toLocalFile()).suffix().toLower() == QStringLiteral("mp4")
            && m_lastRecordingURL->toLocalFile() != *legacySource && !pending;
        if (!superseded) {
            defaults.setString(key("reviewSource"), *legacySource);
            defaults.setString(key("reviewFormat"), QStringLiteral("gif"));
            defaults.setBool(key("reviewPending"), pending);
            defaults.setInteger(key("reviewFPS"), defaults.integer(key("gifReviewFPS")).value_or(0));
            if (const std::optional<QByteArray> edit = defaults.data(key("gifEdit")))
                defaults.setData(key("recordingEdit"), *edit);
        }
    }
    for (const char* legacy : { "gifSource", "gifReviewPending", "gifReviewFPS", "gifEdit" })
        if (defaults.contains(key(legacy)))
            defaults.remove(key(legacy));

    // Step 10.
    const std::optional<QString> reviewSource = defaults.string(key("reviewSource"));
    if (reviewSource && fileExistsAt(*reviewSource)) {
        m_reviewSourceURL = QUrl::fromLocalFile(*reviewSource);
        m_reviewFormat = defaults.string(key("reviewFormat")) == QStringLiteral("mp4") ? ScreenRecordingFormat::mp4
                                                                                       : ScreenRecordingFormat::gif;
        m_reviewFramesPerSecond = validFramesPerSecond(m_reviewFormat, defaults.integer(key("reviewFPS")).value_or(0));
        if (const std::optional<QByteArray> edit = defaults.data(key("recordingEdit"))) {
            const QJsonDocument document = QJsonDocument::fromJson(*edit);
            if (document.isObject()) {
                try {
                    m_recordingEdit = ScreenRecordingEditPlan::fromJson(document.object());
                } catch (const std::exception&) {
                    m_recordingEdit.reset();
                }
            }
        }
        if (defaults.boolValue(key("reviewPending")).value_or(false))
            m_phase = Phase::reviewing;
    } else if (m_lastRecordingURL
        && QFileInfo(m_lastRecordingURL->toLocalFile()).suffix().toLower() == QStringLiteral("mp4")) {
        beginReview(*m_lastRecordingURL, ScreenRecordingFormat::mp4, 30, false);
    }
}

ScreenAreaRecordingCoordinator& ScreenAreaRecordingCoordinator::shared()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance = new ScreenAreaRecordingCoordinator;
    return *instance;
}

void ScreenAreaRecordingCoordinator::setShared(ScreenAreaRecordingCoordinator* coordinator)
{
    sharedInstance() = coordinator;
}

// ---- helpers ----

template <typename T> void ScreenAreaRecordingCoordinator::publish(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

void ScreenAreaRecordingCoordinator::setPhase(Phase phase) { publish(m_phase, phase); }

void ScreenAreaRecordingCoordinator::setLastRecordingURL(std::optional<QUrl> url)
{
    publish(m_lastRecordingURL, std::move(url));
}

void ScreenAreaRecordingCoordinator::setSavingLastRecording(bool saving) { publish(m_isSavingLastRecording, saving); }

QList<ScreenRecordingDisplayConfiguration> ScreenAreaRecordingCoordinator::currentDisplays() const
{
    return m_displays ? m_displays() : QList<ScreenRecordingDisplayConfiguration> {};
}

bool ScreenAreaRecordingCoordinator::isAmongCurrentDisplays(const ScreenRecordingDisplayConfiguration& config) const
{
    return currentDisplays().contains(config);
}

QString ScreenAreaRecordingCoordinator::reasonField() const
{
    return m_terminationRequested ? QStringLiteral("app_quit") : QStringLiteral("user_cancel");
}

double ScreenAreaRecordingCoordinator::uptimeSeconds() const { return FeatureUsageEvent::uptimeSeconds(*m_clock); }

qint64 ScreenAreaRecordingCoordinator::stageMilliseconds() const
{
    return FeatureUsageEvent::elapsedMilliseconds(m_usageStageStartedAt, *m_clock);
}

ScreenAreaRecordingCoordinator::LifecycleTask& ScreenAreaRecordingCoordinator::beginLifecycleTask()
{
    m_lifecycleTask.emplace();
    return *m_lifecycleTask;
}

void ScreenAreaRecordingCoordinator::endLifecycleTask() { m_lifecycleTask.reset(); }

void ScreenAreaRecordingCoordinator::hideBorder()
{
    if (m_areaBorder)
        m_areaBorder->hide();
}

void ScreenAreaRecordingCoordinator::showBorder(const ScreenRecordingSelection& selection)
{
    if (m_areaBorder)
        m_areaBorder->show(selection.screen, selection.rect);
}

void ScreenAreaRecordingCoordinator::dismissSelectionOverlay()
{
    if (std::unique_ptr<ScreenAreaSelectionOverlayHost> overlay = std::move(m_selectionOverlay))
        overlay->dismiss();
}

void ScreenAreaRecordingCoordinator::orderOutControls()
{
    if (m_controlsPanel)
        m_controlsPanel->orderOut();
}

void ScreenAreaRecordingCoordinator::showControlsPanel(bool makeKey)
{
    if (!isLive())
        return;
    if (!m_controlsPanel && m_controlsFactory)
        m_controlsPanel = m_controlsFactory(*this);
    if (m_controlsPanel)
        m_controlsPanel->show(makeKey);
}

void ScreenAreaRecordingCoordinator::refreshControlsPanel()
{
    if (m_controlsPanel && m_controlsPanel->isVisible())
        m_controlsPanel->refresh();
}

std::optional<ScreenRecordingSelection> ScreenAreaRecordingCoordinator::controlsAnchor() const
{
    if (!m_selectedArea)
        return std::nullopt;
    return resolveSelection(*m_selectedArea);
}

ScreenRecordingControlsView ScreenAreaRecordingCoordinator::makeControlsView() const
{
    const bool selecting = m_phase == Phase::selecting;
    const bool liveMP4 = m_recordingFormat == ScreenRecordingFormat::mp4;
    ScreenRecordingControlsView view;
    ScreenRecordingControlsState& s = view.state;
    s.phase = m_phase;
    if (const std::optional<ScreenRecordingSelection> selection = controlsAnchor())
        s.regionSize
            = QStringLiteral("%1 \u00D7 %2").arg(selection->region.pixelWidth).arg(selection->region.pixelHeight);
    s.startedAt = m_recordingStartedAt;
    s.format = selecting ? m_recordingFormat : m_sessionFormat;
    s.framesPerSecond = selecting ? m_framesPerSecond : m_sessionFramesPerSecond;
    s.lastRecordingFormat
        = m_lastRecordingURL && QFileInfo(m_lastRecordingURL->path()).suffix().toLower() == QLatin1String("gif")
        ? ScreenRecordingFormat::gif
        : ScreenRecordingFormat::mp4;
    s.microphoneEnabled = selecting ? recordsMicrophone() : m_sessionMicrophoneEnabled;
    s.errorMessage = m_errorMessage;
    s.needsScreenPermission = m_needsScreenPermission;
    s.needsMicrophonePermission = m_needsMicrophonePermission;
    s.permissionCheckFailed = m_permissionCheckFailed;
    s.copyFailed = m_copyFailed;
    s.gifExportFailed = m_gifExportFailed;
    s.hasLastRecording = m_lastRecordingURL.has_value();
    s.isCancelling = m_cancellationRequested;
    s.shortcut = m_shortcutText ? m_shortcutText() : QString();
    s.cameraEnabled = selecting ? (liveMP4 && m_cameraEnabled) : m_sessionCameraEnabled;
    s.cameraPreparing = m_cameraPreparing;
    s.cameraReady = m_cameraReady;
    s.cameraErrorMessage = m_cameraErrorMessage;
    if (m_deviceCatalog) {
        s.cameraDeviceOptions = m_deviceCatalog->cameraOptions();
        s.microphoneDeviceOptions = m_deviceCatalog->microphoneOptions();
        s.cameraDeviceMessage = m_deviceCatalog->cameraFallbackMessage();
        s.microphoneDeviceMessage = m_deviceCatalog->microphoneFallbackMessage();
    }
    s.microphoneInterrupted = m_microphoneInterrupted;
    s.isSavingLastRecording = m_isSavingLastRecording;
    s.recordingSaved = m_recordingSaved;
    s.saveErrorMessage = m_saveErrorMessage;

    // Weak: an island kept by a window never keeps the coordinator alive.
    const QPointer<ScreenAreaRecordingCoordinator> self(const_cast<ScreenAreaRecordingCoordinator*>(this));
    const auto isGIF = [self] { return self->m_recordingFormat == ScreenRecordingFormat::gif; };
    view.microphone = { [self, isGIF] { return self && !isGIF() && self->m_microphoneEnabled; },
        [self, isGIF](bool on) {
            if (self && !isGIF())
                self->setMicrophoneEnabled(on);
        } };
    view.format = { [self] { return self ? self->m_recordingFormat : ScreenRecordingFormat::mp4; },
        [self](ScreenRecordingFormat format) {
            if (self)
                self->setRecordingFormat(format);
        } };
    view.framesPerSecond = { [self] { return self ? self->m_framesPerSecond : 30; },
        [self](int value) {
            if (self)
                self->setFramesPerSecond(value);
        } };
    view.camera = { [self, isGIF] { return self && !isGIF() && self->m_cameraEnabled; },
        [self](bool on) {
            if (self)
                self->setCameraEnabled(on);
        } };
    view.cameraSize = { [self] { return self ? self->m_cameraSize : ScreenRecordingCameraSize::medium; },
        [self](ScreenRecordingCameraSize size) {
            if (self)
                self->setCameraSize(size);
        } };
    view.microphoneDeviceID = {
        [self] { return self && self->m_deviceCatalog ? self->m_deviceCatalog->microphoneSelectionID() : QString(); },
        [self](QString id) {
            if (self)
                self->selectMicrophone(id);
        }
    };
    view.cameraDeviceID
        = { [self] { return self && self->m_deviceCatalog ? self->m_deviceCatalog->cameraSelectionID() : QString(); },
              [self](QString id) {
                  if (self)
                      self->selectCamera(id);
              } };

    const auto call = [self](void (ScreenAreaRecordingCoordinator::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    ScreenRecordingControlsActions& a = view.actions;
    a.record = call(&ScreenAreaRecordingCoordinator::startRecording);
    a.stop = call(&ScreenAreaRecordingCoordinator::stopRecording);
    a.cancel = call(&ScreenAreaRecordingCoordinator::cancelSelection);
    a.selectAgain = call(&ScreenAreaRecordingCoordinator::selectAgain);
    a.copyAgain = call(&ScreenAreaRecordingCoordinator::copyAgain);
    a.preview = call(&ScreenAreaRecordingCoordinator::previewLastRecording);
    a.showInFinder = call(&ScreenAreaRecordingCoordinator::showLastRecordingInFinder);
    a.dismiss = call(&ScreenAreaRecordingCoordinator::dismissControls);
    // The settings still open once the coordinator is gone, only unreported.
    const auto opener = [self, open = m_openPrivacySettings](const char* permission, const char* anchor) {
        return [self, open, permission, anchor] {
            if (self)
                self->sendUsageEvent(QStringLiteral("permission_settings_opened"), std::nullopt, std::nullopt,
                    { { QStringLiteral("permission"), QString::fromLatin1(permission) } });
            if (open)
                open(QString::fromLatin1(anchor));
        };
    };
    a.openScreenSettings = opener("screen", "Privacy_ScreenCapture");
    a.openMicrophoneSettings = opener("microphone", "Privacy_Microphone");
    a.checkPermissionAndContinue = call(&ScreenAreaRecordingCoordinator::retryPermission);
    a.recordWithoutMicrophone = call(&ScreenAreaRecordingCoordinator::retryWithoutMicrophone);
    if (m_reviewSourceURL)
        a.editRecording = call(&ScreenAreaRecordingCoordinator::editLastRecording);
    if (m_lastRecordingURL)
        a.save = call(&ScreenAreaRecordingCoordinator::saveLastRecording);
    return view;
}

void ScreenAreaRecordingCoordinator::selectAgain()
{
    if (!isLive())
        return;
    if (m_gifExportFailed && m_reviewSourceURL) {
        openReviewEditor();
        return;
    }
    if (m_phase == Phase::selecting) {
        sendUsageEvent(QStringLiteral("area_reselection_requested"));
        beginSelection();
        return;
    }
    start(QStringLiteral("record_again"));
}

void ScreenAreaRecordingCoordinator::dismissControls()
{
    if (!isLive())
        return;
    sendUsageEvent(QStringLiteral("controls_dismissed"));
    orderOutControls();
}

// ---- choices ----

int ScreenAreaRecordingCoordinator::storedFramesPerSecond(ScreenRecordingFormat format, const UserDefaults& defaults)
{
    const QString name = QLatin1String(keyPrefix) + QStringLiteral("framesPerSecond.") + toRaw(format);
    return validFramesPerSecond(format, defaults.integer(name).value_or(0));
}

void ScreenAreaRecordingCoordinator::setMicrophoneEnabled(bool enabled)
{
    if (!isLive())
        return;
    const bool previous = m_microphoneEnabled;
    publish(m_microphoneEnabled, enabled);
    m_defaults->setBool(key("microphoneEnabled"), enabled);
    refreshControlsPanel();
    if (enabled != previous)
        sendUsageEvent(QStringLiteral("options_changed"), std::nullopt, std::nullopt,
            { { QStringLiteral("reason"), QStringLiteral("microphone") } });
}

void ScreenAreaRecordingCoordinator::setRecordingFormat(ScreenRecordingFormat format)
{
    if (!isLive())
        return;
    const ScreenRecordingFormat previous = m_recordingFormat;
    publish(m_recordingFormat, format);
    if (format != previous && m_phase == Phase::selecting) {
        stopCameraPreview(true);
        publish(m_cameraEnabled, false);
    }
    m_defaults->setString(key("format"), toRaw(format));
    publish(m_framesPerSecond, storedFramesPerSecond(format, *m_defaults));
    refreshControlsPanel();
    if (format != previous)
        sendUsageEvent(QStringLiteral("options_changed"), std::nullopt, std::nullopt,
            { { QStringLiteral("reason"), QStringLiteral("format") } });
}

void ScreenAreaRecordingCoordinator::setCameraSize(ScreenRecordingCameraSize size)
{
    if (!isLive())
        return;
    publish(m_cameraSize, size);
    m_defaults->setString(key("cameraSize"), toRaw(size));
    m_cameraController->setRequestedSize(size);
    if (ScreenRecordingCameraBubble* bubble = m_cameraController->overlay())
        bubble->applySize(size);
    refreshControlsPanel();
}

void ScreenAreaRecordingCoordinator::setFramesPerSecond(int framesPerSecond)
{
    if (!isLive())
        return;
    const int previous = m_framesPerSecond;
    const int value = validFramesPerSecond(m_recordingFormat, framesPerSecond);
    publish(m_framesPerSecond, value);
    m_defaults->setInteger(key("framesPerSecond.") + toRaw(m_recordingFormat), value);
    refreshControlsPanel();
    if (value != previous)
        sendUsageEvent(QStringLiteral("options_changed"), std::nullopt, std::nullopt,
            { { QStringLiteral("reason"), QStringLiteral("fps") } });
}

void ScreenAreaRecordingCoordinator::setCameraEnabled(bool enabled)
{
    if (!isLive() || m_phase != Phase::selecting || m_recordingFormat != ScreenRecordingFormat::mp4 || !m_selectedArea)
        return;
    publish(m_cameraEnabled, enabled);
    if (enabled)
        prepareCameraPreview(false);
    else
        stopCameraPreview(true);
    refreshControlsPanel();
}

// ---- usage events ----

void ScreenAreaRecordingCoordinator::beginUsageRun(const QString& source)
{
    m_usageRunID = newRunID();
    m_usageSource = source;
    m_usageStage = QStringLiteral("selection");
    m_usageDurationSeconds = 0;
    sendUsageEvent(QStringLiteral("requested"));
}

void ScreenAreaRecordingCoordinator::setUsageStage(const QString& stage)
{
    m_usageStage = stage;
    m_usageStageStartedAt = uptimeSeconds();
    sendUsageEvent(QStringLiteral("stage_started"));
}

void ScreenAreaRecordingCoordinator::sendUsageEvent(const QString& event, const std::optional<QString>& result,
    std::optional<qint64> durationMilliseconds, QMap<QString, QString> fields, const std::optional<QUrl>& file)
{
    if (!isLive())
        return;
    static const QSet<QString> liveChoiceEvents { QStringLiteral("requested"), QStringLiteral("selection_shown"),
        QStringLiteral("area_selected"), QStringLiteral("options_changed") };
    ScreenRecordingFormat format = m_sessionFormat;
    int fps = m_sessionFramesPerSecond;
    bool microphone = m_sessionMicrophoneEnabled;
    if (liveChoiceEvents.contains(event) || m_usageStage == QStringLiteral("selection")) {
        format = m_recordingFormat;
        fps = m_framesPerSecond;
        microphone = recordsMicrophone();
    }
    fields.insert(QStringLiteral("format"), toRaw(format));
    fields.insert(QStringLiteral("fps"), QString::number(fps));
    fields.insert(QStringLiteral("microphone_enabled"), microphone ? QStringLiteral("true") : QStringLiteral("false"));
    fields.insert(QStringLiteral("duration_seconds"), QString::number(m_usageDurationSeconds));
    if (file) {
        const QFileInfo info(file->toLocalFile());
        if (info.exists())
            fields.insert(QStringLiteral("output_bytes"), QString::number(info.size()));
        const QString extension = info.suffix().toLower();
        if (extension == QStringLiteral("mp4") || extension == QStringLiteral("gif"))
            fields.insert(QStringLiteral("format"), extension);
    }
    if (m_usageSource == QStringLiteral("unknown")) {
        fields.remove(QStringLiteral("fps"));
        fields.remove(QStringLiteral("microphone_enabled"));
        fields.remove(QStringLiteral("duration_seconds"));
    }
    if (m_eventsSilenced)
        return;
    const FeatureUsageEvent usage(FeatureUsageEvent::Feature::screenRecording, event, m_usageRunID, m_usageSource,
        m_usageStage, result, durationMilliseconds, fields);
    m_log.write(QStringLiteral("Feature usage"), usage.logLevel(), RemoteLogger::Category::general, usage.logFields());
}

void ScreenAreaRecordingCoordinator::sendFailureEvent(const std::exception_ptr& error)
{
    QMap<QString, QString> fields = errorFieldsOf(error);
    QString result = QStringLiteral("failure");
    if (const auto recorder = errorAs<ScreenAreaRecordingError>(error)) {
        fields.insert(QStringLiteral("reason"), QString::fromLatin1(recorderReason(recorder->value())));
        if (recorder->value() == RecorderCase::screenPermissionDenied
            || recorder->value() == RecorderCase::microphonePermissionDenied)
            result = QStringLiteral("blocked");
    }
    sendUsageEvent(QStringLiteral("failed"), result, stageMilliseconds(), fields);
}

// ---- entry points ----

void ScreenAreaRecordingCoordinator::toggle()
{
    if (!isLive()) {
        notAvailable("toggle");
        return;
    }
    if (m_terminationRequested || m_isSavingLastRecording)
        return;
    switch (m_phase) {
    case Phase::selecting:
        if (!m_selectedArea)
            cancelSelection();
        else
            startRecording();
        return;
    case Phase::preparing:
    case Phase::finishing:
        return;
    case Phase::recording:
        stopRecording();
        return;
    case Phase::reviewing:
        openReviewEditor();
        return;
    case Phase::failed:
        if (m_gifExportFailed && m_reviewSourceURL) {
            openReviewEditor();
            return;
        }
        if (m_needsScreenPermission || m_needsMicrophonePermission) {
            retryPermission();
            return;
        }
        break;
    case Phase::idle:
    case Phase::copied:
        break;
    }
    beginUsageRun(QStringLiteral("global_shortcut"));
    beginSelection();
}

bool ScreenAreaRecordingCoordinator::canBeginRecording(Phase phase, bool isSavingLastRecording)
{
    if (isSavingLastRecording)
        return false;
    switch (phase) {
    case Phase::idle:
    case Phase::copied:
    case Phase::failed:
        return true;
    case Phase::selecting:
    case Phase::preparing:
    case Phase::recording:
    case Phase::finishing:
    case Phase::reviewing:
        break;
    }
    return false;
}

void ScreenAreaRecordingCoordinator::start(const QString& source)
{
    if (!isLive() || !canBeginRecording())
        return;
    beginUsageRun(source);
    beginSelection();
}

void ScreenAreaRecordingCoordinator::showActiveSession()
{
    if (!isLive()) {
        notAvailable("showActiveSession");
        return;
    }
    if (m_terminationRequested)
        return;
    auto presentBubble = [this] {
        if (m_cameraController->isRunning())
            if (ScreenRecordingCameraBubble* bubble = m_cameraController->overlay())
                bubble->present();
    };
    switch (m_phase) {
    case Phase::preparing:
    case Phase::recording:
    case Phase::finishing:
    case Phase::copied:
    case Phase::failed:
        showControlsPanel(true);
        presentBubble();
        return;
    case Phase::selecting:
        if (!m_selectedArea)
            return;
        if (const auto selection = resolveSelection(*m_selectedArea))
            showBorder(*selection);
        else
            hideBorder();
        showControlsPanel(true);
        presentBubble();
        return;
    case Phase::reviewing:
        openReviewEditor();
        return;
    case Phase::idle:
        start(QStringLiteral("unknown"));
        return;
    }
}

void ScreenAreaRecordingCoordinator::beginSelection()
{
    if (!isLive() || m_terminationRequested || m_isSavingLastRecording || m_lifecycleTask)
        return;
    if (m_phase != Phase::idle && m_phase != Phase::copied && m_phase != Phase::failed && m_phase != Phase::selecting)
        return;
    hideBorder();
    stopCameraPreview(true);
    publish(m_cameraEnabled, false);
    dismissSelectionOverlay();
    orderOutControls();
    m_selectedArea.reset();
    m_selectedDisplayConfiguration.reset();
    m_displayConfigurations = currentDisplays();
    publish(m_errorMessage, std::optional<QString>());
    m_saveErrorMessage.reset();
    m_recordingSaved = false;
    m_startupFailure = nullptr;
    m_copyFailed = m_gifExportFailed = m_microphoneInterrupted = false;
    m_needsScreenPermission = m_needsMicrophonePermission = m_permissionCheckFailed = false;
    m_cancellationRequested = false;
    setUsageStage(QStringLiteral("selection"));
    if (m_displayConfigurations.isEmpty()) {
        fail(std::make_exception_ptr(ScreenRecordingSelectionError(ScreenRecordingSelectionError::Case::noDisplay)),
            false);
        return;
    }
    setPhase(Phase::selecting);
    sendUsageEvent(QStringLiteral("selection_shown"));
    // A source that starts when first asked starts now, while the area is
    // chosen, so the island's pickers open filled.
    m_deviceCatalog->refresh();

    if (!m_selectionFactory)
        return;
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    ScreenAreaSelectionOverlayHost::Outcomes outcomes;
    outcomes.onSelect = [self](const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect) {
        if (self)
            self->selectArea(screen, rect);
    };
    outcomes.onCancel = [self] {
        if (self)
            self->cancelSelection();
    };
    if (m_rememberedArea && resolveSelection(*m_rememberedArea))
        outcomes.onUsePreviousArea = [self] {
            if (self)
                self->reuseRememberedArea();
        };
    outcomes.onScreensChanged = [self] {
        if (self)
            self->beginSelection();
    };
    m_selectionOverlay = m_selectionFactory(std::move(outcomes));
    if (m_selectionOverlay)
        m_selectionOverlay->present(m_shortcutText());
}

std::optional<ScreenRecordingSelection> ScreenAreaRecordingCoordinator::resolveSelection(
    const RememberedScreenRecordingArea& area) const
{
    for (const ScreenRecordingDisplayConfiguration& screen : currentDisplays()) {
        if (screen.displayID != area.displayID)
            continue;
        const QRectF rect = area.rectOn(screen.frame);
        const std::optional<ScreenRecordingRegion> region
            = ScreenRecordingRegion::make(screen.displayID, rect, screen.frame, screen.scale);
        if (!region)
            return std::nullopt;
        return ScreenRecordingSelection { *region, rect, screen };
    }
    return std::nullopt;
}

void ScreenAreaRecordingCoordinator::selectArea(const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect)
{
    if (!isLive() || m_phase != Phase::selecting)
        return;
    const std::optional<RememberedScreenRecordingArea> area
        = RememberedScreenRecordingArea::fromScreenRect(screen, rect);
    if (!area)
        return;
    const std::optional<ScreenRecordingSelection> selection = resolveSelection(*area);
    if (!selection)
        return;
    m_rememberedArea = area;
    m_defaults->setData(key("lastArea"), area->toJson());
    useArea(*area, *selection, QStringLiteral("new"));
}

void ScreenAreaRecordingCoordinator::reuseRememberedArea()
{
    if (!isLive() || m_phase != Phase::selecting || !m_rememberedArea)
        return;
    if (const std::optional<ScreenRecordingSelection> selection = resolveSelection(*m_rememberedArea))
        useArea(*m_rememberedArea, *selection, QStringLiteral("remembered"));
}

void ScreenAreaRecordingCoordinator::useArea(const RememberedScreenRecordingArea& area,
    const ScreenRecordingSelection& selection, const QString& selectionSource)
{
    m_selectedArea = area;
    m_selectedDisplayConfiguration = selection.screen;
    sendUsageEvent(QStringLiteral("area_selected"), QStringLiteral("success"), std::nullopt,
        { { QStringLiteral("selection_source"), selectionSource } });
    dismissSelectionOverlay();
    if (const auto again = resolveSelection(area))
        showBorder(*again);
    else
        hideBorder();
    m_deviceCatalog->refresh();
    showControlsPanel(true);
}

void ScreenAreaRecordingCoordinator::startRecording()
{
    if (!isLive() || m_terminationRequested || m_phase != Phase::selecting || m_lifecycleTask)
        return;
    m_deviceCatalog->refresh();
    const bool cameraWanted = m_recordingFormat == ScreenRecordingFormat::mp4 && m_cameraEnabled;
    if (cameraWanted && (!m_cameraReady || m_cameraPreparing || !m_cameraController->isRunning())) {
        refreshControlsPanel();
        return;
    }
    const std::optional<ScreenRecordingSelection> selection
        = m_selectedArea ? resolveSelection(*m_selectedArea) : std::nullopt;
    if (!selection) {
        dismissSelectionOverlay();
        fail(std::make_exception_ptr(ScreenRecordingSelectionError(ScreenRecordingSelectionError::Case::invalidArea)),
            false);
        return;
    }
    // The screen's arrangement or scale changed since the area was drawn.
    const ScreenRecordingDisplayConfiguration config = selection->screen;
    if (!m_selectedDisplayConfiguration || *m_selectedDisplayConfiguration != config) {
        beginSelection();
        return;
    }
    dismissSelectionOverlay();
    showBorder(*selection);

    const QUuid sessionID = QUuid::createUuid();
    std::shared_ptr<ScreenAreaRecorder> recorder = m_makeRecorder();
    m_activeSessionID = sessionID;
    m_activeDisplayConfiguration = config;
    m_recorder = recorder;

    m_sessionFormat = m_recordingFormat;
    m_sessionFramesPerSecond = m_framesPerSecond;
    m_sessionMicrophoneEnabled = recordsMicrophone();
    m_sessionCameraEnabled = cameraWanted;
    const std::optional<QString> microphoneDevice = m_deviceCatalog->resolvedMicrophoneDeviceID();
    m_cancellationRequested = false;
    m_startupFailure = nullptr;
    m_recordingStartedAt.reset();

    sendUsageEvent(QStringLiteral("start_requested"));
    setUsageStage(QStringLiteral("output_prepare"));

    QPointer<ScreenAreaRecordingCoordinator> self(this);
    recorder->onStageChanged = [self, sessionID](const QString& stage, bool completed) {
        if (self)
            self->handleRecorderStage(sessionID, stage, completed);
    };
    recorder->onFailure = [self, sessionID](std::exception_ptr error) {
        if (self)
            self->handleRecorderFailure(sessionID, std::move(error));
    };
    recorder->onMicrophoneFailure = [self, sessionID] {
        if (self)
            self->handleMicrophoneFailure(sessionID);
    };

    setPhase(Phase::preparing);
    showControlsPanel(false);

    beginLifecycleTask();
    runStart(StartRequest { sessionID, config, recorder, *selection, m_sessionMicrophoneEnabled,
        m_sessionFramesPerSecond, microphoneDevice });
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runStart(StartRequest request)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    const CancellationToken cancellation = m_lifecycleTask->cancellation;
    Promise<> done = m_lifecycleTask->done;
    Clock& clock = *m_clock;
    std::exception_ptr failure;
    try {
        co_await cancellableSleep(clock, captureSettleMs, cancellation);
        if (!self) {
            done.resolve();
            co_return;
        }
        cancellation.throwIfCancelled();
        if (m_activeSessionID != request.sessionID)
            throw CancellationError();
        if (!isAmongCurrentDisplays(request.config))
            throw ScreenAreaRecordingError(RecorderCase::displayUnavailable);
        if (m_sessionCameraEnabled) {
            if (!m_cameraController->isRunning())
                throw ScreenRecordingCameraError(ScreenRecordingCameraError::Case::interrupted);
            if (ScreenRecordingCameraBubble* bubble = m_cameraController->overlay())
                bubble->present();
        }
        const QUrl output = m_makeOutputURL();
        sendUsageEvent(QStringLiteral("stage_completed"), QStringLiteral("success"), stageMilliseconds());
        co_await request.recorder->start(
            request.selection.region, output, request.microphone, request.framesPerSecond, request.microphoneDevice);
        if (!self || m_activeSessionID != request.sessionID) {
            done.resolve();
            co_return;
        }
        if (m_startupFailure)
            std::rethrow_exception(m_startupFailure);
        if (!isAmongCurrentDisplays(request.config))
            throw ScreenAreaRecordingError(RecorderCase::displayUnavailable);
        cancellation.throwIfCancelled();
        m_recordingStartedAt = m_clock->now();
        m_deviceCatalog->refresh();
        m_usageStage = QStringLiteral("recording");
        sendUsageEvent(QStringLiteral("recording_started"), QStringLiteral("success"));
        setPhase(Phase::recording);
        endLifecycleTask();
        showControlsPanel(false);
        done.resolve();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    co_await request.recorder->cancel();
    if (self && m_activeSessionID == request.sessionID) {
        const bool cancelRequested = m_cancellationRequested;
        const std::exception_ptr startupFailure = m_startupFailure;
        const std::exception_ptr error = startupFailure ? startupFailure : failure;
        endSession(request.sessionID);
        endLifecycleTask();
        if (cancelRequested || (isCancellation(error) && !startupFailure)) {
            sendUsageEvent(QStringLiteral("cancelled"), QStringLiteral("cancelled"), std::nullopt,
                { { QStringLiteral("reason"), reasonField() } });
            setPhase(Phase::idle);
            orderOutControls();
        } else {
            fail(error, true);
        }
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::handleRecorderStage(const QUuid& sessionID, const QString& stage, bool completed)
{
    if (m_activeSessionID != sessionID)
        return;
    if (completed)
        sendUsageEvent(QStringLiteral("stage_completed"), QStringLiteral("success"), stageMilliseconds());
    else
        setUsageStage(stage);
}

void ScreenAreaRecordingCoordinator::handleRecorderFailure(const QUuid& sessionID, std::exception_ptr error)
{
    if (m_activeSessionID != sessionID)
        return;
    if (m_phase == Phase::preparing || (m_phase == Phase::finishing && m_cancellationRequested)) {
        m_startupFailure = error;
        if (m_lifecycleTask)
            m_lifecycleTask->cancellation.cancel();
    } else if (m_phase == Phase::recording && m_recorder) {
        setPhase(Phase::finishing);
        refreshControlsPanel();
        beginLifecycleTask();
        runFailureFinish(m_recorder, sessionID, std::move(error));
    }
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runFailureFinish(
    std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID, std::exception_ptr error)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    Promise<> done = m_lifecycleTask->done;
    co_await recorder->cancel();
    if (self && m_activeSessionID == sessionID) {
        endSession(sessionID);
        endLifecycleTask();
        fail(error, true);
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::handleMicrophoneFailure(const QUuid& sessionID)
{
    if (m_activeSessionID != sessionID)
        return;
    if (m_phase == Phase::preparing) {
        m_startupFailure = std::make_exception_ptr(ScreenAreaRecordingError(RecorderCase::microphoneFailed));
        if (m_lifecycleTask)
            m_lifecycleTask->cancellation.cancel();
    } else if (m_phase == Phase::recording) {
        m_microphoneInterrupted = true;
        stopRecording();
    }
}

void ScreenAreaRecordingCoordinator::stopRecording()
{
    if (!isLive() || m_phase != Phase::recording || !m_recorder || !m_activeSessionID)
        return;
    m_usageDurationSeconds = 0;
    if (m_recordingStartedAt)
        m_usageDurationSeconds = std::max<qint64>(0, m_recordingStartedAt->msecsTo(m_clock->now()) / 1000);
    sendUsageEvent(QStringLiteral("stop_requested"));
    setUsageStage(QStringLiteral("finalize_mp4"));
    setPhase(Phase::finishing);
    refreshControlsPanel();
    beginLifecycleTask();
    runStop(m_recorder, *m_activeSessionID, m_sessionFormat, m_sessionFramesPerSecond);
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runStop(
    std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID, ScreenRecordingFormat format, int framesPerSecond)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    Promise<> done = m_lifecycleTask->done;
    std::exception_ptr failure;
    QUrl file;
    try {
        file = co_await recorder->stop();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (!failure)
            completeCapture(sessionID, file, format, framesPerSecond);
        else
            co_await captureFinishFailed(recorder, sessionID, failure);
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::cancelSelection()
{
    if (!isLive())
        return;
    const QMap<QString, QString> reason { { QStringLiteral("reason"), reasonField() } };
    switch (m_phase) {
    case Phase::selecting:
        hideBorder();
        stopCameraPreview(true);
        publish(m_cameraEnabled, false);
        sendUsageEvent(QStringLiteral("cancelled"), QStringLiteral("cancelled"), std::nullopt, reason);
        dismissSelectionOverlay();
        orderOutControls();
        m_selectedArea.reset();
        m_selectedDisplayConfiguration.reset();
        publish(m_errorMessage, std::optional<QString>());
        setPhase(Phase::idle);
        return;
    case Phase::preparing:
        hideBorder();
        stopCameraPreview(false);
        sendUsageEvent(QStringLiteral("cancel_requested"), std::nullopt, std::nullopt, reason);
        m_cancellationRequested = true;
        if (m_lifecycleTask)
            m_lifecycleTask->cancellation.cancel();
        setPhase(Phase::finishing);
        refreshControlsPanel();
        return;
    case Phase::recording: {
        if (!m_recorder || !m_activeSessionID)
            return;
        stopCameraPreview(false);
        sendUsageEvent(QStringLiteral("cancel_requested"), std::nullopt, std::nullopt, reason);
        m_cancellationRequested = true;
        setPhase(Phase::finishing);
        refreshControlsPanel();
        beginLifecycleTask();
        runCancel(m_recorder, *m_activeSessionID);
        return;
    }
    case Phase::finishing:
        return;
    case Phase::reviewing:
        closeReview();
        return;
    case Phase::idle:
    case Phase::copied:
    case Phase::failed:
        hideBorder();
        stopCameraPreview(false);
        orderOutControls();
        return;
    }
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runCancel(std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    Promise<> done = m_lifecycleTask->done;
    co_await recorder->cancel();
    if (self && m_activeSessionID == sessionID) {
        sendUsageEvent(QStringLiteral("cancelled"), QStringLiteral("cancelled"), std::nullopt,
            { { QStringLiteral("reason"), reasonField() } });
        endSession(sessionID);
        endLifecycleTask();
        setPhase(Phase::idle);
        orderOutControls();
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::handleDisplayChange()
{
    if (!isLive())
        return;
    const QList<ScreenRecordingDisplayConfiguration> current = currentDisplays();
    if (current == m_displayConfigurations)
        return;
    m_displayConfigurations = current;
    if (m_terminationRequested)
        return;
    switch (m_phase) {
    case Phase::selecting:
        if (m_selectedDisplayConfiguration && current.contains(*m_selectedDisplayConfiguration))
            return;
        beginSelection();
        return;
    case Phase::preparing:
        if (m_activeDisplayConfiguration && !current.contains(*m_activeDisplayConfiguration)) {
            m_startupFailure = std::make_exception_ptr(ScreenAreaRecordingError(RecorderCase::displayUnavailable));
            hideBorder();
            if (m_lifecycleTask)
                m_lifecycleTask->cancellation.cancel();
        }
        return;
    case Phase::recording:
        if (m_activeDisplayConfiguration && !current.contains(*m_activeDisplayConfiguration)) {
            stopRecording();
            hideBorder();
        }
        return;
    default:
        return;
    }
}

QCoro::Task<> ScreenAreaRecordingCoordinator::prepareForTermination()
{
    if (!isLive())
        co_return;
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    m_terminationRequested = true;
    bool editorDismissed = false;
    switch (m_phase) {
    case Phase::selecting:
    case Phase::preparing:
        cancelSelection();
        break;
    case Phase::recording:
        stopRecording();
        break;
    case Phase::reviewing:
        editorDismissed = bool(m_editorPanel);
        dismissReviewEditor();
        break;
    default:
        break;
    }
    if (QPointer<QFileDialog> panel = std::exchange(m_savePanel, nullptr)) {
        setSavingLastRecording(false);
        panel->reject();
        panel->deleteLater();
    }
    if (m_lifecycleTask) {
        Promise<> done = m_lifecycleTask->done;
        co_await done;
        if (!self)
            co_return;
    }
    if (m_saveTask) {
        Promise<> saved = *m_saveTask;
        co_await saved;
        if (!self)
            co_return;
    }
    hideBorder();
    stopCameraPreview(true);
    publish(m_cameraEnabled, false);
    dismissSelectionOverlay();
    if (std::unique_ptr<ScreenRecordingControlsHost> controls = std::move(m_controlsPanel)) {
        controls->orderOut();
        controls->close();
    }
    editorDismissed = editorDismissed || m_editorPanel;
    dismissReviewEditor();
    // The editor and its player go while the event loop still runs: once it
    // has ended, what they wait for no longer comes.
    if (editorDismissed) {
        co_await NextTurn();
        if (!self)
            co_return;
    }
    m_terminationRequested = false;
}

// ---- completion and review ----

void ScreenAreaRecordingCoordinator::completeCapture(
    const QUuid& sessionID, const QUrl& file, ScreenRecordingFormat format, int framesPerSecond)
{
    if (m_activeSessionID != sessionID)
        return;
    stopCameraPreview(false);
    sendUsageEvent(
        QStringLiteral("capture_completed"), QStringLiteral("success"), stageMilliseconds(), {}, std::optional(file));
    recordLastFile(file);
    endSession(sessionID);
    endLifecycleTask();
    beginReview(file, format, framesPerSecond, true);
    setPhase(Phase::reviewing);
    openReviewEditor();
}

QCoro::Task<> ScreenAreaRecordingCoordinator::captureFinishFailed(
    std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID, std::exception_ptr error)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    co_await recorder->cancel();
    if (self && m_activeSessionID == sessionID) {
        endSession(sessionID);
        endLifecycleTask();
        fail(error, true);
    }
}

void ScreenAreaRecordingCoordinator::recordLastFile(const QUrl& url)
{
    setLastRecordingURL(url);
    m_saveErrorMessage.reset();
    m_recordingSaved = false;
    m_defaults->setString(key("lastFile"), url.toLocalFile());
}

void ScreenAreaRecordingCoordinator::endSession(const std::optional<QUuid>& sessionID)
{
    if (m_activeSessionID != sessionID)
        return;
    hideBorder();
    stopCameraPreview(false);
    if (std::shared_ptr<ScreenAreaRecorder> recorder = std::move(m_recorder)) {
        recorder->onFailure = nullptr;
        recorder->onMicrophoneFailure = nullptr;
        recorder->onStageChanged = nullptr;
    }
    m_activeSessionID.reset();
    m_activeDisplayConfiguration.reset();
    m_recordingStartedAt.reset();
    m_cancellationRequested = false;
    m_startupFailure = nullptr;
}

void ScreenAreaRecordingCoordinator::fail(const std::exception_ptr& error, bool classifyPermission)
{
    hideBorder();
    stopCameraPreview(false);
    sendFailureEvent(error);
    publish(m_errorMessage, std::optional<QString>(describe(error)));
    setPhase(Phase::failed);
    m_needsScreenPermission = m_needsMicrophonePermission = m_permissionCheckFailed = false;
    if (classifyPermission)
        if (const auto recorder = errorAs<ScreenAreaRecordingError>(error)) {
            m_needsScreenPermission = recorder->value() == RecorderCase::screenPermissionDenied;
            m_needsMicrophonePermission = recorder->value() == RecorderCase::microphonePermissionDenied;
        }
    showControlsPanel(m_needsScreenPermission || m_needsMicrophonePermission);
}

void ScreenAreaRecordingCoordinator::beginReview(
    const QUrl& source, ScreenRecordingFormat format, int framesPerSecond, bool pending)
{
    m_reviewSourceURL = source;
    m_reviewFormat = format;
    m_recordingEdit.reset();
    m_reviewFramesPerSecond = validFramesPerSecond(format, framesPerSecond);
    m_defaults->setString(key("reviewSource"), source.toLocalFile());
    m_defaults->setString(key("reviewFormat"), toRaw(format));
    m_defaults->remove(key("recordingEdit"));
    m_defaults->setInteger(key("reviewFPS"), m_reviewFramesPerSecond);
    m_defaults->setBool(key("reviewPending"), pending);
}

void ScreenAreaRecordingCoordinator::openReviewEditor()
{
    if (!isLive() || m_terminationRequested || m_isSavingLastRecording || m_lifecycleTask || !m_reviewSourceURL)
        return;
    if (m_phase != Phase::idle && m_phase != Phase::copied && m_phase != Phase::failed && m_phase != Phase::reviewing)
        return;
    if (!fileExistsAt(m_reviewSourceURL->toLocalFile())) {
        forgetReview();
        fail(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory))),
            false);
        return;
    }
    // An opening that never showed its first picture took the application
    // down with it: the same file would again. The file stays where it is.
    if (!m_editorPanel && m_defaults->boolValue(key("reviewOpening")).value_or(false)) {
        qCWarning(lcScreenRecording, "The last opening of the review did not finish; it is not opened again");
        forgetReview();
        fail(
            std::make_exception_ptr(std::runtime_error(ScreenRecordingGIFEditorPlayer::loadFailedText().toStdString())),
            false);
        return;
    }
    orderOutControls();
    setPhase(Phase::reviewing);
    m_sessionFormat = m_reviewFormat;
    m_sessionFramesPerSecond = m_reviewFramesPerSecond;
    if (m_reviewFormat == ScreenRecordingFormat::gif)
        m_sessionMicrophoneEnabled = m_sessionCameraEnabled = false;
    publish(m_errorMessage, std::optional<QString>());
    m_copyFailed = m_gifExportFailed = false;
    m_defaults->setBool(key("reviewPending"), true);

    if (!m_editorPanel && m_editorFactory) {
        QPointer<ScreenAreaRecordingCoordinator> self(this);
        const std::optional<QUrl> source = m_reviewSourceURL;
        auto sameSource = [self, source] { return self && self->m_reviewSourceURL == source; };
        ScreenRecordingReviewEditorHost::Review review;
        review.url = *m_reviewSourceURL;
        review.framesPerSecond = m_reviewFramesPerSecond;
        review.format = m_reviewFormat;
        review.initialEdit = m_recordingEdit;
        review.gifSize = m_defaults->string(key("gifSize")) == QStringLiteral("half") ? ScreenRecordingGIFSize::half
                                                                                      : ScreenRecordingGIFSize::full;
        review.onEditChange = [self, sameSource](const ScreenRecordingEditPlan& plan) {
            if (sameSource())
                self->persistRecordingEdit(plan);
        };
        review.onFormatChange = [self, sameSource](ScreenRecordingFormat format) {
            if (sameSource())
                self->setReviewFormat(format);
        };
        review.onGIFSizeChange = [self](ScreenRecordingGIFSize size) {
            if (self)
                self->persistGIFSize(size);
        };
        review.onCancel = [self] {
            if (self)
                self->closeReview();
        };
        review.onExport = [self, source](const ScreenRecordingEditPlan& plan) {
            if (self)
                self->exportReview(plan, source);
        };
        review.onShowInFinder = [self, url = *m_reviewSourceURL] {
            if (self)
                self->revealReviewSource(url);
        };
        review.onClose = [self] {
            if (self)
                self->closeReview();
        };
        review.onOpened = [self, sameSource] {
            if (sameSource())
                self->m_defaults->remove(key("reviewOpening"));
        };
        // The window says so itself; the file is not offered for review again.
        review.onOpenFailed = [self, sameSource] {
            if (sameSource())
                self->forgetReview();
        };
        m_defaults->setBool(key("reviewOpening"), true);
        m_editorPanel = m_editorFactory(std::move(review));
    }
    if (m_editorPanel)
        m_editorPanel->present();
}

void ScreenAreaRecordingCoordinator::forgetReview()
{
    m_reviewSourceURL.reset();
    m_recordingEdit.reset();
    m_defaults->remove(key("reviewSource"));
    m_defaults->remove(key("recordingEdit"));
    m_defaults->remove(key("reviewOpening"));
    m_defaults->setBool(key("reviewPending"), false);
}

void ScreenAreaRecordingCoordinator::editLastRecording()
{
    if (!isLive() || m_isSavingLastRecording)
        return;
    if (m_phase == Phase::idle || m_phase == Phase::copied || m_phase == Phase::failed)
        openReviewEditor();
}

void ScreenAreaRecordingCoordinator::dismissReviewEditor()
{
    std::unique_ptr<ScreenRecordingReviewEditorHost> editor = std::move(m_editorPanel);
    if (!editor)
        return;
    m_defaults->remove(key("reviewOpening"));
    editor->dismiss();
    // The window's own close, or the button that asked, may still be on the
    // stack: it is destroyed on the next turn, which a quit waits for.
    QMetaObject::invokeMethod(
        qApp, [gone = std::shared_ptr<ScreenRecordingReviewEditorHost>(std::move(editor))] {}, Qt::QueuedConnection);
}

void ScreenAreaRecordingCoordinator::closeReview()
{
    if (!isLive() || m_phase != Phase::reviewing)
        return;
    dismissReviewEditor();
    m_defaults->setBool(key("reviewPending"), false);
    setPhase(Phase::idle);
    orderOutControls();
}

void ScreenAreaRecordingCoordinator::persistRecordingEdit(const ScreenRecordingEditPlan& plan)
{
    if (!isLive())
        return;
    m_recordingEdit = plan;
    m_defaults->setData(key("recordingEdit"), QJsonDocument(plan.toJson()).toJson(QJsonDocument::Compact));
}

void ScreenAreaRecordingCoordinator::setReviewFormat(ScreenRecordingFormat format)
{
    if (!isLive() || m_phase != Phase::reviewing || format == m_reviewFormat)
        return;
    m_reviewFormat = format;
    m_reviewFramesPerSecond = validFramesPerSecond(format, m_reviewFramesPerSecond);
    m_sessionFormat = m_reviewFormat;
    m_sessionFramesPerSecond = m_reviewFramesPerSecond;
    m_defaults->setString(key("reviewFormat"), toRaw(format));
    m_defaults->setInteger(key("reviewFPS"), m_reviewFramesPerSecond);
}

void ScreenAreaRecordingCoordinator::persistGIFSize(ScreenRecordingGIFSize size)
{
    if (isLive())
        m_defaults->setString(key("gifSize"), toRaw(size));
}

void ScreenAreaRecordingCoordinator::revealReviewSource(const QUrl& url)
{
    if (m_showItem(url))
        return;
    // Without a file manager service the folder that holds it opens.
    m_openURL(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
}

Pasteboard& ScreenAreaRecordingCoordinator::pasteboard()
{
    if (!m_pasteboard) {
        m_ownPasteboard = std::make_unique<QtPasteboard>();
        m_pasteboard = m_ownPasteboard.get();
    }
    return *m_pasteboard;
}

// ---- export and delivery ----

void ScreenAreaRecordingCoordinator::exportReview(
    const ScreenRecordingEditPlan& plan, const std::optional<QUrl>& source)
{
    if (!isLive() || m_phase != Phase::reviewing || m_lifecycleTask || m_terminationRequested
        || m_reviewSourceURL != source || !m_reviewSourceURL || !plan.isExportable())
        return;
    persistRecordingEdit(plan);
    dismissReviewEditor();
    const QUuid exportID = QUuid::createUuid();
    m_recordingExportID = exportID;
    ExportRequest request;
    request.format = m_reviewFormat;
    request.source = *m_reviewSourceURL;
    request.framesPerSecond = m_reviewFramesPerSecond;
    request.gifSize = m_defaults->string(key("gifSize")) == QStringLiteral("half") ? ScreenRecordingGIFSize::half
                                                                                   : ScreenRecordingGIFSize::full;
    request.plan = plan;
    setPhase(Phase::finishing);
    setUsageStage(
        request.format == ScreenRecordingFormat::gif ? QStringLiteral("gif_export") : QStringLiteral("mp4_export"));
    showControlsPanel(false);
    beginLifecycleTask();
    runExport(std::move(request), exportID);
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runExport(ExportRequest request, QUuid exportID)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    Promise<> done = m_lifecycleTask->done;
    const CancellationToken cancellation = m_lifecycleTask->cancellation;
    const bool gif = request.format == ScreenRecordingFormat::gif;
    // The task starts on a later turn, as a new task would.
    co_await NextTurn();
    std::exception_ptr failure;
    QUrl exported;
    if (self) {
        try {
            request.destination = makeScreenRecordingOutputURL(request.format, m_exportFolder);
            exported = co_await m_exporter(request, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self || m_recordingExportID != exportID) {
        done.resolve();
        co_return;
    }
    if (failure) {
        m_recordingExportID.reset();
        endLifecycleTask();
        m_copyFailed = true;
        m_gifExportFailed = true;
        publish(m_errorMessage, std::optional<QString>(describe(failure)));
        setPhase(Phase::failed);
        sendFailureEvent(failure);
        showControlsPanel(false);
        done.resolve();
        co_return;
    }
    recordLastFile(exported);
    m_defaults->setBool(key("reviewPending"), false);
    sendUsageEvent(gif ? QStringLiteral("gif_export_completed") : QStringLiteral("mp4_export_completed"),
        QStringLiteral("success"), std::nullopt, {}, std::optional(exported));
    setUsageStage(QStringLiteral("clipboard_copy"));
    std::exception_ptr copyFailure;
    try {
        co_await ScreenRecordingClipboard::copy(exported, pasteboard());
    } catch (...) {
        copyFailure = std::current_exception();
    }
    if (!self) {
        done.resolve();
        co_return;
    }
    m_gifExportFailed = false;
    if (copyFailure) {
        m_copyFailed = true;
        publish(m_errorMessage, std::optional<QString>(describe(copyFailure)));
        setPhase(Phase::failed);
        sendFailureEvent(copyFailure);
    } else {
        m_copyFailed = false;
        publish(m_errorMessage, std::optional<QString>());
        setPhase(Phase::copied);
        sendUsageEvent(
            QStringLiteral("completed"), QStringLiteral("success"), std::nullopt, {}, std::optional(exported));
    }
    m_recordingExportID.reset();
    endLifecycleTask();
    showControlsPanel(false);
    done.resolve();
}

// ---- camera and devices ----

void ScreenAreaRecordingCoordinator::prepareCameraPreview(bool startAfterReady)
{
    if (!isLive())
        return;
    stopCameraPreview(true);
    if (!m_cameraEnabled || m_recordingFormat != ScreenRecordingFormat::mp4 || m_phase != Phase::selecting
        || m_terminationRequested || !m_selectedArea)
        return;
    const std::optional<ScreenRecordingSelection> selection = resolveSelection(*m_selectedArea);
    if (!selection)
        return;
    const QUuid setupID = QUuid::createUuid();
    m_cameraSetupID = setupID;
    publish(m_cameraPreparing, true);
    m_deviceCatalog->refresh();
    m_previewCameraDeviceID = m_deviceCatalog->resolvedCameraDeviceID();
    const CancellationToken cancellation;
    m_cameraSetupTask = cancellation;
    runCameraSetup(setupID, *selection, m_previewCameraDeviceID, startAfterReady, cancellation);
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runCameraSetup(QUuid setupID, ScreenRecordingSelection selection,
    std::optional<QString> deviceID, bool startAfterReady, CancellationToken cancellation)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    // Begins on a later turn, as a task does.
    co_await NextTurn();
    if (!self)
        co_return;
    if (cancellation.isCancelled()) {
        cameraSetupFailed(setupID, deviceID, startAfterReady, std::make_exception_ptr(CancellationError()));
        co_return;
    }
    auto stillWanted = [this] { return m_phase == Phase::selecting && m_cameraEnabled && !m_terminationRequested; };
    if (m_cameraSetupID != setupID || !stillWanted())
        co_return;
    std::exception_ptr failure;
    try {
        co_await m_cameraController->start(
            deviceID, m_cameraSize, selection.rect, selection.screen.frame, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure && cancellation.isCancelled())
        failure = std::make_exception_ptr(CancellationError());
    if (failure) {
        cameraSetupFailed(setupID, deviceID, startAfterReady, failure);
        co_return;
    }
    if (m_cameraSetupID != setupID || !stillWanted())
        co_return;
    m_cameraController->setRequestedSize(m_cameraSize);
    if (ScreenRecordingCameraBubble* bubble = m_cameraController->overlay())
        bubble->applySize(m_cameraSize);
    m_deviceCatalog->refresh();
    m_previewCameraDeviceID = m_cameraController->activeDeviceID();
    publish(m_cameraPreparing, false);
    if (m_previewCameraDeviceID == m_deviceCatalog->resolvedCameraDeviceID()) {
        publish(m_cameraReady, m_cameraController->isRunning());
        m_cameraSetupTask.reset();
        refreshControlsPanel();
        if (startAfterReady)
            startRecording();
    } else {
        prepareCameraPreview(startAfterReady);
    }
}

void ScreenAreaRecordingCoordinator::cameraSetupFailed(
    const QUuid& setupID, const std::optional<QString>& deviceID, bool startAfterReady, std::exception_ptr error)
{
    if (m_cameraSetupID != setupID)
        return;
    m_cameraController->stop();
    m_deviceCatalog->refresh();
    publish(m_cameraPreparing, false);
    publish(m_cameraReady, false);
    m_cameraSetupTask.reset();
    const std::optional<QString> resolved = m_deviceCatalog->resolvedCameraDeviceID();
    const auto camera = errorAs<ScreenRecordingCameraError>(error);
    if (camera && camera->value() == ScreenRecordingCameraError::Case::unavailable && resolved
        && (!deviceID || *resolved != *deviceID)) {
        prepareCameraPreview(startAfterReady);
        return;
    }
    if (!isCancellation(error))
        publish(m_cameraErrorMessage, std::optional<QString>(describe(error)));
    refreshControlsPanel();
}

void ScreenAreaRecordingCoordinator::stopCameraPreview(bool clearError)
{
    if (!isLive())
        return;
    m_cameraSetupID.reset();
    if (std::optional<CancellationToken> task = std::move(m_cameraSetupTask)) {
        m_cameraSetupTask.reset();
        task->cancel();
    }
    m_cameraController->stop();
    m_previewCameraDeviceID.reset();
    publish(m_cameraPreparing, false);
    publish(m_cameraReady, false);
    if (clearError)
        publish(m_cameraErrorMessage, std::optional<QString>());
}

void ScreenAreaRecordingCoordinator::selectCamera(const QString& deviceID)
{
    if (!isLive() || m_phase != Phase::selecting || m_deviceCatalog->cameraSelectionID() == deviceID)
        return;
    const std::optional<QUuid> setupBefore = m_cameraSetupID;
    m_deviceCatalog->setCameraSelectionID(deviceID);
    if (m_cameraEnabled && m_cameraSetupID == setupBefore)
        prepareCameraPreview(false);
    refreshControlsPanel();
}

void ScreenAreaRecordingCoordinator::selectMicrophone(const QString& deviceID)
{
    if (!isLive() || m_phase != Phase::selecting)
        return;
    m_deviceCatalog->setMicrophoneSelectionID(deviceID);
    refreshControlsPanel();
}

void ScreenAreaRecordingCoordinator::handleDeviceCatalogChange()
{
    refreshControlsPanel();
    if (m_phase == Phase::selecting && m_cameraEnabled && !m_cameraPreparing
        && m_previewCameraDeviceID != m_deviceCatalog->resolvedCameraDeviceID())
        prepareCameraPreview(false);
}

void ScreenAreaRecordingCoordinator::handleCameraFailure(const QString& message)
{
    stopCameraPreview(false);
    publish(m_cameraErrorMessage, std::optional<QString>(message));
    switch (m_phase) {
    case Phase::preparing:
        m_startupFailure
            = std::make_exception_ptr(ScreenRecordingCameraError(ScreenRecordingCameraError::Case::interrupted));
        if (m_lifecycleTask)
            m_lifecycleTask->cancellation.cancel();
        return;
    case Phase::recording:
        stopRecording();
        return;
    default:
        refreshControlsPanel();
        return;
    }
}

// ---- the last recording ----

void ScreenAreaRecordingCoordinator::copyAgain()
{
    if (!isLive()) {
        notAvailable("copyAgain");
        return;
    }
    if (m_isSavingLastRecording || !m_lastRecordingURL)
        return;
    if (m_phase != Phase::idle && m_phase != Phase::copied && m_phase != Phase::failed)
        return;
    setUsageStage(QStringLiteral("clipboard_copy"));
    sendUsageEvent(QStringLiteral("copy_again_requested"));
    runCopyAgain(*m_lastRecordingURL);
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runCopyAgain(QUrl url)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    std::exception_ptr failure;
    try {
        co_await ScreenRecordingClipboard::copy(url, pasteboard());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_copyFailed = true;
        fail(failure, false);
        co_return;
    }
    m_copyFailed = m_gifExportFailed = m_needsScreenPermission = m_needsMicrophonePermission = false;
    publish(m_errorMessage, std::optional<QString>());
    setPhase(Phase::copied);
    showControlsPanel(false);
    sendUsageEvent(
        QStringLiteral("copy_again_completed"), QStringLiteral("success"), std::nullopt, {}, std::optional(url));
}

QFileDialog* ScreenAreaRecordingCoordinator::savePanel() const { return m_savePanel.data(); }

void ScreenAreaRecordingCoordinator::saveLastRecording()
{
    if (!isLive() || m_terminationRequested || m_isSavingLastRecording || !m_lastRecordingURL)
        return;
    if (m_phase != Phase::idle && m_phase != Phase::copied && m_phase != Phase::failed)
        return;
    const QFileInfo last(m_lastRecordingURL->toLocalFile());
    const QString extension = last.suffix().toLower();
    if (extension != QStringLiteral("mp4") && extension != QStringLiteral("gif"))
        return;
    const bool gif = extension == QStringLiteral("gif");
    auto* panel = new QFileDialog(nullptr, localizedKey("screen_recording.save_title", "Save Recording"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(gif ? localizedKey("screen_recording.save_filter_gif", "GIF image (*.gif)")
                             : localizedKey("screen_recording.save_filter_mp4", "MPEG-4 movie (*.mp4)"));
    panel->setDefaultSuffix(extension);
    panel->setDirectory(QDir::homePath());
    panel->selectFile(last.fileName());
    panel->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_savePanel = panel;
    setSavingLastRecording(true);
    m_recordingSaved = false;
    m_saveErrorMessage.reset();
    refreshControlsPanel();
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    const QPointer<QFileDialog> guard(panel);
    connect(panel, &QFileDialog::finished, this, [self, guard](int result) {
        // Handled on the next turn, as the dialog's own close is still under way.
        QTimer::singleShot(0, self, [self, guard, result] {
            if (self && guard)
                self->finishSavePanel(guard, result);
        });
    });
    panel->open();
    panel->activateWindow();
}

void ScreenAreaRecordingCoordinator::finishSavePanel(QFileDialog* panel, int result)
{
    if (m_savePanel != panel)
        return;
    m_savePanel.clear();
    panel->deleteLater();
    const QStringList chosen = panel->selectedFiles();
    if (result != QDialog::Accepted || m_terminationRequested || chosen.isEmpty() || !m_lastRecordingURL) {
        setSavingLastRecording(false);
        refreshControlsPanel();
        return;
    }
    const QUrl destination = QUrl::fromLocalFile(chosen.first());
    const bool replace = QFileInfo::exists(chosen.first());
    Promise<> done;
    m_saveTask = done;
    runSave(*m_lastRecordingURL, destination, replace, done);
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runSave(QUrl source, QUrl destination, bool replace, Promise<> done)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    QFuture<bool> copying = QtConcurrent::run([source, destination, replace] {
        try {
            copyRecording(source, destination, replace);
            return true;
        } catch (const std::exception& error) {
            qCWarning(lcScreenRecording) << "saving a copy failed:" << error.what();
            return false;
        }
    });
    const bool saved = co_await copying;
    if (self) {
        if (saved)
            m_recordingSaved = true;
        else
            m_saveErrorMessage = localizedKey("screen_recording.save_failed", "The recording could not be saved.");
        setSavingLastRecording(false);
        m_saveTask.reset();
        refreshControlsPanel();
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::copyRecording(const QUrl& source, const QUrl& destination, bool replaceExisting)
{
    const QFileInfo sourceInfo(source.toLocalFile());
    if (!source.isLocalFile() || !destination.isLocalFile() || !sourceInfo.isFile() || sourceInfo.size() <= 0)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    const QString target = destination.toLocalFile();
    const QString resolvedTarget = QFileInfo(target).canonicalFilePath();
    if (!resolvedTarget.isEmpty() && resolvedTarget == sourceInfo.canonicalFilePath())
        return;
    // Beside the destination, so the last step is a rename on one file system.
    QTemporaryDir staging(QFileInfo(target).absolutePath() + QStringLiteral("/.corvane-save-XXXXXX"));
    if (!staging.isValid())
        throw std::system_error(std::error_code(errno ? errno : EIO, std::generic_category()));
    QString temporary = staging.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!sourceInfo.suffix().isEmpty())
        temporary += QLatin1Char('.') + sourceInfo.suffix();
    // The kernel's copy, at a plain copy's speed; QFile::copy also syncs the
    // whole file to disk before it returns.
    std::error_code copyError;
    if (!std::filesystem::copy_file(QFile::encodeName(sourceInfo.absoluteFilePath()).toStdString(),
            QFile::encodeName(temporary).toStdString(), copyError))
        throw std::system_error(copyError ? copyError : std::make_error_code(std::errc::io_error));
    if (replaceExisting) {
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
            throw std::system_error(std::error_code(errno, std::generic_category()));
        return;
    }
    switch (moveFileWithoutReplacing(temporary, target)) {
    case ScreenRecordingMoveOutcome::moved:
        return;
    case ScreenRecordingMoveOutcome::occupied:
        throw std::system_error(std::make_error_code(std::errc::file_exists));
    case ScreenRecordingMoveOutcome::failed:
        break;
    }
    throw std::system_error(std::make_error_code(std::errc::io_error));
}

void ScreenAreaRecordingCoordinator::previewLastRecording()
{
    if (!isLive()) {
        notAvailable("previewLastRecording");
        return;
    }
    if (!m_lastRecordingURL)
        return;
    const QUrl url = *m_lastRecordingURL;
    const bool opened = m_openURL(url);
    sendUsageEvent(QStringLiteral("preview_requested"), opened ? QStringLiteral("success") : QStringLiteral("failure"),
        std::nullopt, {}, std::optional(url));
}

void ScreenAreaRecordingCoordinator::showLastRecordingInFinder()
{
    if (!isLive()) {
        notAvailable("showLastRecordingInFinder");
        return;
    }
    if (!m_lastRecordingURL)
        return;
    const QUrl url = *m_lastRecordingURL;
    sendUsageEvent(QStringLiteral("finder_requested"), std::nullopt, std::nullopt, {}, std::optional(url));
    revealReviewSource(url);
}

// ---- permission recovery ----

void ScreenAreaRecordingCoordinator::retryPermission()
{
    if (!isLive()) {
        notAvailable("retryPermission");
        return;
    }
    if (m_terminationRequested || m_phase != Phase::failed || m_lifecycleTask
        || (!m_needsScreenPermission && !m_needsMicrophonePermission))
        return;
    sendUsageEvent(QStringLiteral("permission_retry_requested"), std::nullopt, std::nullopt,
        { { QStringLiteral("permission"),
            m_needsMicrophonePermission ? QStringLiteral("microphone") : QStringLiteral("screen") } });
    // The same answer the recorder gets when it starts; only asked when the
    // recording would use the microphone. The screen is not tested here: a
    // missing one shows again when the capture starts.
    if (recordsMicrophone() && !m_deviceCatalog->isAuthorized(CaptureDeviceKind::microphone)) {
        m_needsScreenPermission = false;
        m_needsMicrophonePermission = true;
        m_permissionCheckFailed = true;
        sendUsageEvent(QStringLiteral("permission_retry_blocked"), QStringLiteral("blocked"), std::nullopt,
            { { QStringLiteral("permission"), QStringLiteral("microphone") } });
        showControlsPanel(true);
        return;
    }
    retryCapture();
}

void ScreenAreaRecordingCoordinator::retryWithoutMicrophone()
{
    if (!isLive()) {
        notAvailable("retryWithoutMicrophone");
        return;
    }
    if (m_terminationRequested || m_phase != Phase::failed || !m_needsMicrophonePermission || m_lifecycleTask)
        return;
    sendUsageEvent(QStringLiteral("retry_without_microphone"));
    setMicrophoneEnabled(false);
    retryCapture();
}

void ScreenAreaRecordingCoordinator::retryCapture()
{
    if (!isLive())
        return;
    m_needsScreenPermission = m_needsMicrophonePermission = m_permissionCheckFailed = false;
    publish(m_errorMessage, std::optional<QString>());
    // A display that went away since the failure: choose the area again.
    const std::optional<ScreenRecordingSelection> selection
        = m_selectedArea ? resolveSelection(*m_selectedArea) : std::nullopt;
    if (!selection) {
        beginSelection();
        return;
    }
    setPhase(Phase::selecting);
    showBorder(*selection);
    if (m_cameraEnabled && m_recordingFormat == ScreenRecordingFormat::mp4 && !m_cameraController->isRunning()) {
        // The recording starts by itself once the camera is ready.
        prepareCameraPreview(true);
        showControlsPanel(true);
        return;
    }
    startRecording();
}

} // namespace corvane
