#include "app/meetings/MeetingDetector.h"

#include "app/meetings/MeetingAppCatalog.h"
#include "app/meetings/MicUsageObserver.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/SettingsModel.h"
#include "platform/audio/PulseRecordingStreams.h"
#include "platform/desktop/LinuxProcessDirectory.h"
#include "platform/desktop/WindowTitleSource.h"
#include "platform/power/SleepWatcher.h"
#include "platform/x11/X11WindowTitles.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcMeetingDetectorApp, "io.velbor.corvane.App")
Q_LOGGING_CATEGORY(lcMeetingDetectorAudio, "io.velbor.corvane.Audio")

constexpr qint64 kMeetingDetectorScanDelayMs = 300;
constexpr qint64 kMeetingDetectorPollMs = 2000;
constexpr qint64 kMeetingDetectorReconnectFirstMs = 1000;
constexpr qint64 kMeetingDetectorReconnectLastMs = 30000;
constexpr qint64 kMeetingDetectorPendingEndMs = 5000;
constexpr qint64 kMeetingDetectorHeartbeatMs = 600'000;

QSet<QString> meetingDetectorSet(const QStringList& list) { return QSet<QString>(list.cbegin(), list.cend()); }

QString meetingDetectorFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

bool MeetingDetectionTelemetryGate::shouldEmit(MeetingScanResult result, const QDateTime& now)
{
    const bool emit = !lastResult || *lastResult != result || !lastEmissionDate
        || double(lastEmissionDate->msecsTo(now)) >= minimumInterval * 1000.0;
    if (emit) {
        lastResult = result;
        lastEmissionDate = now;
    }
    return emit;
}

MeetingDetector::MeetingDetector(QObject* parent)
    : MeetingDetector(Environment {}, parent)
{
}

MeetingDetector::MeetingDetector(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_competitorApps(meetingDetectorSet(MeetingAppCatalog::competitorApps()))
    , m_builtInMeetingAppNames(meetingDetectorSet(MeetingAppCatalog::builtInMeetingAppNames()))
    , m_browserBundleIDs(meetingDetectorSet(MeetingAppCatalog::browserBundleIDs()))
    , m_meetingWindowTitlePatterns(MeetingAppCatalog::meetingWindowTitlePatterns())
    , m_builtInMeetingBundleIDs(meetingDetectorSet(MeetingAppCatalog::builtInMeetingBundleIDs()))
    , m_readers(std::make_unique<QThreadPool>())
{
    m_readers->setMaxThreadCount(1);
    for (QString pattern : m_meetingWindowTitlePatterns)
        m_normalizedTitlePatterns << pattern.replace(QChar(0x00A0), QLatin1Char(' ')).toLower();
    if (!m_env.remote.log)
        m_env.remote = RemoteLogSink::shared();
    if (!m_env.microphoneProcessIDs)
        m_env.microphoneProcessIDs = &MeetingDetector::microphoneProcessIDs;
    if (!m_env.processes)
        m_env.processes = std::make_shared<LinuxProcessDirectory>();
    if (!m_env.windows)
        m_env.windows = std::make_shared<X11WindowTitles>();
    if (!m_env.makeObserver) {
        m_env.makeObserver = [remote = m_env.remote] { return std::make_unique<MicUsageObserver>(remote); };
    }
}

MeetingDetector::~MeetingDetector()
{
    if (m_micUsageObserver)
        m_micUsageObserver->stop();
    m_micUsageObserver.reset();
    for (Clock::TimerId* timer :
        { &m_fallbackPollingTimer, &m_monitoringHeartbeatTimer, &m_pendingEndTimer, &m_reconnectTimer }) {
        if (*timer)
            clock().cancel(std::exchange(*timer, 0));
    }
    m_backgroundActivity.reset();
    disconnect(m_wakeObserver);
    m_readers->waitForDone();
}

MeetingSettings& MeetingDetector::settings() const
{
    return m_env.settings ? *m_env.settings : SettingsModel::shared().meeting();
}

Clock& MeetingDetector::clock() const { return m_env.clock ? *m_env.clock : Clock::system(); }

ProcessDirectory& MeetingDetector::processes() { return *m_env.processes; }

void MeetingDetector::remote(const QString& message, const RemoteLogger::Metadata& metadata) const
{
    m_env.remote.write(message, RemoteLogger::Level::info, RemoteLogger::Category::meeting, metadata);
}

QString MeetingDetector::newDetectionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().left(12);
}

