/*
 * Sits between an update driver, which does the checking, and a recovery state, which decides
 * about retries. The driver asks its delegate methods for the feed and for leave to check, then
 * reports each stage; these methods log it and keep the error context current, until
 * didFinishUpdateCycle() hands the result to the recovery state. Signals from driver, network,
 * sleep and application all end in evaluateNetworkRecovery(), which keeps at most one retry timer.
 * m_stateLock guards the recording flag, last recovery, error context and postponed install
 * handler; it is not recursive, so logging and handlers run after it is released.
 */
#include "app/update/SoftwareUpdater.h"

#include "app/diagnostics/AppLogs.h"
#include "app/update/AppcastDriver.h"
#include "app/update/InstallLocationGuard.h"
#include "app/update/RecordingFlag.h"
#include "core/net/NetworkMonitor.h"
#include "core/net/ServiceAddress.h"
#include "core/util/LocalizedText.h"
#include "core/util/TextValues.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/OwnerOnlyFiles.h"
#include "platform/power/SleepWatcher.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace corvane {

namespace {

using Level = RemoteLogger::Level;

// Both values go to the remote log as outcomes, and didAbort() and didFinishUpdateCycle() compare
// against kUpToDate to choose what to log and clear.
const QString kUpToDate = QStringLiteral("up_to_date");
const QString kCancelled = QStringLiteral("cancelled");

// Tested in this order: every up-to-date phrase before any cancel phrase.
const QStringList& upToDatePhrases()
{
    // nonErrorOutcome() lowers the error text before searching it, so an entry here must be lower
    // case to match. The apostrophe is listed in both its straight and its curly form, because the
    // search is literal.
    static const QStringList phrases {
        QStringLiteral("up to date"),
        QStringLiteral("up-to-date"),
        QStringLiteral("no update"),
        QStringLiteral("no updates"),
        QStringLiteral("you're up"),
        QStringLiteral("you\u2019re up"),
        QStringLiteral("у вас все обновлено"),
        QStringLiteral("у вас всё обновлено"),
        QStringLiteral("обновлений нет"),
        QStringLiteral("está atualizado"),
        QStringLiteral("versão mais recente"),
        QStringLiteral("está actualizado"),
        QStringLiteral("versión más reciente"),
        QStringLiteral("est à jour"),
        QStringLiteral("dernière version"),
        QStringLiteral("è aggiornato"),
        QStringLiteral("versione più recente"),
        QStringLiteral("ist aktuell"),
        QStringLiteral("neueste version"),
    };
    return phrases;
}

const QStringList& cancelPhrases()
{
    // Entries match anywhere in the text, so a stem is enough: "отмен" finds both "отменено" and
    // "отменена".
    static const QStringList phrases {
        QStringLiteral("cancelled"),
        QStringLiteral("canceled"),
        QStringLiteral("отмен"),
        QStringLiteral("cancelado"),
        QStringLiteral("annulé"),
        QStringLiteral("annullato"),
        QStringLiteral("abgebrochen"),
    };
    return phrases;
}

QString versionOf(const AppcastItem& item) { return item.displayVersionString; }

// Shows the box without blocking and suspends until it closes. The answer is firstButton plus the
// button's place in the list, so the same number means different things for different kinds: 1001
// is the network settings for offline, but Cancel for invalidURL.
QCoro::Task<int> showRecoveryAlertBox(UpdateRecovery kind)
{
    // Deleted only after the answer is read: the signal's waiter resumes
    // through a queued call that a deleted box would never deliver.
    auto* box = new QMessageBox();
    box->setObjectName(QStringLiteral("dialog.updateRecovery"));
    box->setIcon(QMessageBox::Warning);
    box->setText(localizedKey("updates.recovery_title", "Couldn't check for updates"));
    switch (kind) {
    case UpdateRecovery::offline:
        box->setInformativeText(localizedKey(
            "updates.recovery_offline", "The last update check failed because this computer was offline."));
        break;
    case UpdateRecovery::connectionLost:
        box->setInformativeText(localizedKey(
            "updates.recovery_connection_lost", "The network connection was lost during the last update check."));
        break;
    case UpdateRecovery::invalidURL:
        box->setInformativeText(
            localizedKey("updates.recovery_invalid_url", "The update address is not valid. Please try again later."));
        break;
    case UpdateRecovery::secureConnection:
        box->setInformativeText(localizedKey(
            "updates.recovery_secure_connection", "A secure connection to the update server could not be made."));
        break;
    }
    // Filled in the order of the answers; adding or moving a button here changes the numbers that
    // presentRecoveryAlert() acts on.
    QList<QPushButton*> buttons;
    if (kind == UpdateRecovery::offline || kind == UpdateRecovery::connectionLost) {
        buttons << box->addButton(localizedKey("updates.check_again", "Check Again"), QMessageBox::AcceptRole);
        buttons << box->addButton(
            localizedKey("updates.open_network_settings", "Open Network Settings"), QMessageBox::ActionRole);
    } else {
        buttons << box->addButton(localizedKey("OK", "OK"), QMessageBox::AcceptRole);
    }
    buttons << box->addButton(localizedKey("Cancel", "Cancel"), QMessageBox::RejectRole);
    // Cancel is added last in both layouts, so Escape leads to it, while Return takes the first
    // button.
    box->setEscapeButton(buttons.last());
    box->setDefaultButton(buttons.first());
    // open() returns at once, so the event loop keeps running while the coroutine waits for the
    // finished signal.
    box->open();
    auto closed = qCoro(box, &QMessageBox::finished);
    co_await std::move(closed);
    const qsizetype index = buttons.indexOf(qobject_cast<QPushButton*>(box->clickedButton()));
    box->deleteLater();
    // A box closed with no known button gives index -1 and counts as Cancel: with three buttons
    // the answer is 1000 + 2 = 1002, with two it is 1001.
    co_return SoftwareUpdater::firstButton + int(index < 0 ? buttons.size() - 1 : index);
}

// The desktop's network settings, by a fixed program and arguments.
void openDesktopNetworkSettings()
{
    static const std::pair<const char*, QStringList> programs[] = {
        { "gnome-control-center", { QStringLiteral("network") } },
        { "nm-connection-editor", {} },
        { "systemsettings", { QStringLiteral("kcm_networkmanagement") } },
    };
    // Tried in order until one starts. A program that is not installed gives an empty path, and
    // one that fails to start falls through to the next.
    for (const auto& [program, arguments] : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        const OwnerOnlyFiles::UserUmaskScope userUmask;
        if (!path.isEmpty() && QProcess::startDetached(path, arguments))
            return;
    }
    qCInfo(AppLogs::update) << "No network settings program found to open";
}

} // namespace

