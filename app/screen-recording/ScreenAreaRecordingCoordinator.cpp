/*
 * Builds the recording coordinator, restores its saved choices and last review from the settings
 * store, applies option changes and sends usage events. The constructor puts defaults in place
 * first, because restore() relies on the store and the camera controller. The microphone, format
 * and frame-rate setters publish the new value, store it, refresh the controls, and send an event
 * only if the value really changed. Events describe the live choices during selection and the
 * session's snapshot afterwards. The store pointer doubles as the live flag: without it, setters
 * and events return at once.
 */
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinatorInternals.h"

#include "app/diagnostics/AppLogs.h"
#include "app/runmode/LaunchSwitches.h"
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingCameraController.h"
#include "app/screen-recording/ScreenRecordingCameraError.h"
#include "app/screen-recording/ScreenRecordingClipboard.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "app/screen-recording/ScreenRecordingFileManager.h"
#include "app/screen-recording/ScreenRecordingGIFExport.h"
#include "app/screen-recording/ScreenRecordingGIFExportError.h"
#include "app/screen-recording/ScreenRecordingMP4Export.h"
#include "app/screen-recording/ScreenRecordingMP4ExportError.h"
#include "app/screen-recording/ScreenRecordingOutputFile.h"
#include "app/screen-recording/ScreenRecordingSelectionError.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/telemetry/FeatureUsageEvent.h"
#include "core/util/ErrorDescription.h"
#include "platform/defaults/UserDefaults.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>