QList<qint32> MeetingDetector::microphoneProcessIDs()
{
    return microphoneUserProcessIDs(QCoreApplication::applicationPid());
}

QIcon MeetingDetector::iconFor(const ProcessApplication& app)
{
    if (app.iconName.isEmpty())
        return {};
    if (QDir::isAbsolutePath(app.iconName))
        return QIcon(app.iconName);
    return QIcon::fromTheme(app.iconName);
}

// ---- Decision

void MeetingDetector::recordScan(MeetingDetectionSignalSource source, MeetingScanResult result,
    qsizetype microphoneCount, const QString& detectionId, const std::optional<QString>& bundleIdentifier)
{
    if (!m_scanTelemetryGate.shouldEmit(result, clock().now()))
        return;
    RemoteLogger::Metadata metadata { { QStringLiteral("trigger"), toRaw(source) },
        { QStringLiteral("result"), toRaw(result) },
        { QStringLiteral("microphone_process_count"), QString::number(microphoneCount) },
        { QStringLiteral("detection_id"), detectionId } };
    const bool namesApp = result == MeetingScanResult::activeMeeting || result == MeetingScanResult::detected
        || result == MeetingScanResult::browserWindowNotMatched;
    if (namesApp && bundleIdentifier)
        metadata.insert(QStringLiteral("bundle_id"), *bundleIdentifier);
    remote(QStringLiteral("MeetingDetector: scan result"), metadata);
}

void MeetingDetector::scan(
    MeetingDetectionSignalSource source, std::optional<QString> detectionId, std::optional<QList<qint32>> processIDs)
{
    const QString id = m_currentDetectionID ? *m_currentDetectionID : detectionId ? *detectionId : newDetectionID();
    if (!settings().detectionEnabled.value()) {
        recordScan(source, MeetingScanResult::detectionDisabled, 0, id);
        if (m_isInMeeting)
            emitEnded();
        return;
    }
    const QList<qint32> pids = processIDs ? *processIDs : m_env.microphoneProcessIDs();
    if (pids.isEmpty()) {
        if (m_isInMeeting) {
            schedulePendingEnd();
            recordScan(source, MeetingScanResult::meetingEndScheduled, 0, id);
        } else {
            recordScan(source, MeetingScanResult::noMicrophoneInput, 0, id);
        }
        return;
    }
    if (m_pendingEndTimer)
        clock().cancel(std::exchange(m_pendingEndTimer, 0));
    if (m_isInMeeting && m_lockedAppBundleID) {
        const QString locked = *m_lockedAppBundleID;
        if (processes().applicationWithIdentifier(locked)) {
            // The locked application holds the microphone through one of its
            // own processes or through a process it started.
            for (const qint32 pid : pids) {
                const auto own = processes().application(pid);
                const auto parent = parentApplication(pid, processes());
                if ((own && own->bundleIdentifier == locked) || (parent && parent->bundleIdentifier == locked)) {
                    recordScan(source, MeetingScanResult::activeMeeting, pids.size(), id, locked);
                    return;
                }
            }
        }
    }
    const FindResult found = findMeetingApp(pids);
    switch (found.kind) {
    case FindKind::detected:
        recordScan(source, MeetingScanResult::detected, pids.size(), id, found.app->bundleIdentifier);
        emitDetected(*found.app, id);
        break;
    case FindKind::browserNotMatched:
        recordScan(source, MeetingScanResult::browserWindowNotMatched, pids.size(), id, found.bundleIdentifier);
        break;
    case FindKind::none:
        recordScan(source, MeetingScanResult::noMeetingAppMatched, pids.size(), id);
        break;
    }
}