const QString SoftwareUpdater::betaSettingKey = QStringLiteral("settings.updates.participatesInBeta");
const QString SoftwareUpdater::abortReason = QStringLiteral("updater_abort");

SoftwareUpdater::SoftwareUpdater()
    : SoftwareUpdater(Options {})
{
}

// Replaces each empty option by its default, then wires the driver and starts it last. The
// references are taken from m_options, not from the moved-from parameter, which relies on
// m_options being declared before them.
SoftwareUpdater::SoftwareUpdater(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_defaults(m_options.defaults ? *m_options.defaults : UserDefaults::standard())
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
{
    if (!m_options.log.log)
        m_options.log = RemoteLogSink::shared();
    if (!m_options.presentRecoveryAlert)
        m_options.presentRecoveryAlert = showRecoveryAlertBox;
    if (!m_options.openNetworkSettings)
        m_options.openNetworkSettings = openDesktopNetworkSettings;
    if (m_options.apiBaseURL.isEmpty())
        m_options.apiBaseURL = builtInApiBaseUrl();
    // The feed paths begin with a slash, so trailing ones are dropped here; a base ending in two
    // slashes loses both.
    while (m_options.apiBaseURL.endsWith(u'/'))
        m_options.apiBaseURL.chop(1);

    m_driver = std::move(m_options.driver);
    if (!m_driver) {
        AppcastDriver::Options driverOptions;
        // The default driver gets the updater's own clock, so a replaced clock governs the
        // driver's schedule and the retries alike.
        driverOptions.clock = &m_clock;
        m_driver = std::make_unique<AppcastDriver>(std::move(driverOptions));
    }
    // Set before startUpdater(), so the driver has its delegate from the first callback on.
    m_driver->setDelegate(this);

    // Takes the starting value by hand, since the signal tells only of later changes. The copy
    // lets the handler drop a repeated value instead of announcing it again.
    m_canCheckForUpdates = m_driver->canCheckForUpdates();
    connect(m_driver.get(), &UpdaterDriver::canCheckForUpdatesChanged, this, [this](bool value) {
        if (m_canCheckForUpdates == value)
            return;
        m_canCheckForUpdates = value;
        Q_EMIT canCheckForUpdatesChanged(value);
    });

    const QString feed = currentFeedURL();
    const bool automaticChecks = m_driver->automaticallyChecksForUpdates();
    const bool automaticDownloads = m_driver->automaticallyDownloadsUpdates();
    qCInfo(AppLogs::update).noquote() << "Software updater starting with feed" << feed;
    log(QStringLiteral("Software updater initialized"), Level::info,
        { { QStringLiteral("feed_url"), feed }, { QStringLiteral("automatic_checks"), boolText(automaticChecks) },
            { QStringLiteral("automatic_downloads"), boolText(automaticDownloads) } });

    // The observers are connected before the driver starts, so a flag that changes during
    // startUpdater() still leads to an evaluation.
    installRecoveryObservers();
    m_driver->startUpdater();
}

SoftwareUpdater::~SoftwareUpdater()
{
    // The timer's callback uses this object, so it goes first. The delegate is then cleared
    // because the driver is destroyed after this body, when members declared after it, such as the
    // error context, are already gone.
    cancelRecoveryTask();
    m_driver->setDelegate(nullptr);
}

SoftwareUpdater& SoftwareUpdater::shared()
{
    // Lives for the whole process.
    static SoftwareUpdater* updater = new SoftwareUpdater();
    return *updater;
}

QString SoftwareUpdater::currentFeedURL() const
{
    // Read from the defaults at each call, so switching the beta setting takes effect at the next
    // check without a restart. A setting that was never stored means the release feed.
    const bool beta = m_defaults.boolValue(betaSettingKey).value_or(false);
    return m_options.apiBaseURL
        + (beta ? QStringLiteral("/updates/beta-appcast.xml") : QStringLiteral("/updates/appcast.xml"));
}

std::optional<UpdateRecovery> SoftwareUpdater::lastRecovery() const
{
    // Returns a copy made under the lock, so the caller can keep it while callbacks change the
    // original.
    QMutexLocker lock(&m_stateLock);
    return m_lastRecovery;
}

UpdateErrorContext SoftwareUpdater::errorContext() const
{
    QMutexLocker lock(&m_stateLock);
    return m_errorContext;
}

bool SoftwareUpdater::isRecording() const
{
    QMutexLocker lock(&m_stateLock);
    return m_isRecording;
}

// Seconds, as the recovery state counts them; the clock gives milliseconds, so 1500 becomes 1.5.
// Being monotonic, it is not shifted when the wall clock is set.
double SoftwareUpdater::uptime() const { return double(m_clock.monotonicMs()) / 1000.0; }

void SoftwareUpdater::later(std::function<void()> fn)
{
    // The call is queued on this object, so Qt discards it if the updater is destroyed before the
    // event loop gets to it.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void SoftwareUpdater::log(
    const QString& message, RemoteLogger::Level level, const RemoteLogger::Metadata& metadata) const
{
    m_options.log.write(message, level, RemoteLogger::Category::update, metadata);
}

void SoftwareUpdater::bindRecordingState(RecordingFlag& flag)
{
    if (m_recordingBound)
        return;
    // Set for good: a later call returns early even if it passes another flag.
    m_recordingBound = true;
    m_recordingFlag = &flag;
    connect(&flag, &RecordingFlag::isRecordingChanged, this, &SoftwareUpdater::recordingStateChanged);
    // The signal tells only of changes, so the present value is sent through the same path. A
    // recording that already runs at binding time then blocks checks too.
    recordingStateChanged(flag.isRecording());
}

void SoftwareUpdater::recordingStateChanged(bool recording)
{
    // The handler is moved out under the lock but called after its release, because an install
    // step may call back into methods that take the same lock. The exchange leaves the member
    // empty, so a postponed install runs once however often "not recording" is reported.
    bool previous = false;
    std::function<void()> handler;
    {
        QMutexLocker lock(&m_stateLock);
        previous = m_isRecording;
        m_isRecording = recording;
        if (!recording)
            handler = std::exchange(m_pendingInstallHandler, nullptr);
    }
    // Going from true to false with a handler stored runs the install; false to false does nothing
    // here.
    if (previous && !recording && handler) {
        qCInfo(AppLogs::update) << "Recording ended — invoking deferred update install";
        log(QStringLiteral("Deferred update install resumed"), Level::warning,
            { { QStringLiteral("reason"), QStringLiteral("recording_ended") } });
        handler();
    }
    // Runs for a start as well as an end, since the snapshot used to plan a retry includes the
    // recording flag.
    later([this] { evaluateNetworkRecovery(); });
}

// MARK: driver callbacks

QString SoftwareUpdater::feedURLString()
{
    const QString feed = currentFeedURL();
    QMutexLocker lock(&m_stateLock);
    // Notes the very address that is handed out, so a later error is reported against the feed the
    // driver was given, even if the setting has changed since.
    m_errorContext.recordFeedSnapshot(feed);
    return feed;
}

bool SoftwareUpdater::mayPerformUpdateCheck()
{
    // A check is now being asked for, so a waiting retry timer must not fire on top of it.
    // didFinishUpdateCycle() plans anew afterwards.
    cancelRecoveryTask();
    const bool recording = isRecording();
    const QString feed = currentFeedURL();
    {
        QMutexLocker lock(&m_stateLock);
        // Replaces the whole context, so nothing from an earlier cycle leaks into this one's
        // diagnostics. The feed stands in as the request address until a real request is known.
        m_errorContext
            = UpdateErrorContext { QStringLiteral("appcast"), feed, QUrl(feed), QStringLiteral("feed_snapshot") };
    }
    // Called before the recording test returns, so the recovery state hears of a refused check as
    // well and can carry it into finishCycle().
    m_networkRecovery.beginCycle(feed, recording);
    if (!recording)
        return true;
    qCInfo(AppLogs::update) << "Update check skipped: a recording is in progress";
    log(QStringLiteral("Update check blocked"), Level::info,
        { { QStringLiteral("reason"), QStringLiteral("recording_in_progress") } });
    return false;
}

bool SoftwareUpdater::shouldPostponeRelaunch(const AppcastItem& item, std::function<void()> installHandler)
{
    {
        // The flag is tested and the handler stored under one lock, so a recording cannot end in
        // between and leave the handler waiting for the next one. A second postponement replaces
        // the first handler.
        QMutexLocker lock(&m_stateLock);
        if (!m_isRecording)
            return false;
        m_pendingInstallHandler = std::move(installHandler);
    }
    qCCritical(AppLogs::update).noquote()
        << QStringLiteral("Update relaunch postponed: recording in progress (%1)").arg(versionOf(item));
    log(QStringLiteral("Update relaunch postponed"), Level::warning,
        { { QStringLiteral("version"), versionOf(item) },
            { QStringLiteral("reason"), QStringLiteral("recording_in_progress") } });
    // True tells the driver to hold the relaunch; the handler now belongs to the updater until
    // recordingStateChanged() takes it out.
    return true;
}

void SoftwareUpdater::didFinishLoadingAppcast(const Appcast& appcast)
{
    {
        QMutexLocker lock(&m_stateLock);
        // The context's phase moves from "appcast" through "selection", "archive" and "extraction"
        // to "installation", and an abort is reported with the phase reached. The feed request is
        // over, so its address must not be blamed for what follows.
        m_errorContext.phase = QStringLiteral("selection");
        m_errorContext.requestURL.reset();
        m_errorContext.requestSource.reset();
    }
    m_networkRecovery.appcastLoaded();
    // A loaded feed shows that the connection works, so both the waiting retry and the remembered
    // failure are dropped; the next manual check then starts without the recovery alert.
    cancelRecoveryTask();
    {
        QMutexLocker lock(&m_stateLock);
        m_lastRecovery.reset();
    }
    // The first item is taken as the latest, without comparing versions; an empty feed is logged
    // as "unknown".
    const QString latest = appcast.items.isEmpty() ? QStringLiteral("unknown") : versionOf(appcast.items.first());
    qCInfo(AppLogs::update).noquote()
        << QStringLiteral("Appcast loaded: %1 items, latest: %2").arg(appcast.items.size()).arg(latest);
    log(QStringLiteral("Appcast loaded"), Level::info,
        { { QStringLiteral("item_count"), QString::number(appcast.items.size()) },
            { QStringLiteral("latest_version"), latest } });
}

void SoftwareUpdater::didFindValidUpdate(const AppcastItem& item)
{
    qCInfo(AppLogs::update).noquote()
        << QStringLiteral("Update found: %1 (build %2)").arg(versionOf(item), item.versionString);
    // Signed download addresses carry tokens: only scheme, host and path leave.
    const std::optional<QString> download
        = item.fileURL ? sanitizedUpdateURL(item.fileURL->toString(QUrl::FullyEncoded)) : std::nullopt;
    // The address is logged as "unknown" both when the item has no file and when the sanitizer
    // gives nothing back.
    log(QStringLiteral("Update available"), Level::info,
        { { QStringLiteral("new_version"), versionOf(item) }, { QStringLiteral("new_build"), item.versionString },
            { QStringLiteral("download_url"), download.value_or(QStringLiteral("unknown")) } });
}

void SoftwareUpdater::didNotFindUpdate(const UpdateError& error)
{
    qCInfo(AppLogs::update).noquote() << QStringLiteral("No update found: %1").arg(error.localizedDescription);
    // Only logs. The remembered failure is cleared in didFinishUpdateCycle(), once the cycle's
    // outcome is known.
    log(QStringLiteral("No update available"), Level::info,
        { { QStringLiteral("reason"), redactingUpdateURLs(error.localizedDescription) } });
}

void SoftwareUpdater::willDownloadUpdate(const AppcastItem&, const QUrl& requestURL)
{
    QMutexLocker lock(&m_stateLock);
    m_errorContext.phase = QStringLiteral("archive");
    // An empty address is stored as absent, so the diagnostics can tell "no address" from a real
    // one.
    m_errorContext.requestURL = requestURL.isEmpty() ? std::nullopt : std::optional<QUrl>(requestURL);
    m_errorContext.requestSource = QStringLiteral("archive_request");
}

void SoftwareUpdater::didDownloadUpdate(const AppcastItem& item)
{
    {
        QMutexLocker lock(&m_stateLock);
        // The archive is here, so its request is cleared: an error from now on is about unpacking,
        // not about the network. The remembered failure goes for the same reason.
        m_errorContext.phase = QStringLiteral("extraction");
        m_errorContext.requestURL.reset();
        m_errorContext.requestSource.reset();
        m_lastRecovery.reset();
    }
    qCInfo(AppLogs::update).noquote() << QStringLiteral("Update downloaded: %1").arg(versionOf(item));
    log(QStringLiteral("Update downloaded"), Level::info, { { QStringLiteral("version"), versionOf(item) } });
}

void SoftwareUpdater::didExtractUpdate(const AppcastItem& item)
{
    {
        QMutexLocker lock(&m_stateLock);
        // Set before logging, so an abort after this point is reported as one of installation.
        m_errorContext.phase = QStringLiteral("installation");
    }
    qCInfo(AppLogs::update).noquote() << QStringLiteral("Update extracted: %1").arg(versionOf(item));
    log(QStringLiteral("Update extracted"), Level::info, { { QStringLiteral("version"), versionOf(item) } });
}

void SoftwareUpdater::willInstallUpdate(const AppcastItem& item)
{
    qCInfo(AppLogs::update).noquote() << QStringLiteral("Installing update: %1").arg(versionOf(item));
    log(QStringLiteral("Update installing"), Level::warning, { { QStringLiteral("version"), versionOf(item) } });
}

std::optional<QString> SoftwareUpdater::nonErrorOutcome(const UpdateError& error)
{
    // The two known codes are decisive and are tested before the text, which covers errors that
    // carry another domain or code.
    if (error.is(UpdateError::updateDomain, UpdateError::installationCancelled))
        return kCancelled;
    if (error.is(UpdateError::updateDomain, UpdateError::noUpdateFound))
        return kUpToDate;
    QStringList parts { error.localizedDescription };
    if (error.localizedFailureReason)
        parts << *error.localizedFailureReason;
    if (error.localizedRecoverySuggestion)
        parts << *error.localizedRecoverySuggestion;
    // Description, reason and suggestion are searched as one lower-case text. "You're up to date"
    // contains "up to date" and gives up_to_date; a text with both "no update" and "cancelled"
    // gives up_to_date too, as that list comes first.
    const QString text = parts.join(u' ').toLower();
    for (const QString& phrase : upToDatePhrases()) {
        if (text.contains(phrase))
            return kUpToDate;
    }
    for (const QString& phrase : cancelPhrases()) {
        if (text.contains(phrase))
            return kCancelled;
    }
    return std::nullopt;
}

QMap<QString, QString> SoftwareUpdater::makeErrorDiagnostics(const UpdateError& error, const QString& reason) const
{
    // Takes the state lock through errorContext(), so callers must not hold it. Outside a cycle
    // the context may have no feed, and the current one is used.
    const UpdateErrorContext context = errorContext();
    const QString fallback = context.feedURL ? *context.feedURL : currentFeedURL();
    return updateErrorDiagnostics(error, reason, fallback, context);
}

void SoftwareUpdater::didAbort(const UpdateError& error)
{
    // A harmless outcome returns before m_lastRecovery is touched, so no recovery alert is
    // prepared for it.
    if (const std::optional<QString> outcome = nonErrorOutcome(error)) {
        qCInfo(AppLogs::update).noquote()
            << QStringLiteral("Update abort treated as non-error: %1 — %2").arg(*outcome, error.localizedDescription);
        log(*outcome == kUpToDate ? QStringLiteral("No update available") : QStringLiteral("Update cancelled"),
            Level::info, makeErrorDiagnostics(error, *outcome));
        return;
    }
    {
        QMutexLocker lock(&m_stateLock);
        // Overwrites the earlier value even with nothing: a failure that has no recovery kind also
        // removes an older one, and the next manual check shows no alert.
        m_lastRecovery = recoveryKind(error);
    }
    qCCritical(AppLogs::update).noquote()
        << QStringLiteral("Update aborted: %1").arg(redactingUpdateURLs(error.localizedDescription));
    log(QStringLiteral("Update aborted"), Level::error, makeErrorDiagnostics(error, abortReason));
    // Queued, so the location is looked at after the driver has returned from its abort callback.
    if (error.is(UpdateError::updateDomain, UpdateError::runningFromDiskImage))
        later([this] { checkInstallLocationAfterAbort(); });
}

void SoftwareUpdater::didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<UpdateError>& error)
{
    // Copied before finishCycle(), which updates the recovery state; the log entry below needs the
    // values of the cycle that just ended.
    const std::optional<UpdateRecoveryState::Retry> inFlight = m_networkRecovery.inFlight;
    const bool deferred = m_networkRecovery.deferredForRecording;
    const std::optional<QString> outcome = error ? nonErrorOutcome(*error) : std::nullopt;
    // Only a real failure is offered to the recovery state. An up-to-date or cancelled ending
    // passes nothing, so it does not count as a network problem.
    const std::optional<UpdateRecovery> recovery = error && !outcome ? recoveryKind(*error) : std::nullopt;
    // A check made only for information reports automatic checks as off, whatever the driver's
    // setting is.
    const bool automaticChecks
        = kind == UpdateCheckKind::updateInformation ? false : m_driver->automaticallyChecksForUpdates();
    m_networkRecovery.finishCycle(recovery, automaticChecks, uptime());
    // Success and "up to date" clear the remembered failure; a cancelled cycle keeps it, as it
    // proves nothing about the network.
    if (!error || outcome == kUpToDate) {
        QMutexLocker lock(&m_stateLock);
        m_lastRecovery.reset();
    }
    if (inFlight) {
        // The first match wins: a retry refused for a recording is "deferred_recording" even if it
        // also ended with an error, and "failed" is left for errors with no harmless outcome.
        QString result = QStringLiteral("completed");
        if (deferred)
            result = QStringLiteral("deferred_recording");
        else if (outcome)
            result = *outcome;
        else if (error)
            result = QStringLiteral("failed");
        log(QStringLiteral("Update network recovery finished"), Level::info,
            { { QStringLiteral("outcome"), result },
                { QStringLiteral("recovery_id"), inFlight->id.toString(QUuid::WithoutBraces).toUpper() },
                { QStringLiteral("reason"), toRaw(inFlight->reason) } });
    }
    if (const std::optional<UpdateRecoveryState::Retry>& pending = m_networkRecovery.pending) {
        log(QStringLiteral("Update network recovery pending"), Level::info,
            { { QStringLiteral("reason"), toRaw(pending->reason) }, { QStringLiteral("feed_url"), pending->feedURL },
                { QStringLiteral("recovery_id"), pending->id.toString(QUuid::WithoutBraces).toUpper() } });
    }
    {
        QMutexLocker lock(&m_stateLock);
        // Emptied only after the log entries, so errors outside a cycle do not inherit this one's
        // phase or addresses.
        m_errorContext = UpdateErrorContext {};
    }
    // Queued, so the snapshot reads the driver's session flags after this callback has returned,
    // not in the middle of its clean-up.
    later([this] { evaluateNetworkRecovery(); });
}