namespace corvane {

namespace area_recording {

Q_LOGGING_CATEGORY(lcScreenRecording, "screen-recording.Coordinator")

bool isCancellation(const std::exception_ptr& error)
{
    // An exception_ptr cannot be inspected directly, so the error is rethrown and caught by type.
    // The pointer must hold an exception, since rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString describe(const std::exception_ptr& error)
{
    // The feature's own error types are tried one by one and the first match supplies its text. An
    // error of another type falls through to localizedDescription. A new error type with its own
    // wording needs a branch here.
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

} // namespace area_recording

namespace {

// Hands out a reference to the pointer itself, so shared(), setShared() and the destructor all
// read and write the same slot. It starts as null.
ScreenAreaRecordingCoordinator*& sharedInstance()
{
    static ScreenAreaRecordingCoordinator* instance = nullptr;
    return instance;
}

// The 36-character UUID form in upper case, without braces.
QString newRunID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Both parameters are taken by value because a coroutine can be suspended after its caller's
// arguments are gone; the copies live in the coroutine frame.
QCoro::Task<QUrl> exportWithEncoder(ScreenAreaRecordingCoordinator::ExportRequest request, CancellationToken token)
{
    // Only the GIF encoder receives the frame rate and GIF size. The MP4 export below ignores both
    // fields of the request.
    if (request.format == ScreenRecordingFormat::gif)
        co_return co_await writeScreenRecordingGIF(
            request.source, request.destination, request.framesPerSecond, request.gifSize, request.plan, token);
    co_return co_await exportScreenRecordingMP4(request.source, request.destination, request.plan, token);
}

// Rethrows to reach the std::exception interface. Something thrown that does not derive from it is
// still reported, under the name "unknown" with code 0.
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

const char* recorderReason(area_recording::RecorderCase value)
{
    // The switch has no default label, so compilers that check enum switches can warn when a new
    // case is missing here.
    switch (value) {
    case area_recording::RecorderCase::alreadyRecording:
        return "already_recording";
    case area_recording::RecorderCase::noActiveRecording:
        return "no_active_recording";
    case area_recording::RecorderCase::screenPermissionDenied:
        return "screen_permission_denied";
    case area_recording::RecorderCase::microphonePermissionDenied:
        return "microphone_permission_denied";
    case area_recording::RecorderCase::microphoneUnavailable:
        return "microphone_unavailable";
    case area_recording::RecorderCase::microphoneFailed:
        return "microphone_failed";
    case area_recording::RecorderCase::displayUnavailable:
        return "display_unavailable";
    case area_recording::RecorderCase::captureFailed:
        return "capture_failed";
    case area_recording::RecorderCase::encodingFailed:
        return "encoding_failed";
    case area_recording::RecorderCase::noVideoFrames:
        return "no_video_frames";
    case area_recording::RecorderCase::diskFull:
        return "disk_full";
    }
    // Reached only by a value outside the listed cases, which is then reported like a general
    // capture failure.
    return "capture_failed";
}

} // namespace

// Leaves m_defaults null, which is what isLive() tests. The camera controller and device catalog
// are null too, so a setter must check isLive() before it touches them.
ScreenAreaRecordingCoordinator::ScreenAreaRecordingCoordinator(QObject* parent)
    : QObject(parent)
{
}

// Each member of the dependencies is moved out separately, so d.devices can still be used in the
// body. Events are silenced if either the test-runner or the screenshot flag holds; a flag that
// was not supplied is worked out from the running process.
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
    // The store is dereferenced below for the device catalog and in restore(), so the caller has
    // to supply it and keep it alive; only the pointer is held.
    Q_ASSERT(m_defaults);
    if (!m_makeRecorder)
        m_makeRecorder = [] { return std::make_shared<ScreenAreaRecorder>(); };
    if (!m_displays)
        m_displays = [] { return ScreenRecordingDisplayConfiguration::current(); };
    if (!m_shortcutText)
        m_shortcutText = [] { return ScreenRecordingShortcutManager::shared().shortcutDisplayText(); };
    if (!m_makeOutputURL)
        m_makeOutputURL = [] { return makeScreenRecordingOutputURL(ScreenRecordingFormat::mp4); };
    // Must be set before restore(), which passes the camera size to the controller and installs
    // its failure handler.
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
    // Gives events sent before the first beginUsageRun() a run ID and a stage start time to
    // measure from.
    m_usageRunID = newRunID();
    m_usageStageStartedAt = uptimeSeconds();
    m_deviceCatalog = std::make_unique<ScreenRecordingDeviceCatalog>(*m_defaults, std::move(d.devices));

    restore();

    // Step 11.
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    // The handler holds the coordinator weakly, as do the queued calls below, so a late call after
    // destruction does nothing.
    m_deviceCatalog->setOnChange([self] {
        if (self)
            self->handleDeviceCatalogChange();
    });

    // Step 12: a burst of screen signals is one comparison on a later turn.
    if (d.watchScreens) {
        auto queueChange = [self] {
            // While one comparison is queued, further signals are dropped. If a resolution change
            // raises three signals in one turn, the first queues the call and the other two return
            // here.
            if (!self || self->m_displayChangeQueued)
                return;
            self->m_displayChangeQueued = true;
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (!self)
                        return;
                    // Cleared before the handling, so a screen change that arrives during
                    // handleDisplayChange() queues another pass instead of being lost.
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
        // Screens exist only with a GUI application. Under a plain QCoreApplication, or with none,
        // the cast gives null and no signals are followed.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            for (QScreen* screen : QGuiApplication::screens())
                followScreen(screen);
            // A screen plugged in later needs its own connections, or its later geometry and DPI
            // changes would go unnoticed.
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
    // Another coordinator may have been installed since, so the slot is cleared only if it still
    // points here. The next shared() call then makes an idle instance.
    if (sharedInstance() == this)
        sharedInstance() = nullptr;
    // The recorder is held by shared_ptr and may outlive this object, so its callbacks are cut
    // before the members go.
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
    m_microphoneEnabled = defaults.boolValue(area_recording::key("microphoneEnabled")).value_or(false);
    // Anything other than "gif", including a missing value, means MP4.
    m_recordingFormat = defaults.string(area_recording::key("format")) == QStringLiteral("gif")
        ? ScreenRecordingFormat::gif
        : ScreenRecordingFormat::mp4;
    // Has to follow the format, because each format keeps its own rate.
    m_framesPerSecond = storedFramesPerSecond(m_recordingFormat, defaults);
    // A missing or unknown size becomes medium. The setter works this early because m_defaults is
    // already set, so isLive() is true.
    setCameraSize(
        screenRecordingCameraSizeFromRaw(defaults.string(area_recording::key("cameraSize")).value_or(QString()))
            .value_or(ScreenRecordingCameraSize::medium));

    // Step 6.
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    m_cameraController->onFailure = [self](const QString& message) {
        if (self)
            self->handleCameraFailure(message);
    };

    // Steps 7 and 8.
    if (const std::optional<QByteArray> area = defaults.data(area_recording::key("lastArea")))
        m_rememberedArea = RememberedScreenRecordingArea::fromJson(*area);
    // A path whose file has gone is ignored, and the last recording stays unset.
    if (const std::optional<QString> last = defaults.string(area_recording::key("lastFile"));
        last && area_recording::fileExistsAt(*last))
        m_lastRecordingURL = QUrl::fromLocalFile(*last);

    // Step 9: the review of an older version, unless a newer MP4 supersedes it.
    const std::optional<QString> legacySource = defaults.string(area_recording::key("gifSource"));
    // The older keys are carried over only when no newer review source is stored, so they cannot
    // overwrite one.
    if (!defaults.string(area_recording::key("reviewSource")) && legacySource) {
        const bool pending = defaults.boolValue(area_recording::key("gifReviewPending")).value_or(false);
        // Superseded takes all of this: the last recording is an MP4, it is a different file from
        // the older source, and the older review is not pending. With last file b.mp4 and source
        // a.mp4, the older review is dropped if settled but carried over if pending.
        const bool superseded = m_lastRecordingURL
            && QFileInfo(m_lastRecordingURL->toLocalFile()).suffix().toLower() == QStringLiteral("mp4")
            && m_lastRecordingURL->toLocalFile() != *legacySource && !pending;
        if (!superseded) {
            defaults.setString(area_recording::key("reviewSource"), *legacySource);
            defaults.setString(area_recording::key("reviewFormat"), QStringLiteral("gif"));
            defaults.setBool(area_recording::key("reviewPending"), pending);
            defaults.setInteger(
                area_recording::key("reviewFPS"), defaults.integer(area_recording::key("gifReviewFPS")).value_or(0));
            if (const std::optional<QByteArray> edit = defaults.data(area_recording::key("gifEdit")))
                defaults.setData(area_recording::key("recordingEdit"), *edit);
        }
    }
    // Removed whether or not they were carried over, so this step has nothing to do at the next
    // launch.
    for (const char* legacy : { "gifSource", "gifReviewPending", "gifReviewFPS", "gifEdit" })
        if (defaults.contains(area_recording::key(legacy)))
            defaults.remove(area_recording::key(legacy));

    // Step 10.
    const std::optional<QString> reviewSource = defaults.string(area_recording::key("reviewSource"));
    // A stored review counts only while its file exists. Otherwise the branch below may offer the
    // last MP4 instead.
    if (reviewSource && area_recording::fileExistsAt(*reviewSource)) {
        m_reviewSourceURL = QUrl::fromLocalFile(*reviewSource);
        // The fallback is GIF here, the reverse of the recording format above, where it is MP4.
        m_reviewFormat = defaults.string(area_recording::key("reviewFormat")) == QStringLiteral("mp4")
            ? ScreenRecordingFormat::mp4
            : ScreenRecordingFormat::gif;
        m_reviewFramesPerSecond
            = validFramesPerSecond(m_reviewFormat, defaults.integer(area_recording::key("reviewFPS")).value_or(0));
        if (const std::optional<QByteArray> edit = defaults.data(area_recording::key("recordingEdit"))) {
            const QJsonDocument document = QJsonDocument::fromJson(*edit);
            if (document.isObject()) {
                try {
                    // A plan that cannot be read is dropped alone; the review itself is still
                    // restored without an edit.
                    m_recordingEdit = ScreenRecordingEditPlan::fromJson(document.object());
                } catch (const std::exception&) {
                    m_recordingEdit.reset();
                }
            }
        }
        // Only a pending review reopens in the reviewing phase; a settled one keeps its source and
        // leaves the phase idle. The field is set directly, as nothing can be connected to
        // `changed` during construction.
        if (defaults.boolValue(area_recording::key("reviewPending")).value_or(false))
            m_phase = Phase::reviewing;
    } else if (m_lastRecordingURL
        && QFileInfo(m_lastRecordingURL->toLocalFile()).suffix().toLower() == QStringLiteral("mp4")) {
        // With no usable stored review, the last MP4 becomes the review source at 30 frames per
        // second, not pending.
        beginReview(*m_lastRecordingURL, ScreenRecordingFormat::mp4, 30, false);
    }
}

ScreenAreaRecordingCoordinator& ScreenAreaRecordingCoordinator::shared()
{
    // The idle instance is made on the first call that finds the slot empty, which includes a call
    // after setShared(nullptr).
    auto& instance = sharedInstance();
    if (!instance)
        instance = new ScreenAreaRecordingCoordinator;
    return *instance;
}

void ScreenAreaRecordingCoordinator::setShared(ScreenAreaRecordingCoordinator* coordinator)
{
    // Only the pointer changes: the previous instance is not deleted, and the new one is not owned
    // here.
    sharedInstance() = coordinator;
}

// ---- helpers ----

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
    // Compares whole configurations, so a screen whose compared properties have changed no longer
    // matches its earlier configuration.
    return currentDisplays().contains(config);
}

QString ScreenAreaRecordingCoordinator::reasonField() const
{
    // The reason given for a cancellation: quitting the application is told apart from the user's
    // own cancel.
    return m_terminationRequested ? QStringLiteral("app_quit") : QStringLiteral("user_cancel");
}

double ScreenAreaRecordingCoordinator::uptimeSeconds() const { return FeatureUsageEvent::uptimeSeconds(*m_clock); }

qint64 ScreenAreaRecordingCoordinator::stageMilliseconds() const
{
    // Measured from the last setUsageStage() call, or from construction before there was one.
    return FeatureUsageEvent::elapsedMilliseconds(m_usageStageStartedAt, *m_clock);
}

ScreenAreaRecordingCoordinator::LifecycleTask& ScreenAreaRecordingCoordinator::beginLifecycleTask()
{
    // Emplacing destroys any earlier task with its token and promise. The returned reference is
    // valid only until the next begin or endLifecycleTask().
    m_lifecycleTask.emplace();
    return *m_lifecycleTask;
}

void ScreenAreaRecordingCoordinator::endLifecycleTask() { m_lifecycleTask.reset(); }

// ---- choices ----

int ScreenAreaRecordingCoordinator::storedFramesPerSecond(ScreenRecordingFormat format, const UserDefaults& defaults)
{
    // The format is part of the name, as in "framesPerSecond.gif", so a rate chosen for GIF leaves
    // the MP4 rate alone. setFramesPerSecond() has to write under the same name.
    const QString name = QLatin1String(keyPrefix) + QStringLiteral("framesPerSecond.") + toRaw(format);
    // A missing rate goes in as 0, and validFramesPerSecond turns it into one the format accepts.
    return validFramesPerSecond(format, defaults.integer(name).value_or(0));
}

void ScreenAreaRecordingCoordinator::setMicrophoneEnabled(bool enabled)
{
    if (!isLive())
        return;
    // Read before publishing, since the comparison below would otherwise see the new value on both
    // sides and never send the event.
    const bool previous = m_microphoneEnabled;
    publish(m_microphoneEnabled, enabled);
    m_defaults->setBool(area_recording::key("microphoneEnabled"), enabled);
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
    // The camera goes only with MP4, so a change of format during selection ends the preview and
    // switches the camera choice off. Going back to MP4 does not switch it on again.
    if (format != previous && m_phase == Phase::selecting) {
        stopCameraPreview(true);
        publish(m_cameraEnabled, false);
    }
    m_defaults->setString(area_recording::key("format"), toRaw(format));
    // Loads the rate remembered for the new format, so the controls refreshed next show a matching
    // pair.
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
    m_defaults->setString(area_recording::key("cameraSize"), toRaw(size));
    // The controller is told the size even with no bubble open; a bubble already on screen is
    // resized as well.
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
    // Validated against the current format before it is published or stored. A request that
    // validates to the present rate sends no event.
    const int value = validFramesPerSecond(m_recordingFormat, framesPerSecond);
    publish(m_framesPerSecond, value);
    m_defaults->setInteger(area_recording::key("framesPerSecond.") + toRaw(m_recordingFormat), value);
    refreshControlsPanel();
    if (value != previous)
        sendUsageEvent(QStringLiteral("options_changed"), std::nullopt, std::nullopt,
            { { QStringLiteral("reason"), QStringLiteral("fps") } });
}

void ScreenAreaRecordingCoordinator::setCameraEnabled(bool enabled)
{
    // A call outside these conditions is ignored without an error, and the published choice stays
    // as it was.
    if (!isLive() || m_phase != Phase::selecting || m_recordingFormat != ScreenRecordingFormat::mp4 || !m_selectedArea)
        return;
    publish(m_cameraEnabled, enabled);
    // The choice is published before the preview starts or stops. False asks for a preview only,
    // without starting a recording once the camera is ready.
    if (enabled)
        prepareCameraPreview(false);
    else
        stopCameraPreview(true);
    refreshControlsPanel();
}

// ---- usage events ----

void ScreenAreaRecordingCoordinator::beginUsageRun(const QString& source)
{
    // A fresh ID groups the events that follow. Stage and duration are reset before the event goes
    // out, so "requested" does not carry values from the previous run.
    m_usageRunID = newRunID();
    m_usageSource = source;
    m_usageStage = QStringLiteral("selection");
    m_usageDurationSeconds = 0;
    sendUsageEvent(QStringLiteral("requested"));
}

void ScreenAreaRecordingCoordinator::setUsageStage(const QString& stage)
{
    // Stage and start time are set before the event, so it already carries the new stage and
    // stageMilliseconds() counts from here.
    m_usageStage = stage;
    m_usageStageStartedAt = uptimeSeconds();
    sendUsageEvent(QStringLiteral("stage_started"));
}

void ScreenAreaRecordingCoordinator::sendUsageEvent(const QString& event, const std::optional<QString>& result,
    std::optional<qint64> durationMilliseconds, QMap<QString, QString> fields, const std::optional<QUrl>& file)
{
    if (!isLive())
        return;
    // These events describe what the user has chosen now, so they read the live choices at any
    // stage. An "options_changed" sent after selection reports the new choice, not the running
    // session's snapshot.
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
    // QMap::insert replaces an existing entry, so these values win over any the caller passed
    // under the same names.
    fields.insert(QStringLiteral("format"), toRaw(format));
    fields.insert(QStringLiteral("fps"), QString::number(fps));
    fields.insert(QStringLiteral("microphone_enabled"), microphone ? QStringLiteral("true") : QStringLiteral("false"));
    fields.insert(QStringLiteral("duration_seconds"), QString::number(m_usageDurationSeconds));
    if (file) {
        const QFileInfo info(file->toLocalFile());
        if (info.exists())
            fields.insert(QStringLiteral("output_bytes"), QString::number(info.size()));
        // The file's suffix overrides the format set above: a GIF exported from an MP4 session is
        // reported as gif. This applies even if the file does not exist; only the byte count needs
        // it on disk.
        const QString extension = info.suffix().toLower();
        if (extension == QStringLiteral("mp4") || extension == QStringLiteral("gif"))
            fields.insert(QStringLiteral("format"), extension);
    }
    // Until beginUsageRun() names a source there is no run to describe, so its rate, microphone
    // and duration are left out; the format stays.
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
    if (const auto recorder = area_recording::errorAs<ScreenAreaRecordingError>(error)) {
        // Only recorder errors get a reason; other errors keep just the fields from
        // errorFieldsOf().
        fields.insert(QStringLiteral("reason"), QString::fromLatin1(recorderReason(recorder->value())));
        // A denied permission is reported as "blocked", apart from real failures. A full disk, for
        // example, stays "failure" with the reason "disk_full".
        if (recorder->value() == area_recording::RecorderCase::screenPermissionDenied
            || recorder->value() == area_recording::RecorderCase::microphonePermissionDenied)
            result = QStringLiteral("blocked");
    }
    sendUsageEvent(QStringLiteral("failed"), result, stageMilliseconds(), fields);
}

} // namespace corvane