MeetingDetector::FindResult MeetingDetector::findMeetingApp(const QList<qint32>& processIDs)
{
    const auto accepted = [this](const std::optional<ProcessApplication>& app) {
        return app && app->localizedName && app->bundleIdentifier
            && isMeetingApp(*app->localizedName, app->bundleIdentifier);
    };
    for (const qint32 pid : processIDs) {
        std::optional<ProcessApplication> candidate;
        const std::optional<ProcessApplication> app = processes().application(pid);
        if (app && app->bundleIdentifier) {
            if (auto owner = resolveOwningApp(*app->bundleIdentifier, processes()); accepted(owner))
                candidate = owner;
            else if (app->localizedName && isMeetingApp(*app->localizedName, app->bundleIdentifier)
                && !isHelperProcess(*app->localizedName, *app->bundleIdentifier))
                candidate = app;
        }
        if (!candidate) {
            if (auto parent = parentApplication(pid, processes()); accepted(parent))
                candidate = parent;
        }
        if (!candidate)
            continue;
        qCInfo(lcMeetingDetectorApp, "[MeetingDetector] Found app using mic: %s (%s)",
            candidate->localizedName.value_or(QStringLiteral("?")).toUtf8().constData(),
            candidate->bundleIdentifier.value_or(QStringLiteral("?")).toUtf8().constData());
        if (validateBrowserMeeting(*candidate)) {
            m_lockedAppBundleID = candidate->bundleIdentifier;
            return { FindKind::detected, candidate, std::nullopt };
        }
        qCInfo(lcMeetingDetectorApp, "[MeetingDetector] Browser validation failed - ignoring");
        return { FindKind::browserNotMatched, std::nullopt, candidate->bundleIdentifier };
    }
    if (m_lockedAppBundleID) {
        const QString locked = *m_lockedAppBundleID;
        const std::optional<ProcessApplication> running = processes().applicationWithIdentifier(locked);
        if (!running) {
            m_lockedAppBundleID.reset();
            return {};
        }
        if (validateBrowserMeeting(*running))
            return { FindKind::detected, running, std::nullopt };
        m_lockedAppBundleID.reset();
        return { FindKind::browserNotMatched, std::nullopt, locked };
    }
    return {};
}

void MeetingDetector::yieldEvent(MeetingEvent event)
{
    // Like a buffered stream: the reader hears of it on a later turn of the
    // loop, after the detector's state has changed.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)] { Q_EMIT meetingEvent(event); }, Qt::QueuedConnection);
}

void MeetingDetector::emitDetected(const ProcessApplication& app, const QString& detectionId)
{
    const QString name = app.localizedName.value_or(QStringLiteral("Unknown"));
    if (m_isInMeeting)
        return;
    const QIcon icon = iconFor(app);
    m_isInMeeting = true;
    m_currentDetectionID = detectionId;
    m_detectedApp = name;
    m_detectedAppIcon = icon;
    m_lockedAppBundleID = app.bundleIdentifier;
    m_meetingStartTime = clock().now();
    Q_EMIT isInMeetingChanged();
    Q_EMIT detectedAppChanged();
    Q_EMIT detectedAppIconChanged();
    const QString bundle = app.bundleIdentifier.value_or(QStringLiteral("unknown"));
    const QString method
        = isBrowser(app.bundleIdentifier) ? QStringLiteral("browser_window_title") : QStringLiteral("mic_usage");
    remote(QStringLiteral("Meeting detected"),
        { { QStringLiteral("app_name"), name }, { QStringLiteral("bundle_id"), bundle },
            { QStringLiteral("detection_method"), method }, { QStringLiteral("detection_id"), detectionId } });
    yieldEvent({ MeetingEvent::Kind::detected, detectionId, name, icon });
    remote(QStringLiteral("MeetingDetector: event emitted"),
        { { QStringLiteral("event_name"), QStringLiteral("detected") }, { QStringLiteral("detection_id"), detectionId },
            { QStringLiteral("bundle_id"), bundle } });
}