// MARK: manual check

void SoftwareUpdater::checkForUpdates()
{
    if (isRecording()) {
        qCInfo(AppLogs::update) << "Manual update check blocked: recording in progress";
        log(QStringLiteral("Manual update check blocked"), Level::info,
            { { QStringLiteral("reason"), QStringLiteral("recording_in_progress") } });
        return;
    }
    // The user's check takes the place of the automatic retry, so both the timer and the pending
    // entry go; leaving the entry would let the next evaluation schedule it again.
    cancelRecoveryTask();
    m_networkRecovery.pending.reset();
    std::optional<UpdateRecovery> last;
    {
        QMutexLocker lock(&m_stateLock);
        // Taken out as it is read, so one failure brings up the alert once; pressing again goes
        // straight to a check.
        last = std::exchange(m_lastRecovery, std::nullopt);
    }
    if (!last) {
        triggerManualCheck();
        return;
    }
    // Queued, so the menu action returns before the alert opens.
    later([this, kind = *last] {
        // Runs on by itself; the alert holds the updater weakly.
        [[maybe_unused]] QCoro::Task<> alert = presentRecoveryAlert(kind);
    });
}

void SoftwareUpdater::triggerManualCheck()
{
    // Tested again because the alert may have stayed open for a long time, and a recording or
    // another check may have begun meanwhile.
    if (isRecording() || !m_canCheckForUpdates)
        return;
    qCInfo(AppLogs::update) << "Manual check for updates triggered";
    log(QStringLiteral("Manual update check triggered"), Level::info);
    m_driver->checkForUpdates();
}

