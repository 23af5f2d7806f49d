// The keyboard listener's life: starting and stopping it, its health checks and
// recovery, sleep, wake and session changes, and the permissions it needs.
#include "app/hotkeys/GlobalHotkeyManager.h"

#include "app/hotkeys/LogitechFunctionKeyMonitor.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/TextValues.h"
#include "platform/bundle/ExecutableBuildId.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SessionEvents.h"

#include <QPointer>

namespace corvane {

using Category = RemoteLogger::Category;
using Level = RemoteLogger::Level;
using HoldEvent = DictationHoldStateMachine::Event;

namespace {

// Every bit of `required` among `held` (Fn included).
bool allPresent(std::uint64_t required, std::uint64_t held) { return (required & held) == required; }

// Delays after a failed tap: the first retry's comes with the failure.
constexpr qint64 kRetryLadderSeconds[] = { 10, 30, 60, 120, 300, 300, 300, 300 };

} // namespace

// MARK: - Listener

bool GlobalHotkeyManager::isTapHealthy() const
{
    // The fallback listener does not count here. With just the fallback running, m_isListening is
    // true while this returns false, and the retry and post-wake code relies on that difference.
    return m_eventTap && m_eventTap->isValid() && m_eventTap->isEnabled();
}

// A healthy tap still goes through startListening, whose early branch re-arms a missing health
// timer or missing session observers without touching the tap. Anything else is torn down first,
// so that startListening builds a new tap.
void GlobalHotkeyManager::ensureListening(const QString& reason)
{
    refreshPermissionStatus();
    if (isTapHealthy()) {
        startListening();
        return;
    }
    qCInfo(Log::app(), "Ensuring hotkey listener: %s", qPrintable(reason));
    stopListening();
    startListening();
}

// Rebuilds the tap even when it is healthy. setCurrentHotkey needs this so that the new tap starts
// with the new grabs and the Logitech monitor follows the new key code.
void GlobalHotkeyManager::restartListening()
{
    qCInfo(Log::app(), "Manually restarting hotkey listener...");
    stopListening();
    startListening();
}

// Can be called at any time. A valid tap is kept, a stale tap or a fallback is torn down, and then
// a new tap is tried. If that fails, the fallback is installed, and either the retry ladder or the
// permission poll keeps looking for a way back to a full tap.
void GlobalHotkeyManager::startListening()
{
    // The monitor is needed just for key code 63. The accessor creates it on first use, so the
    // other branch tests the pointer instead and never creates a monitor merely to stop it.
    if (m_currentHotkey.keyCode == 63)
        logitechFunctionKeyMonitor().start();
    else if (m_logitechMonitor)
        m_logitechMonitor->stop();

    if (m_eventTap) {
        if (m_eventTap->isValid()) {
            if (!m_eventTap->isEnabled()) {
                qCCritical(Log::app(), "startListening found disabled event tap - re-enabling");
                m_eventTap->setEnabled(true);
            }
            setListening(true);
            // scheduleTimer restarts the countdown, so an armed timer is left alone. Otherwise
            // frequent calls could keep pushing the next health check back.
            if (!m_tapHealthTimer.id)
                scheduleTimer(m_tapHealthTimer, healthIntervalMs, true, &GlobalHotkeyManager::checkTapHealth);
            if (!m_observersRegistered)
                registerSleepWakeObservers();
            qCDebug(Log::app(), "startListening called with active event tap");
            return;
        }
        qCCritical(Log::app(), "startListening found stale event tap - recreating");
        stopListening();
    } else if (m_fallback) {
        // A fallback means that an earlier tap failed. It has to go before the next try, or a
        // successful tap and the fallback would both deliver the same keys.
        qCCritical(Log::app(), "startListening found fallback monitors - recreating listener");
        stopListening();
    }

    const bool inputMonitoring = m_keyboard.canListenToAllKeys();
    qCDebug(Log::app(), "Starting hotkey listener...");
    qCDebug(Log::app(), "InputMonitoring: %d", int(inputMonitoring));
    qCDebug(Log::app(), "Bundle ID: %s", qPrintable(Log::subsystem()));

    m_eventTap = m_keyboard.createTap();
    // m_grabs has to equal what the tap was started with, because updateGrabs compares against it
    // and skips the tap when nothing differs.
    m_grabs = desiredGrabs();
    QPointer<GlobalHotkeyManager> self(this);
    // The handler holds a bare this pointer and is called from the tap's thread, so the destructor
    // has to stop the tap before the object goes away.
    const bool created = m_eventTap->start(m_grabs, [this](const KeyboardTapEvent& event) { handleTapEvent(event); });
    if (created) {
        setListening(true);
        registerSleepWakeObservers();
        scheduleTimer(m_tapHealthTimer, healthIntervalMs, true, &GlobalHotkeyManager::checkTapHealth);
        qCInfo(Log::app(), "Keyboard tap started");
        m_remote.log(QStringLiteral("Hotkey: tap created (session)"), Level::info, Category::hotkey);
        setNeedsPermissionReset(false);
        setHotkeyNeedsInputMonitoring(false);
        {
            const std::lock_guard lock(m_hotkeyLock);
            // Silence is measured from the first event of this tap. A time left from the previous
            // one could make checkTapHealth take the new tap for dead at its first check.
            m_cached.lastTapCallbackTime.reset();
        }
        m_disabledReEnableStreak = 0;
        m_grabRefusalReported = false;
        return;
    }

    // The reason has to be read before the reset below destroys the tap that holds it.
    const QString why = m_eventTap->failure();
    m_eventTap.reset();
    m_grabs.clear();
    // Read again after the failed start. This value, not the one logged earlier, chooses between
    // the retry ladder and permission polling below.
    const bool granted = m_keyboard.canListenToAllKeys();
    const bool trusted = m_keyboard.isAccessibilityEnabled();
    const RemoteLogger::Metadata grants { { QStringLiteral("input_monitoring"), boolText(granted) },
        { QStringLiteral("accessibility"), boolText(trusted) },
        { QStringLiteral("secure_input"), boolText(secureInputEnabled()) } };
    qCCritical(Log::app(), "Failed to create keyboard tap: %s", qPrintable(why));
    qCDebug(Log::app(), "InputMonitoring: %d, secureInput: %d", int(granted), int(secureInputEnabled()));
    m_remote.error(QStringLiteral("Hotkey: CGEvent tap creation failed (session). InputMonitoring=%1 Accessibility=%2")
                       .arg(boolText(granted), boolText(trusted)),
        Category::hotkey, grants);
    // This desktop has no second, lower-level tap to try.
    qCCritical(Log::app(),
        "All keyboard tap methods failed. Falling back to listening without grabs (hotkeys reach "
        "other applications too)");
    m_remote.error(
        QStringLiteral("Hotkey: all tap methods failed, using NSEvent fallback. InputMonitoring=%1 Accessibility=%2")
            .arg(boolText(granted), boolText(trusted)),
        Category::hotkey, grants);
    installFallbackMonitors();

    // Each step of the retry ladder comes through here again. The mark limits the signal to one
    // for a run of failures, and a successful tap clears it.
    if (granted && !m_grabRefusalReported) {
        m_grabRefusalReported = true;
        Q_EMIT hotkeyGrabRefused();
    }
    if (granted) {
        // retryTapCreation calls this function while its own timer id is still set. Returning here
        // leaves the next step to it; going on would put the attempt count back to 0 and the
        // ladder would never reach its end.
        if (m_tapRetryTimer.id)
            return;
        if (!trusted) {
            qCInfo(Log::app(), "Input Monitoring granted but Accessibility missing — requesting it");
            requestAccessibilityTrust();
        }
        qCInfo(Log::app(), "Input Monitoring granted but tap failed — starting retry polling");
        setNeedsPermissionReset(true);
        m_tapRetryAttempt = 0;
        // The first retry comes 10 seconds after the failure. The later delays are chosen in
        // retryTapCreation.
        scheduleTimer(m_tapRetryTimer, kRetryLadderSeconds[0] * 1000, false, &GlobalHotkeyManager::retryTapCreation);
    } else {
        qCInfo(Log::app(), "Starting permission polling - will restart listener when permission is granted");
        setHotkeyNeedsInputMonitoring(true);
        startPermissionPolling();
    }
}

// Ends the tap, the fallback, the Logitech monitor and the health timer. The retry timer, the
// permission poll and the session observers are left running, since their handlers call this as
// the first half of a restart.
void GlobalHotkeyManager::stopListening()
{
    // A modifier press still waiting out its delay would start a recording with no listener to see
    // its release, so it is dropped together with the held flag that was set for it.
    if (m_modifierActivationTask) {
        cancelModifierActivation();
        setCachedHeld(false);
    }
    if (m_logitechMonitor)
        m_logitechMonitor->stop();
    invalidate(m_tapHealthTimer);
    if (m_eventTap) {
        m_eventTap->stop();
        m_eventTap.reset();
    }
    m_grabs.clear();
    if (m_fallback) {
        m_fallback->stop();
        m_fallback.reset();
    }
    // A restart of a running listener therefore publishes false and then true, and observers of
    // isListeningChanged see both.
    setListening(false);
}

// Runs on the tap's thread. Every event, the disabled notices included, refreshes the time that
// checkTapHealth uses to measure silence, which is why it is written under the lock.
void GlobalHotkeyManager::handleTapEvent(const KeyboardTapEvent& event)
{
    {
        const double t = now();
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.lastTapCallbackTime = t;
    }
    if (event.type == KeyboardTapEvent::Type::disabledByTimeout
        || event.type == KeyboardTapEvent::Type::disabledByUserInput) {
        const QString reason = event.type == KeyboardTapEvent::Type::disabledByTimeout ? QStringLiteral("timeout")
                                                                                       : QStringLiteral("user input");
        qCCritical(Log::app(), "Keyboard tap disabled by %s, re-enabling", qPrintable(reason));
        m_remote.warning(QStringLiteral("Hotkey: tap disabled by %1 — re-enabling").arg(reason), Category::hotkey);
        // The tap is owned by the object's own thread, so re-enabling is posted there. By the time
        // the task runs the tap may have been torn down, hence the test. A release may have gone
        // unseen while the tap was off, so a hold-style recording is ended as well.
        post([this] {
            if (m_eventTap)
                m_eventTap->setEnabled(true);
            releaseHotkeyAfterTapDisabled();
        });
        return;
    }
    processKeyEvent(HotkeyKeyEvent::fromTap(event));
}

// Applies to hold-style hotkeys alone, where a lost release would leave the recording running. A
// hands-free recording does not depend on a held key and goes on. With nothing held, forceStop
// leads to no recording callback.
void GlobalHotkeyManager::releaseHotkeyAfterTapDisabled()
{
    if (m_currentHotkey.isModifierOnly() || m_currentHotkey.mode == DictationHotkeyMode::hold)
        applyHoldEvent(HoldEvent::forceStop);
}

void GlobalHotkeyManager::installFallbackMonitors()
{
    if (!m_fallback) {
        qCCritical(
            Log::app(), "Falling back to listening without grabs — the hotkeys also reach the focused application.");
        m_fallback = m_keyboard.createTap();
        // The empty grab list is what sets this listener apart from the tap: it asks for no key
        // combination of its own, so another application holding one does not stand in its way.
        if (!m_fallback->start({}, [this](const KeyboardTapEvent& event) { handleFallbackEvent(event); }))
            qCCritical(Log::app(), "No key events can be heard: %s", qPrintable(m_fallback->failure()));
    }
    // Listening counts as on with the fallback too. Both the post-wake check and the session
    // handler test this flag before they try for a full tap again.
    setListening(true);
}

// Filters on the listener's thread with the locked copy of the settings and posts what is left to
// the main-thread handlers. Ordinary typing is thus mostly dropped before it costs a queued task.
void GlobalHotkeyManager::handleFallbackEvent(const KeyboardTapEvent& tapEvent)
{
    const HotkeyKeyEvent event = HotkeyKeyEvent::fromTap(tapEvent);
    switch (event.type) {
    case HotkeyKeyEvent::keyDown:
        if (shouldForwardFallbackKeyDown(event.keyCode, event.flags & modifierMask, event.isRepeat)) {
            {
                // Noted here, not when the task runs: the release may come
                // before that.
                const std::lock_guard lock(m_hotkeyLock);
                if (!m_cached.isRecordingHotkey && !event.isRepeat && event.keyCode == m_cached.keyCode
                    && allPresent(m_cached.modifiers, event.flags & modifierMask))
                    m_cached.hotkeyPressPending = true;
            }
            post([this, event] { handleFallbackKeyDown(event); });
        }
        return;
    case HotkeyKeyEvent::keyUp: {
        bool paired = false;
        // A key without a stored code arrives as unknownKey and must not use up the mark of a
        // pending press.
        if (event.keyCode != HotkeyKeyEvent::unknownKey) {
            const std::lock_guard lock(m_hotkeyLock);
            if (event.keyCode == m_cached.keyCode)
                paired = std::exchange(m_cached.hotkeyPressPending, false);
        }
        // The press that ends a hands-free recording clears the held flag, so the filter alone
        // would drop its release. The pairing carries that release through.
        if (paired || shouldForwardFallbackKeyUp(event.keyCode))
            post([this, event, paired] { handleFallbackKeyUp(event, paired); });
        return;
    }
    case HotkeyKeyEvent::flagsChanged:
        if (shouldForwardFallbackFlagsChanged())
            post([this, event] { handleFallbackFlagsChanged(event); });
        return;
    }
}

// Sorts the tap into three conditions. An invalid tap is rebuilt at once, an enabled tap that has
// gone silent while keys are being typed is restarted, and a disabled tap is re-enabled twice
// before it is recreated.
void GlobalHotkeyManager::checkTapHealth()
{
    // With just the fallback running there is no tap to examine.
    if (!m_isListening || !m_eventTap)
        return;
    if (!m_eventTap->isValid()) {
        qCCritical(Log::app(), "Keyboard tap is no longer valid — restarting listener");
        m_remote.error(QStringLiteral("Hotkey: tap invalidated — restarting"), Category::hotkey);
        stopListening();
        startListening();
        return;
    }
    const double t = now();
    const bool inGrace = m_lastWakeGraceUntil && t < *m_lastWakeGraceUntil;
    if (m_eventTap->isEnabled()) {
        // One enabled check ends the streak, so the count below covers consecutive disabled
        // checks.
        m_disabledReEnableStreak = 0;
        std::optional<double> last;
        {
            const std::lock_guard lock(m_hotkeyLock);
            last = m_cached.lastTapCallbackTime;
        }
        // No event has come since the tap started, so there is no silence to measure. A keyboard
        // nobody has touched yet must not cause a restart.
        if (!last)
            return;
        const double silence = t - *last;
        // Between 120 and 180 seconds the restart count is left as it is. With a count of 3, a
        // silence of 90 seconds sets it to 0, 150 seconds keeps it at 3, and 200 seconds goes on
        // to the checks below.
        if (silence <= 180) {
            if (silence < 120)
                m_zombieRestartCount = 0;
            return;
        }
        const long seconds = long(silence);
        if (inGrace) {
            qCDebug(Log::app(),
                "Keyboard tap silent for %lds but within post-wake grace — deferring to wake/unlock handler", seconds);
            m_remote.log(QStringLiteral("Hotkey: [diag] tap silent %1s within post-wake grace — deferred (no thrash)")
                             .arg(seconds),
                Level::info, Category::hotkey);
            return;
        }
        if (secureInputEnabled())
            return;
        const std::optional<double> idle = m_keyboard.idleSeconds();
        // Silence is evidence against the tap only if the keyboard was used in the meantime. With
        // 200 seconds of silence, an idle time of 10 seconds leads to a restart, while 150
        // seconds, or no answer at all, does not.
        if (!idle || *idle >= 120) {
            if (!idle)
                qCDebug(Log::app(),
                    "Keyboard tap silent for %lds with no recent keyboard activity — skipping zombie restart", seconds);
            else
                qCDebug(Log::app(),
                    "Keyboard tap silent for %lds, but keyboard idle for %lds — skipping zombie restart", seconds,
                    long(*idle));
            return;
        }
        ++m_zombieRestartCount;
        qint64 nextMs = 0;
        // Five checks in a row may restart the tap. The sixth restarts nothing: it clears the
        // count and waits 300 seconds, after which another round of five can begin.
        if (m_zombieRestartCount >= 6) {
            qCCritical(Log::app(),
                "Keyboard tap zombie restart limit reached (%d attempts) — backing off to slow re-check",
                m_zombieRestartCount);
            m_remote.error(QStringLiteral("Hotkey: zombie restart limit reached (%1 attempts) — backing off to 300s "
                                          "re-check")
                               .arg(m_zombieRestartCount),
                Category::hotkey);
            m_zombieRestartCount = 0;
            nextMs = 300'000;
        } else {
            qCCritical(Log::app(), "Keyboard tap appears zombie — no callback for %lds, restarting (attempt %d/5)",
                seconds, m_zombieRestartCount);
            m_remote.warning(QStringLiteral("Hotkey: zombie tap detected (%1s silent) — restarting (%2/5)")
                                 .arg(seconds)
                                 .arg(m_zombieRestartCount),
                Category::hotkey);
            {
                const std::lock_guard lock(m_hotkeyLock);
                // Cleared here as well, because startListening clears it only when the new tap
                // really starts.
                m_cached.lastTapCallbackTime.reset();
            }
            stopListening();
            startListening();
            nextMs = 60'000;
        }
        // Replaces the timer that startListening may just have armed. The timer repeats, so checks
        // keep this longer interval until the listener is next restarted.
        scheduleTimer(m_tapHealthTimer, nextMs, true, &GlobalHotkeyManager::checkTapHealth);
        return;
    }
    if (inGrace) {
        qCDebug(Log::app(), "Keyboard tap disabled but within post-wake grace — deferring to wake/unlock handler");
        m_remote.log(QStringLiteral("Hotkey: [diag] tap disabled within post-wake grace — deferred (no thrash)"),
            Level::info, Category::hotkey);
        return;
    }
    if (secureInputEnabled())
        return;
    ++m_disabledReEnableStreak;
    // Checks one and two switch the same tap back on. If the third still finds it disabled, the
    // tap is replaced.
    if (m_disabledReEnableStreak <= 2) {
        qCCritical(Log::app(), "Keyboard tap was disabled — re-enabling");
        m_remote.warning(QStringLiteral("Hotkey: tap disabled — re-enabling"), Category::hotkey);
        m_eventTap->setEnabled(true);
        return;
    }
    qCCritical(Log::app(), "Keyboard tap stuck disabled across %d checks — recreating", m_disabledReEnableStreak);
    m_remote.warning(
        QStringLiteral("Hotkey: tap stuck disabled (%1 checks) — recreating").arg(m_disabledReEnableStreak),
        Category::hotkey);
    m_disabledReEnableStreak = 0;
    {
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.lastTapCallbackTime.reset();
    }
    stopListening();
    startListening();
    scheduleTimer(m_tapHealthTimer, 60'000, true, &GlobalHotkeyManager::checkTapHealth);
}

// One step of the ladder. Something else, such as a permission change, may have restored the tap
// since the timer was set, so that is tested before a working tap is torn down.
void GlobalHotkeyManager::retryTapCreation()
{
    if (isTapHealthy()) {
        handleTapRecovered(m_tapRetryAttempt);
        return;
    }
    const int attempt = ++m_tapRetryAttempt;
    qCInfo(Log::app(), "Tap retry: attempt %d/%d", attempt, maxRetryAttempts);
    stopListening();
    startListening();
    if (isTapHealthy()) {
        handleTapRecovered(attempt);
        return;
    }
    // The attempt number indexes the delay that follows it: after attempt 1 the wait is 30
    // seconds, after attempt 2 it is 60. The last index used is maxRetryAttempts - 1, so that
    // constant must not exceed the eight entries of the table.
    if (attempt < maxRetryAttempts) {
        scheduleTimer(
            m_tapRetryTimer, kRetryLadderSeconds[attempt] * 1000, false, &GlobalHotkeyManager::retryTapCreation);
        return;
    }
    qCCritical(Log::app(), "Tap retry: giving up after %d attempts", attempt);
    m_remote.error(QStringLiteral("Hotkey: tap retry gave up after %1 attempts — global hotkey is dead").arg(attempt),
        Category::hotkey,
        { { QStringLiteral("attempts"), QString::number(attempt) },
            { QStringLiteral("input_monitoring"), boolText(m_keyboard.canListenToAllKeys()) },
            { QStringLiteral("accessibility"), boolText(m_hasAccessibilityPermission) },
            { QStringLiteral("secure_input"), boolText(secureInputEnabled()) } });
    // With the id cleared, a later failure in startListening can begin a new ladder instead of
    // returning early.
    invalidate(m_tapRetryTimer);
}

void GlobalHotkeyManager::handleTapRecovered(int count)
{
    // The count is 0 when the tap came back before the first retry did anything; it is reported as
    // 1.
    count = std::max(count, 1);
    qCInfo(Log::app(), "Tap retry: tap recovered after %d attempts", count);
    m_remote.log(
        QStringLiteral("Hotkey: tap recovered after %1 retry attempts").arg(count), Level::info, Category::hotkey);
    setNeedsPermissionReset(false);
    invalidate(m_tapRetryTimer);
    m_tapRetryAttempt = 0;
}

// MARK: - Sleep, wake and session

void GlobalHotkeyManager::registerSleepWakeObservers()
{
    // startListening calls this for each new tap while the old connections are still in place.
    // Without the removal every signal would be handled once more after each restart.
    removeSleepWakeObservers();
    connect(m_session, &SessionEvents::aboutToSleep, this, &GlobalHotkeyManager::handleSystemWillSleep);
    connect(m_session, &SessionEvents::woke, this, &GlobalHotkeyManager::handleSystemDidWake);
    connect(m_session, &SessionEvents::sessionBecameActive, this, &GlobalHotkeyManager::handleSessionBecameActive);
    connect(m_session, &SessionEvents::screenUnlocked, this, &GlobalHotkeyManager::handleScreenUnlocked);
    m_observersRegistered = true;
    qCDebug(Log::app(), "Sleep/wake/unlock observers registered");
}

void GlobalHotkeyManager::removeSleepWakeObservers()
{
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_observersRegistered = false;
}

void GlobalHotkeyManager::handleSystemWillSleep()
{
    qCInfo(Log::app(), "System going to sleep — stopping keyboard tap");
    m_remote.log(QStringLiteral("Hotkey: system sleep — stopping CGEvent tap"), Level::warning, Category::hotkey);
    // The ladder must not try to create taps during sleep. stopListening leaves its timer alone,
    // so it is ended here.
    invalidate(m_tapRetryTimer);
    m_tapRetryAttempt = 0;
    m_zombieRestartCount = 0;
    m_disabledReEnableStreak = 0;
    {
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.lastTapCallbackTime.reset();
    }
    // Tasks scheduled by an earlier wake compare this number and give up. The observers stay
    // connected through the stop below, which is how the next wake is still noticed.
    ++m_wakeGeneration;
    stopListening();
}

// Works in two steps: a restart one second after the wake, then a check five seconds after that.
// The grace period is set at once, so that the health check does not start a restart of its own in
// between.
void GlobalHotkeyManager::handleSystemDidWake()
{
    m_lastWakeGraceUntil = now() + 15;
    const quint64 generation = ++m_wakeGeneration;
    QPointer<GlobalHotkeyManager> self(this);
    m_clock.schedule(1000, this, [self, generation] {
        // If wake number 5 is followed by a sleep within the second, the generation is 6 when this
        // task runs and the task ends here, leaving the listener stopped.
        if (!self || self->m_wakeGeneration != generation)
            return;
        qCInfo(Log::app(), "System woke up — restarting keyboard tap");
        self->m_remote.log(
            QStringLiteral("Hotkey: system wake — restarting CGEvent tap"), Level::info, Category::hotkey);
        self->restartAfterResume();
        self->m_clock.schedule(5000, self, [self, generation] {
            if (!self || self->m_wakeGeneration != generation)
                return;
            // True when the restart ended in the fallback, which is listening without a healthy
            // tap.
            if (self->m_isListening && !self->isTapHealthy()) {
                qCCritical(Log::app(), "Post-wake keyboard tap still unavailable — retrying after stabilization");
                self->ensureListening(QStringLiteral("post-wake stabilization"));
            }
        });
    });
}

// Forgets the silence and failure counts from before the pause, so they cannot count against the
// new tap, and starts the 15 seconds of grace afresh from the restart itself.
void GlobalHotkeyManager::restartAfterResume()
{
    {
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.lastTapCallbackTime.reset();
    }
    m_zombieRestartCount = 0;
    m_disabledReEnableStreak = 0;
    m_lastWakeGraceUntil = now() + 15;
    stopListening();
    startListening();
}

void GlobalHotkeyManager::handleSessionBecameActive()
{
    // Set before the one-second delay, so that a health check falling within it holds back from
    // restarting the tap too.
    m_lastWakeGraceUntil = now() + 15;
    handleSessionResumed(QStringLiteral("fast-user-switch (session became active)"));
}

void GlobalHotkeyManager::handleScreenUnlocked()
{
    m_lastWakeGraceUntil = now() + 15;
    handleSessionResumed(QStringLiteral("screen unlocked"));
}

void GlobalHotkeyManager::handleSessionResumed(const QString& reason)
{
    QPointer<GlobalHotkeyManager> self(this);
    m_clock.schedule(1000, this, [self, reason] {
        // Tested when the delay ends, not when the signal came. A listener that was stopped in the
        // meantime, for instance by sleep, is left stopped, and the wake handler starts it.
        if (!self || !self->m_isListening)
            return;
        qCInfo(Log::app(), "Session resumed (%s) — restarting keyboard tap", qPrintable(reason));
        self->m_remote.log(QStringLiteral("Hotkey: session resumed (%1) — restarting CGEvent tap").arg(reason),
            Level::info, Category::hotkey);
        self->restartAfterResume();
    });
}

// MARK: - Permissions

void GlobalHotkeyManager::refreshPermissionStatus()
{
    // Mind the names: trust holds whether accessibility is enabled, while the accessibility
    // permission below holds whether all keys can be listened to. The polling code and
    // validateCurrentHotkey depend on the second.
    setHasAccessibilityTrust(m_keyboard.isAccessibilityEnabled());
    setHasAccessibilityPermission(m_keyboard.canListenToAllKeys());
}

void GlobalHotkeyManager::requestAccessibilityTrust()
{
    // No prompt exists here: the accessibility bus is switched on in the
    // desktop's settings. Say so once.
    if (!m_didPromptForAccessibilityTrust)
        qCInfo(Log::app(), "Accessibility is off: turn on assistive technologies in the desktop settings");
    m_didPromptForAccessibilityTrust = true;
    setHasAccessibilityTrust(m_keyboard.isAccessibilityEnabled());
}

void GlobalHotkeyManager::openPermissionSettings()
{
    // There is no settings pane to open; the log says what is missing and the
    // poll restarts the listener once it is there.
    if (m_keyboard.canListenToAllKeys()) {
        requestAccessibilityTrust();
        qCInfo(Log::app(), "Permission settings: the accessibility bus must be on for reading selections");
    } else {
        qCInfo(
            Log::app(), "Permission settings: the display offers no XInput2 raw key events; global hotkeys need them");
    }
    startPermissionPolling();
}

// Does nothing beyond ending the old poll when the permission is already there, so callers need
// not test for it.
void GlobalHotkeyManager::startPermissionPolling()
{
    invalidate(m_permissionTimer);
    if (!m_hasAccessibilityPermission)
        scheduleTimer(m_permissionTimer, 1000, true, &GlobalHotkeyManager::handlePermissionPoll);
}

void GlobalHotkeyManager::handlePermissionPoll()
{
    const bool before = m_hasAccessibilityPermission;
    refreshPermissionStatus();
    const bool after = m_hasAccessibilityPermission;
    if (!after)
        return;
    // The listener is restarted just when this poll is the one that sees the permission appear. If
    // another caller has already refreshed the status, the poll simply ends.
    if (!before) {
        qCInfo(Log::app(), "Accessibility permission granted, restarting hotkey listener");
        stopListening();
        startListening();
    }
    invalidate(m_permissionTimer);
}

// Returns false in one case alone: a test tap was tried and refused. Where no test can be made or
// none is needed, the hotkey is taken as valid.
bool GlobalHotkeyManager::validateCurrentHotkey()
{
    if (!m_hasAccessibilityPermission) {
        qCCritical(Log::app(), "validateCurrentHotkey: No accessibility permission, assuming valid");
        return true;
    }
    // startListening discards a tap that fails to start, so an existing one has already been given
    // its grabs.
    if (m_eventTap) {
        qCInfo(Log::app(), "validateCurrentHotkey: Event tap already active");
        return true;
    }
    // The test that matters here: can the combinations be grabbed, or does
    // another application hold them.
    const std::unique_ptr<KeyboardTap> test = m_keyboard.createTap();
    // The handler is empty because keys pressed during the test are of no interest. The test tap
    // is stopped straight away so that it does not keep the combinations to itself.
    if (test->start(desiredGrabs(), [](const KeyboardTapEvent&) {})) {
        test->stop();
        qCInfo(Log::app(), "validateCurrentHotkey: Test tap created successfully");
        return true;
    }
    qCCritical(Log::app(), "validateCurrentHotkey: Failed to create test tap: %s", qPrintable(test->failure()));
    return false;
}

bool GlobalHotkeyManager::checkCodeSignatureChange()
{
    const std::optional<QString> current = executableBuildId(m_executablePath);
    if (!current)
        return false;
    const QString key = QString::fromLatin1(codeSignatureKey);
    const std::optional<QString> stored = m_defaults.string(key);
    // Stored before the comparison, so a changed build is reported at one launch and not at the
    // next. A first launch has nothing stored and reports no change, and an unreadable build id
    // leaves the stored value alone.
    m_defaults.setString(key, *current);
    if (stored && *stored != *current) {
        qCCritical(Log::app(), "Code signature changed — TCC entries may be stale");
        m_remote.warning(QStringLiteral("Hotkey: code signature changed since last launch"), Category::hotkey);
        return true;
    }
    return false;
}

} // namespace corvane