void MeetingDetector::schedulePendingEnd()
{
    if (m_pendingEndTimer)
        return;
    m_pendingEndTimer = clock().schedule(kMeetingDetectorPendingEndMs, this, [this] {
        m_pendingEndTimer = 0;
        emitEnded();
    });
}

void MeetingDetector::emitEnded()
{
    if (!m_isInMeeting) {
        qCCritical(lcMeetingDetectorAudio, "[MeetingDetector] Double-end detected — already ended, skipping");
        if (m_pendingEndTimer)
            clock().cancel(std::exchange(m_pendingEndTimer, 0));
        return;
    }
    if (m_pendingEndTimer)
        clock().cancel(std::exchange(m_pendingEndTimer, 0));
    const std::optional<QString> name = m_detectedApp;
    const QIcon icon = m_detectedAppIcon;
    const double duration = m_meetingStartTime ? double(m_meetingStartTime->msecsTo(clock().now())) / 1000.0 : 0.0;
    const QString bundle = m_lockedAppBundleID.value_or(QStringLiteral("unknown"));
    const QString detectionId = m_currentDetectionID.value_or(QStringLiteral("missing"));
    m_isInMeeting = false;
    m_detectedApp.reset();
    m_detectedAppIcon = QIcon();
    m_meetingStartTime.reset();
    m_lockedAppBundleID.reset();
    m_currentDetectionID.reset();
    Q_EMIT isInMeetingChanged();
    Q_EMIT detectedAppChanged();
    Q_EMIT detectedAppIconChanged();
    if (!name)
        return;
    remote(QStringLiteral("Meeting ended"),
        { { QStringLiteral("app_name"), *name }, { QStringLiteral("bundle_id"), bundle },
            { QStringLiteral("duration_seconds"), QString::asprintf("%.0f", duration) },
            { QStringLiteral("detection_id"), detectionId } });
    yieldEvent({ MeetingEvent::Kind::ended, detectionId, *name, icon });
    remote(QStringLiteral("MeetingDetector: event emitted"),
        { { QStringLiteral("event_name"), QStringLiteral("ended") }, { QStringLiteral("detection_id"), detectionId },
            { QStringLiteral("bundle_id"), bundle } });
}

// ---- Lifecycle

QString MeetingDetector::listenerMode() const
{
    return m_micUsageObserver ? QStringLiteral("core_audio_events") : QStringLiteral("polling_fallback");
}

void MeetingDetector::start()
{
    if (m_micUsageObserver || m_fallbackPollingTimer || m_reconnectTimer)
        return;
    updateBackgroundActivity();
    observeSettings();
    observeWake();
    startMicUsageObserver();
    startMonitoringHeartbeat();
    handleSignal(MeetingDetectionSignalSource::initial);
}

std::unique_ptr<MicUsageObserver> MeetingDetector::makeWiredObserver()
{
    std::unique_ptr<MicUsageObserver> observer = m_env.makeObserver();
    QPointer<MeetingDetector> self(this);
    observer->onChange = [self](MeetingDetectionSignalSource source) {
        // Called on the observer's thread; the detector is touched only here.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, source] {
                if (self)
                    self->handleSignal(source);
            },
            Qt::QueuedConnection);
    };
    const MicUsageObserver* which = observer.get();
    observer->onConnectionLost = [self, which] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, which] {
                // Only the observer in use counts; one already replaced is gone.
                if (self && self->m_micUsageObserver.get() == which)
                    self->handleObserverLost();
            },
            Qt::QueuedConnection);
    };
    return observer;
}