QCoro::Task<> SoftwareUpdater::presentRecoveryAlert(UpdateRecovery kind)
{
    // The updater can be destroyed while the alert is open, so it is tested after the wait. The
    // callback is copied into this coroutine's frame because a coroutine lambda reads its captures
    // from the function object, which must outlive the wait.
    QPointer<SoftwareUpdater> self(this);
    std::function<QCoro::Task<int>(UpdateRecovery)> present = m_options.presentRecoveryAlert;
    QCoro::Task<int> shown = present(kind);
    const int answer = co_await std::move(shown);
    if (!self)
        co_return;
    log(QStringLiteral("Update recovery action"), Level::info,
        { { QStringLiteral("reason"), toRaw(kind) }, { QStringLiteral("action"), QString::number(answer) } });
    // Must come before the answers are read: for the other kinds the first button is a plain OK
    // and 1001 is Cancel, which would otherwise open the network settings.
    if (kind != UpdateRecovery::offline && kind != UpdateRecovery::connectionLost)
        co_return;
    if (answer == secondButton)
        m_options.openNetworkSettings();
    else if (answer == firstButton)
        triggerManualCheck();
}

void SoftwareUpdater::checkInstallLocationAfterAbort()
{
    InstallLocationGuard& guard = m_options.installGuard ? *m_options.installGuard : InstallLocationGuard::shared();
    // The session mark makes this a single hand-off, however many aborts follow.
    if (guard.didPresentThisSession())
        return;
    const QString bundle = m_options.bundlePath.isEmpty() ? Bundle::main().path() : m_options.bundlePath;
    if (bundle.isEmpty())
        return;
    // Repeats the two tests of the guard's check() without its log entries.
    if (bundle.contains(QStringLiteral("/AppTranslocation/")) || guard.isOnReadOnlyVolume(bundle))
        guard.presentMoveRequiredAlert(bundle);
}