void MeetingDetector::startMicUsageObserver()
{
    std::unique_ptr<MicUsageObserver> observer = makeWiredObserver();
    if (observer->start()) {
        m_micUsageObserver = std::move(observer);
        return;
    }
    // The polls read the same sound server: with none there they could find
    // nothing, and only the subscription is tried again.
    if (observer->reachedServer())
        scheduleFallbackPoll();
    observer.reset();
    qCCritical(lcMeetingDetectorAudio, "MicUsageObserver unavailable, falling back to polling");
    m_env.remote.write(QStringLiteral("MeetingDetector: mic-usage listener unavailable — polling fallback"),
        RemoteLogger::Level::error, RemoteLogger::Category::audio, {});
    // A session's sound server may start after the application: subscribing
    // is tried again as after a lost server, and a success ends the polling.
    m_reconnectDelayMs = kMeetingDetectorReconnectFirstMs;
    scheduleReconnect();
}

void MeetingDetector::scheduleFallbackPoll()
{
    m_fallbackPollingTimer = clock().schedule(kMeetingDetectorPollMs, this, [this] {
        scheduleFallbackPoll();
        handleSignal(MeetingDetectionSignalSource::fallbackPoll);
    });
}

void MeetingDetector::handleObserverLost()
{
    if (!m_micUsageObserver)
        return;
    m_micUsageObserver->stop();
    m_micUsageObserver.reset();
    // The server is gone: polls wait until an attempt finds it refusing.
    qCCritical(lcMeetingDetectorAudio, "MicUsageObserver lost the sound server, subscribing again until it is back");
    m_env.remote.write(QStringLiteral("MeetingDetector: mic-usage listener lost — polling fallback"),
        RemoteLogger::Level::error, RemoteLogger::Category::audio, {});
    m_reconnectDelayMs = kMeetingDetectorReconnectFirstMs;
    scheduleReconnect();
}

void MeetingDetector::scheduleReconnect()
{
    if (m_reconnectTimer)
        clock().cancel(std::exchange(m_reconnectTimer, 0));
    m_reconnectTimer = clock().schedule(m_reconnectDelayMs, this, [this] {
        m_reconnectTimer = 0;
        reconnectObserver();
    });
}

void MeetingDetector::reconnectObserver()
{
    if (m_micUsageObserver)
        return;
    std::unique_ptr<MicUsageObserver> observer = makeWiredObserver();
    if (!observer->start()) {
        if (observer->reachedServer() && !m_fallbackPollingTimer)
            scheduleFallbackPoll();
        else if (!observer->reachedServer() && m_fallbackPollingTimer)
            clock().cancel(std::exchange(m_fallbackPollingTimer, 0));
        m_reconnectDelayMs = std::min(m_reconnectDelayMs * 2, kMeetingDetectorReconnectLastMs);
        scheduleReconnect();
        return;
    }
    m_micUsageObserver = std::move(observer);
    if (m_fallbackPollingTimer)
        clock().cancel(std::exchange(m_fallbackPollingTimer, 0));
    m_env.remote.write(QStringLiteral("MeetingDetector: re-registered mic listener after sound server restart"),
        RemoteLogger::Level::info, RemoteLogger::Category::audio, {});
    // Streams may have come and gone while nobody listened.
    handleSignal(MeetingDetectionSignalSource::processList);
}

void MeetingDetector::handleSignal(MeetingDetectionSignalSource source)
{
    const QString id = m_currentDetectionID.value_or(newDetectionID());
    if (source != MeetingDetectionSignalSource::fallbackPoll) {
        remote(QStringLiteral("MeetingDetector: signal received"),
            { { QStringLiteral("trigger"), toRaw(source) }, { QStringLiteral("listener_mode"), listenerMode() },
                { QStringLiteral("detection_id"), id } });
    }
    if (m_scanScheduled)
        return;
    m_scanScheduled = true;
    QPointer<MeetingDetector> self(this);
    clock().schedule(kMeetingDetectorScanDelayMs, this, [this, self, source, id] {
        // The server is asked off the main thread; only the scan comes back.
        m_readers->start([self, source, id, read = m_env.microphoneProcessIDs] {
            QList<qint32> pids = read();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, source, id, pids = std::move(pids)] {
                    if (!self)
                        return;
                    self->m_scanScheduled = false;
                    self->scan(source, id, pids);
                },
                Qt::QueuedConnection);
        });
    });
}

void MeetingDetector::startMonitoringHeartbeat()
{
    if (m_monitoringHeartbeatTimer)
        clock().cancel(std::exchange(m_monitoringHeartbeatTimer, 0));
    scheduleHeartbeat();
    logMonitoringHeartbeat();
}

void MeetingDetector::scheduleHeartbeat()
{
    m_monitoringHeartbeatTimer = clock().schedule(kMeetingDetectorHeartbeatMs, this, [this] {
        scheduleHeartbeat();
        logMonitoringHeartbeat();
    });
}

void MeetingDetector::logMonitoringHeartbeat()
{
    const MeetingSettings& meeting = settings();
    remote(QStringLiteral("MeetingDetector: monitoring heartbeat"),
        { { QStringLiteral("detection_enabled"), meetingDetectorFlag(meeting.detectionEnabled.value()) },
            { QStringLiteral("reminders_enabled"), meetingDetectorFlag(meeting.remindersEnabled.value()) },
            { QStringLiteral("is_in_meeting"), meetingDetectorFlag(m_isInMeeting) },
            { QStringLiteral("listener_mode"), listenerMode() },
            { QStringLiteral("detection_id"), m_currentDetectionID.value_or(QStringLiteral("none")) } });
}

void MeetingDetector::updateBackgroundActivity()
{
    const MeetingSettings& meeting = settings();
    const bool wanted = meeting.detectionEnabled.value() || meeting.remindersEnabled.value();
    if (wanted && !m_backgroundActivity) {
        m_backgroundActivity = ++m_activityCount;
        m_env.remote.write(QStringLiteral("MeetingDetector: App Nap suppressed for background monitoring"),
            RemoteLogger::Level::info, RemoteLogger::Category::audio, {});
    } else if (!wanted && m_backgroundActivity) {
        m_backgroundActivity.reset();
        m_env.remote.write(QStringLiteral("MeetingDetector: App Nap suppression released (features off)"),
            RemoteLogger::Level::info, RemoteLogger::Category::audio, {});
    }
}

void MeetingDetector::observeSettings()
{
    if (!m_settingsCancellables.empty())
        return;
    MeetingSettings& meeting = settings();
    QPointer<MeetingDetector> self(this);
    for (Setting<bool>* setting : { &meeting.detectionEnabled, &meeting.remindersEnabled }) {
        auto first = std::make_shared<bool>(true);
        m_settingsCancellables.push_back(setting->subscribe([self, first](const bool&) {
            // The current value comes at once; only changes matter. They
            // arrive before the setting holds them, so act a turn later.
            if (std::exchange(*first, false) || !self)
                return;
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->updateBackgroundActivity();
                },
                Qt::QueuedConnection);
        }));
    }
}

void MeetingDetector::observeWake()
{
    if (m_wakeObserver)
        return;
    SleepWatcher* watcher = m_env.sleepWatcher ? m_env.sleepWatcher : &SleepWatcher::shared();
    m_wakeObserver = connect(watcher, &SleepWatcher::woke, this, &MeetingDetector::handleWake, Qt::QueuedConnection);
}

void MeetingDetector::handleWake()
{
    if (!m_micUsageObserver)
        return;
    m_micUsageObserver->stop();
    m_micUsageObserver.reset();
    startMicUsageObserver();
    m_env.remote.write(QStringLiteral("MeetingDetector: re-registered mic listener after wake"),
        RemoteLogger::Level::info, RemoteLogger::Category::audio, {});
    handleSignal(MeetingDetectionSignalSource::wake);
}

} // namespace corvane