// MARK: network recovery

RecoverySnapshot SoftwareUpdater::makeRecoverySnapshot() const
{
    // Built afresh for each decision, since the feed, the flags and the recording can all change
    // between planning a retry and starting it.
    return RecoverySnapshot { currentFeedURL(), m_driver->automaticallyChecksForUpdates(),
        m_driver->sessionInProgress(), m_driver->canCheckForUpdates(), isRecording() };
}

void SoftwareUpdater::cancelRecoveryTask()
{
    if (m_networkRecoveryTask)
        m_clock.cancel(m_networkRecoveryTask);
    // Zero means that no timer is set; hasScheduledRecovery() relies on it.
    m_networkRecoveryTask = 0;
}

void SoftwareUpdater::evaluateNetworkRecovery()
{
    // Dropping the old timer first makes repeated calls harmless: however many signals arrive, one
    // timer remains, with a delay reckoned from now.
    cancelRecoveryTask();
    const std::optional<double> delay = m_networkRecovery.nextRetryDelay(makeRecoverySnapshot(), uptime());
    if (!delay || !m_networkRecovery.pending)
        return;
    // A copy, because the pending entry may be replaced or cleared before the timer fires;
    // beginRetry() is given this copy along with a fresh snapshot.
    const UpdateRecoveryState::Retry retry = *m_networkRecovery.pending;
    // Rounded up, so the retry is never woken before it is due.
    const auto delayMs = qint64(std::ceil(*delay * 1000.0));
    m_networkRecoveryTask = m_clock.schedule(delayMs, this, [this, retry] {
        // The timer has fired, so its id is cleared before anything else; a new evaluation would
        // otherwise try to cancel a spent timer.
        m_networkRecoveryTask = 0;
        // If the conditions no longer hold, the retry does not start and a new plan is made from
        // the present state.
        if (!m_networkRecovery.beginRetry(retry, makeRecoverySnapshot(), uptime())) {
            evaluateNetworkRecovery();
            return;
        }
        log(QStringLiteral("Update network recovery started"), Level::info,
            { { QStringLiteral("reason"), toRaw(retry.reason) }, { QStringLiteral("feed_url"), retry.feedURL },
                { QStringLiteral("recovery_id"), retry.id.toString(QUuid::WithoutBraces).toUpper() } });
        // From here the retry is an ordinary background cycle, which comes back through the
        // delegate methods.
        m_driver->checkForUpdatesInBackground();
    });
}

void SoftwareUpdater::installRecoveryObservers()
{
    // Each source only queues an evaluation and passes no details, because the evaluation reads
    // the current state itself.
    const auto reevaluate = [this] { later([this] { evaluateNetworkRecovery(); }); };
    connect(m_driver.get(), &UpdaterDriver::canCheckForUpdatesChanged, this, reevaluate);
    connect(m_driver.get(), &UpdaterDriver::sessionInProgressChanged, this, reevaluate);
    connect(m_driver.get(), &UpdaterDriver::automaticallyChecksForUpdatesChanged, this, reevaluate);
    // Once for the flags' values at start.
    reevaluate();

    if (m_options.observeApplicationState) {
        // The cast gives null in a process without a GUI application, and this trigger is then
        // left out.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            connect(app, &QGuiApplication::applicationStateChanged, this, [reevaluate](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    reevaluate();
            });
        }
    }
    SleepWatcher& sleep = m_options.sleepWatcher ? *m_options.sleepWatcher : SleepWatcher::shared();
    connect(&sleep, &SleepWatcher::woke, this, reevaluate);

    m_networkMonitor = std::move(m_options.pathMonitor);
    if (!m_networkMonitor)
        m_networkMonitor = std::make_unique<SystemNetworkMonitor>();
    connect(m_networkMonitor.get(), &NetworkMonitor::pathChanged, this, [this](bool satisfied) {
        later([this, satisfied] {
            // The path must be recorded before the evaluation that depends on it. Both run in one
            // queued call, so quick changes are handled in the order they came.
            m_networkRecovery.networkPathChanged(satisfied, uptime());
            evaluateNetworkRecovery();
        });
    });
    // Started after the connection is made, so the monitor's first report is not lost.
    m_networkMonitor->start();
}

} // namespace corvane
