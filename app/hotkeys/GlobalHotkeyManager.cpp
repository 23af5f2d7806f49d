/*
 * Turns key events into recording and read-aloud callbacks. Events are matched on the listener's
 * thread against m_cached, a copy of the settings guarded by m_hotkeyLock, and the resulting work
 * is posted to the object's own thread. There, hold-style hotkeys go through the hold state
 * machine, while other hotkeys use the toggle flags. A watchdog compares a held hotkey with the
 * real keyboard state in case its release is missed. Changes to the hotkeys, the held state or a
 * capture also update the grabs, so the cached copy has to be current before updateGrabs runs.
 */
#include "app/hotkeys/GlobalHotkeyManager.h"

#include "app/hotkeys/ClipboardSelectionSource.h"
#include "app/hotkeys/LogitechFunctionKeyMonitor.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/LoginSessionEvents.h"
#include "platform/x11/X11Keyboard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <bit>
#include <utility>

#include <X11/X.h>
#include <X11/keysym.h>

namespace corvane {

using Category = RemoteLogger::Category;
using Level = RemoteLogger::Level;
using HoldEvent = DictationHoldStateMachine::Event;
using HoldAction = DictationHoldStateMachine::Action;
using HoldState = DictationHoldStateMachine::State;

namespace {

// Lock states such as Caps Lock have no counterpart here and drop out, so Shift with Caps Lock on
// gives plain shift and still matches. Fn has no X bit in this mapping either; it is added from
// the Logitech monitor where needed.
std::uint64_t storedModifiers(unsigned xMask)
{
    std::uint64_t bits = 0;
    if (xMask & ShiftMask)
        bits |= HotkeyConfig::shift;
    if (xMask & ControlMask)
        bits |= HotkeyConfig::control;
    if (xMask & Mod1Mask)
        bits |= HotkeyConfig::option;
    if (xMask & Mod4Mask)
        bits |= HotkeyConfig::command;
    return bits;
}

// Every bit of `required` among `held` (Fn included).
bool allPresent(std::uint64_t required, std::uint64_t held) { return (required & held) == required; }

// The four modifier bits equal; Fn is not compared.
bool exactModifiers(std::uint64_t a, std::uint64_t b)
{
    return (a & GlobalHotkeyManager::modifierMask) == (b & GlobalHotkeyManager::modifierMask);
}

} // namespace

HotkeyKeyEvent HotkeyKeyEvent::fromTap(const KeyboardTapEvent& event)
{
    HotkeyKeyEvent out;
    switch (event.type) {
    case KeyboardTapEvent::Type::keyDown:
        out.type = keyDown;
        break;
    case KeyboardTapEvent::Type::keyUp:
        out.type = keyUp;
        break;
    // Whatever is neither a key press nor a key release is treated as a modifier change. The tap
    // path returns on its disabled notices before it comes here.
    default:
        out.type = flagsChanged;
        break;
    }
    // A key that no hotkey can be stored with becomes unknownKey. Code that stores a captured
    // hotkey has to rule this value out first.
    out.keyCode = HotkeyConfig::keyCodeForX11Keysym(event.keysym).value_or(unknownKey);
    out.flags = storedModifiers(event.modifiers);
    out.isRepeat = event.isRepeat;
    return out;
}

// Each dependency left out is replaced by an owned or shared default. m_keyboard may refer to the
// owned keyboard, so m_ownKeyboard has to be declared before it. Construction loads the hotkeys
// but does not start listening.
GlobalHotkeyManager::GlobalHotkeyManager(Dependencies d, QObject* parent)
    : HotkeyManaging(parent)
    , m_ownKeyboard(d.keyboard ? nullptr : std::make_unique<X11KeyboardSystem>())
    , m_keyboard(d.keyboard ? *d.keyboard : *m_ownKeyboard)
    , m_clock(d.clock ? *d.clock : Clock::system())
    , m_remote(d.remoteLogger ? *d.remoteLogger : RemoteLogger::shared())
    , m_defaults(d.defaults ? *d.defaults : UserDefaults::standard())
    , m_session(d.session)
    , m_selection(d.selection)
    , m_executablePath(d.executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : d.executablePath)
    , m_hidrawClassFolder(d.hidrawClassFolder.isEmpty() ? QStringLiteral("/sys/class/hidraw") : d.hidrawClassFolder)
    , m_deviceFolder(d.deviceFolder.isEmpty() ? QStringLiteral("/dev") : d.deviceFolder)
{
    if (!m_selection) {
        m_ownSelection = std::make_unique<ClipboardSelectionSource>();
        m_selection = m_ownSelection.get();
    }
    if (!m_session) {
        m_ownSession = std::make_unique<LoginSessionEvents>();
        m_session = m_ownSession.get();
    }
    m_hasAccessibilityTrust = m_keyboard.isAccessibilityEnabled();
    m_currentHotkey = HotkeyConfig::load(
        m_defaults, QString::fromLatin1(HotkeyConfig::dictationKey), HotkeyConfig::defaultDictation());
    m_ttsHotkey = HotkeyConfig::load(
        m_defaults, QString::fromLatin1(HotkeyConfig::readAloudKey), HotkeyConfig::defaultReadAloud());
    {
        // From here on, the listener's thread reads these copies and not m_currentHotkey or
        // m_ttsHotkey, which belong to the main thread. Every later change of a hotkey has to be
        // copied over too.
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.keyCode = m_currentHotkey.keyCode;
        m_cached.modifiers = m_currentHotkey.modifiers;
        m_cached.mode = m_currentHotkey.mode;
        m_cached.ttsKeyCode = m_ttsHotkey.keyCode;
        m_cached.ttsModifiers = m_ttsHotkey.modifiers;
    }
    refreshPermissionStatus();
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    invalidate(m_permissionTimer);
    invalidate(m_tapHealthTimer);
    invalidate(m_tapRetryTimer);
    invalidate(m_heldKeyWatchdog);
    cancelModifierActivation();
    removeSleepWakeObservers();
    if (m_logitechMonitor)
        m_logitechMonitor->stop();
    // The taps' threads end before the handlers they call go away.
    if (m_eventTap)
        m_eventTap->stop();
    if (m_fallback)
        m_fallback->stop();
    // A running read holds a bare pointer to the selection source, which may be the one owned
    // here, so it has to finish before the members are destroyed.
    m_selectionReads.waitForDone();
}

// MARK: - Helpers

double GlobalHotkeyManager::now() const { return double(m_clock.monotonicMs()) / 1000.0; }

bool GlobalHotkeyManager::isHoldStyle() const
{
    // A modifier-only hotkey counts as hold-style whatever its stored mode says.
    return m_currentHotkey.isModifierOnly() || m_currentHotkey.mode == DictationHotkeyMode::hold;
}

void GlobalHotkeyManager::post(std::function<void()> task)
{
    // The queued connection makes this return at once even on the object's own thread, and tasks
    // posted from one thread run in order. Qt drops those still waiting when the object is
    // destroyed.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// This flag runs ahead of m_isHotkeyHeld: the listener's thread sets it as soon as the key
// arrives, and the main thread may still correct it. It takes the lock itself, so call it outside
// a locked block.
void GlobalHotkeyManager::setCachedHeld(bool held)
{
    const std::lock_guard lock(m_hotkeyLock);
    m_cached.isHotkeyHeld = held;
}

bool GlobalHotkeyManager::cachedHeld() const
{
    const std::lock_guard lock(m_hotkeyLock);
    return m_cached.isHotkeyHeld;
}

// The field is written before the signal goes out, so a slot that reads the property sees the new
// value. An unchanged value sends nothing.
template <typename Signal> void GlobalHotkeyManager::publish(bool& field, bool value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*changed)(value);
}

// The Escape grab depends on the cached flag, not on this field, so callers set the cached flag
// first. The grabs are updated even when the published value stays the same.
void GlobalHotkeyManager::publishHeld(bool held)
{
    publish(m_isHotkeyHeld, held, &GlobalHotkeyManager::isHotkeyHeldChanged);
    updateGrabs();
}

void GlobalHotkeyManager::setListening(bool value)
{
    publish(m_isListening, value, &GlobalHotkeyManager::isListeningChanged);
}

void GlobalHotkeyManager::setHotkeyNeedsInputMonitoring(bool value)
{
    publish(m_hotkeyNeedsInputMonitoring, value, &GlobalHotkeyManager::hotkeyNeedsInputMonitoringChanged);
}

void GlobalHotkeyManager::setHasAccessibilityPermission(bool value)
{
    publish(m_hasAccessibilityPermission, value, &HotkeyManaging::hasAccessibilityPermissionChanged);
}

void GlobalHotkeyManager::setHasAccessibilityTrust(bool value)
{
    publish(m_hasAccessibilityTrust, value, &GlobalHotkeyManager::hasAccessibilityTrustChanged);
}

void GlobalHotkeyManager::setNeedsPermissionReset(bool value)
{
    publish(m_needsPermissionReset, value, &HotkeyManaging::needsPermissionResetChanged);
}

// Cancelling alone may come too late for a callback that is already on its way, so each callback
// also carries the generation it was made for and does nothing once that has moved on.
void GlobalHotkeyManager::scheduleTimer(
    Timer& timer, qint64 intervalMs, bool repeats, void (GlobalHotkeyManager::*action)())
{
    invalidate(timer);
    timer.intervalMs = intervalMs;
    const quint64 generation = ++timer.generation;
    QPointer<GlobalHotkeyManager> self(this);
    timer.id = m_clock.schedule(intervalMs, this, [self, &timer, generation, intervalMs, repeats, action] {
        // The timer is a member of the manager, so self has to be tested before the timer is
        // touched.
        if (!self || timer.generation != generation)
            return;
        if (repeats) {
            timer.id.reset();
            // The next round is armed before the action runs, so the action has the last word.
            // When checkTapHealth asks for 60 seconds, its call replaces the timer armed here.
            self->scheduleTimer(timer, intervalMs, true, action);
            (self.data()->*action)();
            return;
        }
        // A one-shot timer stays in its field while its action runs: a
        // retry's own restart must see that a ladder is running.
        (self.data()->*action)();
        // The action may have destroyed the manager or set the timer anew. In the second case the
        // generation differs and the new id must stay.
        if (self && timer.generation == generation)
            timer.id.reset();
    });
}

void GlobalHotkeyManager::invalidate(Timer& timer)
{
    // Raised even when no timer is set, so that any callback still under way is void.
    ++timer.generation;
    if (timer.id)
        m_clock.cancel(*timer.id);
    timer.id.reset();
}

// MARK: - Properties and persistence

void GlobalHotkeyManager::setCurrentHotkey(const HotkeyConfig& hotkey)
{
    const bool changed = m_currentHotkey != hotkey;
    m_currentHotkey = hotkey;
    if (changed)
        Q_EMIT currentHotkeyChanged();
    // Capture ends before the new hotkey reaches the cache, so the next press of it is matched as
    // a hotkey and not captured again.
    setIsRecordingHotkey(false);
    m_pendingModifierHotkey.reset();
    cancelModifierActivation();
    m_modifierChordCancelled = false;
    // Has to come before the state is forced to idle. An idle machine answers forceStop with no
    // action, and onRecordingStop would never be called for the running recording.
    if (m_holdStateMachine.state == HoldState::capturing)
        applyHoldEvent(HoldEvent::forceStop);
    m_holdStateMachine.state = HoldState::idle;
    saveHotkey();
    copyHotkeyToCache();
    resetHoldState(true);
    // A changed key code may need the Logitech monitor started or stopped, which startListening
    // decides, so updating the grabs would not be enough.
    if (m_isListening)
        restartListening();
}

void GlobalHotkeyManager::setTtsHotkey(const HotkeyConfig& hotkey)
{
    const bool changed = m_ttsHotkey != hotkey;
    m_ttsHotkey = hotkey;
    if (changed)
        Q_EMIT ttsHotkeyChanged();
    saveTtsHotkey();
    {
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.ttsKeyCode = hotkey.keyCode;
        m_cached.ttsModifiers = hotkey.modifiers;
    }
    // No restart is needed here, since the read-aloud key affects nothing in the listener but its
    // grabs.
    updateGrabs();
}

void GlobalHotkeyManager::setIsRecordingHotkey(bool value)
{
    publish(m_isRecordingHotkey, value, &GlobalHotkeyManager::isRecordingHotkeyChanged);
    {
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.isRecordingHotkey = value;
    }
    // Escape is grabbed for the length of a capture, so both its start and its end change the list
    // of grabs.
    updateGrabs();
}

void GlobalHotkeyManager::setIsRecordingTtsHotkey(bool value)
{
    publish(m_isRecordingTtsHotkey, value, &GlobalHotkeyManager::isRecordingTtsHotkeyChanged);
    {
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.isRecordingTtsHotkey = value;
    }
    updateGrabs();
}

void GlobalHotkeyManager::saveHotkey()
{
    m_currentHotkey.store(m_defaults, QString::fromLatin1(HotkeyConfig::dictationKey));
}

void GlobalHotkeyManager::saveTtsHotkey()
{
    m_ttsHotkey.store(m_defaults, QString::fromLatin1(HotkeyConfig::readAloudKey));
}

void GlobalHotkeyManager::copyHotkeyToCache()
{
    const std::lock_guard lock(m_hotkeyLock);
    m_cached.keyCode = m_currentHotkey.keyCode;
    m_cached.modifiers = m_currentHotkey.modifiers;
    m_cached.mode = m_currentHotkey.mode;
}

void GlobalHotkeyManager::endCapture()
{
    m_pendingModifierHotkey.reset();
    setIsRecordingHotkey(false);
}

// Lists what the tap should hold at this moment. Modifier-only hotkeys are left out, since they
// are followed through modifier changes and their keys must keep working in shortcuts.
QList<KeyboardGrab> GlobalHotkeyManager::desiredGrabs() const
{
    QList<KeyboardGrab> grabs;
    const auto add = [&grabs](const HotkeyConfig& hotkey) {
        if (hotkey.isModifierOnly())
            return;
        // A key code without a keysym gives zero and adds no grab.
        if (const unsigned long keysym = HotkeyConfig::x11Keysym(hotkey.keyCode))
            grabs.append({ keysym, HotkeyConfig::x11ModifierMask(hotkey.modifiers) });
    };
    add(m_currentHotkey);
    add(m_ttsHotkey);
    // Escape is the application's own key except to cancel a held
    // hold-style hotkey or a capture.
    if ((isHoldStyle() && cachedHeld()) || m_isRecordingHotkey || m_isRecordingTtsHotkey) {
        grabs.append({ XK_Escape, 0 });
        // An X grab matches its modifiers exactly. With Control held as the hotkey, Escape arrives
        // as Control+Escape and the plain grab above would miss it. A mask of zero would just
        // repeat that grab.
        if (m_currentHotkey.isModifierOnly()) {
            const unsigned held = HotkeyConfig::x11ModifierMask(m_currentHotkey.modifiers);
            if (held)
                grabs.append({ XK_Escape, held });
        }
    }
    return grabs;
}

void GlobalHotkeyManager::updateGrabs()
{
    // The fallback listens without grabs, so there is nothing to update when it is running.
    if (!m_eventTap)
        return;
    const QList<KeyboardGrab> grabs = desiredGrabs();
    // Called after nearly every state change. The comparison keeps the tap from being handed the
    // same list again and again.
    if (grabs == m_grabs)
        return;
    m_grabs = grabs;
    m_eventTap->setGrabs(grabs);
}

// MARK: - Press logic

void GlobalHotkeyManager::applyHoldEvent(HoldEvent event)
{
    // A stop from outside also drops a modifier press still waiting out its delay, and forgets a
    // chord, so the next press starts from a clean slate.
    if (event == HoldEvent::forceStop) {
        cancelModifierActivation();
        m_modifierChordCancelled = false;
    }
    const HoldAction action = m_holdStateMachine.handle(event);
    switch (action) {
    case HoldAction::none:
        // The listener's thread may have marked the key held for a press that the machine then
        // ignored, such as one after a cancel. Following the machine here puts the flag right.
        setCachedHeld(m_holdStateMachine.state == HoldState::capturing);
        updateGrabs();
        return;
    case HoldAction::startRecording:
        // Flags, grabs and watchdog are settled before the callback, so code called from it finds
        // the manager already in the held state.
        setCachedHeld(true);
        publishHeld(true);
        startHeldKeyWatchdog();
        if (onRecordingStart)
            onRecordingStart();
        return;
    case HoldAction::stopRecording:
    case HoldAction::cancelRecording:
        // Stopping and cancelling clean up alike and differ just in the callback that follows.
        setCachedHeld(false);
        publishHeld(false);
        stopHeldKeyWatchdog();
        if (action == HoldAction::stopRecording) {
            if (onRecordingStop)
                onRecordingStop();
        } else if (onRecordingCancel) {
            onRecordingCancel();
        }
        return;
    }
}

// For a tap-or-hold hotkey, a first press starts recording. If it is released quickly, the
// recording goes on hands-free and the next press stops it; after a longer press the release stops
// it. handleHotkeyUp completes each of these.
void GlobalHotkeyManager::handleHotkeyDown()
{
    if (isHoldStyle()) {
        applyHoldEvent(HoldEvent::press);
        return;
    }
    const double t = now();
    // Tested before the cooldown, so a hands-free recording can be stopped however soon the second
    // press comes.
    if (m_isToggledOn) {
        m_isToggledOn = false;
        // Tells handleHotkeyUp that the release of this same press has nothing left to stop.
        m_didToggleOffOnKeyDown = true;
        setCachedHeld(false);
        publishHeld(false);
        stopHeldKeyWatchdog();
        {
            const std::lock_guard lock(m_hotkeyLock);
            // Stopping counts as an action too, so a press right after it falls into the cooldown
            // and does not start a new recording at once.
            m_cached.lastHotkeyActionTime = t;
        }
        qCDebug(Log::app(), "Toggle OFF - stopping recording");
        if (onRecordingStop)
            onRecordingStop();
        return;
    }
    std::optional<double> last;
    {
        const std::lock_guard lock(m_hotkeyLock);
        last = m_cached.lastHotkeyActionTime;
    }
    if (last && t - *last < hotkeyActionCooldown) {
        // The listener's thread has already marked the key held. Left set, the flag would make the
        // next real press look like a duplicate.
        setCachedHeld(false);
        qCDebug(Log::app(), "Hotkey ignored — within cooldown period");
        return;
    }
    if (!m_hotkeyPressTime)
        m_hotkeyPressTime = t;
    setCachedHeld(true);
    {
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.lastHotkeyActionTime = t;
    }
    publishHeld(true);
    startHeldKeyWatchdog();
    qCDebug(Log::app(), "Starting recording");
    if (onRecordingStart)
        onRecordingStart();
}

void GlobalHotkeyManager::handleHotkeyUp(bool isQuickTap)
{
    if (isHoldStyle()) {
        applyHoldEvent(HoldEvent::release);
        return;
    }
    stopHeldKeyWatchdog();
    // The key is up. The tap noted that already, but a press handled after
    // the tap had seen its release (a quick tap while this thread was busy)
    // marked it held again, and the next press, the one that stops a
    // hands-free dictation, was taken for a repeat and dropped.
    setCachedHeld(false);
    // This release belongs to the press that ended a hands-free recording. It just closes that
    // press.
    if (m_didToggleOffOnKeyDown) {
        m_didToggleOffOnKeyDown = false;
        publishHeld(false);
        m_hotkeyPressTime.reset();
        return;
    }
    // Reached, for instance, after a press that the cooldown ignored.
    if (!m_isHotkeyHeld && !m_isToggledOn) {
        qCDebug(Log::app(), "handleHotkeyUp: no active recording — skipping");
        m_hotkeyPressTime.reset();
        return;
    }
    publishHeld(false);
    m_hotkeyPressTime.reset();
    if (isQuickTap) {
        // The recording is left running and no callback is made. The next press finds this flag
        // and stops it.
        m_isToggledOn = true;
        qCDebug(Log::app(), "Quick tap detected - toggle mode ON");
    } else if (m_isToggledOn) {
        // Happens when a modifier was let go first and handleModifierRelease has already turned
        // the toggle on. The key's own release comes later and must not stop the recording.
        qCDebug(Log::app(), "handleHotkeyUp: toggle already active — skipping stop");
    } else {
        qCDebug(Log::app(), "Long press - stopping recording");
        if (onRecordingStop)
            onRecordingStop();
    }
}

// Letting go of a required modifier ends the press even while the main key is still down. For
// Control+Shift+D, a change to Control alone lacks Shift and counts as the release, while adding
// another modifier changes nothing.
void GlobalHotkeyManager::handleModifierRelease(std::uint64_t modifiers, bool isQuickTap)
{
    const bool missing = !allPresent(m_currentHotkey.modifiers, modifiers);
    if (isHoldStyle()) {
        if (missing)
            applyHoldEvent(HoldEvent::release);
        return;
    }
    if (!m_isHotkeyHeld || !missing)
        return;
    stopHeldKeyWatchdog();
    setCachedHeld(false);
    publishHeld(false);
    m_hotkeyPressTime.reset();
    if (isQuickTap) {
        m_isToggledOn = true;
        qCDebug(Log::app(), "Quick tap (via modifier release) - toggle mode ON");
    } else {
        qCDebug(Log::app(), "Modifier released - stopping recording");
        if (onRecordingStop)
            onRecordingStop();
    }
}

void GlobalHotkeyManager::handleModifierFlagsChanged(std::uint16_t keyCode, std::uint64_t modifiers, bool fromTap)
{
    // Three cases follow, shown for a Control hotkey. No modifiers means a release, Control+Shift
    // means a chord that cancels, and Control alone may be a press. A full release also lifts an
    // earlier chord's ban on starting.
    if (!allPresent(m_currentHotkey.modifiers, modifiers)) {
        cancelModifierActivation();
        m_modifierChordCancelled = false;
        applyHoldEvent(HoldEvent::release);
        return;
    }
    if (modifiers != m_currentHotkey.modifiers) {
        cancelModifierChord();
        return;
    }
    // The modifiers can come to match through another key, as when Shift is let go from
    // Control+Shift. That event carries Shift's key code and is not a press of the hotkey.
    if (!m_currentHotkey.matchesModifierKey(keyCode))
        return;
    // After a chord, or with a press already active or waiting, a further matching change must not
    // start a second one.
    if (m_modifierChordCancelled || m_holdStateMachine.state != HoldState::idle || m_modifierActivationTask)
        return;
    // On the tap path the flag was set when the event arrived. If it is clear by now, a release or
    // a chord key has come since and this press is over. The fallback path has no such early step
    // and sets the flag here.
    if (fromTap) {
        if (!cachedHeld())
            return;
    } else {
        setCachedHeld(true);
    }
    // The Fn key starts recording at once. Other modifiers wait for a short delay, so that typing
    // a shortcut such as Control+C can cancel the press before any recording begins.
    if (m_currentHotkey.keyCode == 63) {
        applyHoldEvent(HoldEvent::press);
        return;
    }
    QPointer<GlobalHotkeyManager> self(this);
    m_modifierActivationTask = m_clock.schedule(modifierActivationDelayMs, this, [self] {
        if (self)
            self->activateModifierHotkey();
    });
}

void GlobalHotkeyManager::activateModifierHotkey()
{
    // Everything is tested again because the delay gave time for change. The cached flag in
    // particular may already be clear while the task posted for the release is still waiting in
    // the queue.
    if (!m_modifierActivationTask || m_modifierChordCancelled || !m_currentHotkey.isModifierOnly() || !cachedHeld()) {
        m_modifierActivationTask.reset();
        return;
    }
    m_modifierActivationTask.reset();
    applyHoldEvent(HoldEvent::press);
}

void GlobalHotkeyManager::cancelModifierActivation()
{
    if (m_modifierActivationTask)
        m_clock.cancel(*m_modifierActivationTask);
    m_modifierActivationTask.reset();
}

void GlobalHotkeyManager::cancelModifierChord()
{
    cancelModifierActivation();
    // The state machine ignores a cancel while it is idle, so when the chord comes during the
    // delay, this mark is what keeps recording from starting until the modifiers are released.
    m_modifierChordCancelled = true;
    applyHoldEvent(HoldEvent::cancel);
}

// Clears the press state without calling any recording callback. Callers that have to end a
// running hold recording apply forceStop first, as beginHotkeyRecording does.
void GlobalHotkeyManager::resetHoldState(bool cancelled)
{
    if (m_modifierActivationTask) {
        m_modifierChordCancelled = cancelled;
        cancelModifierActivation();
    }
    if (!cancelled) {
        m_modifierChordCancelled = false;
        m_holdStateMachine.state = HoldState::idle;
    } else if (m_holdStateMachine.state == HoldState::capturing) {
        m_holdStateMachine.state = HoldState::cancelledAwaitingRelease;
    }
    m_isToggledOn = false;
    m_didToggleOffOnKeyDown = false;
    m_hotkeyPressTime.reset();
    {
        const std::lock_guard lock(m_hotkeyLock);
        m_cached.hotkeyPressPending = false;
    }
    setCachedHeld(false);
    publishHeld(false);
    stopHeldKeyWatchdog();
}

void GlobalHotkeyManager::setPressTime()
{
    // Taken on the listener's thread as the key arrives, so a busy main thread cannot make a short
    // tap look like a long press.
    const double t = now();
    const std::lock_guard lock(m_hotkeyLock);
    m_cached.pressTime = t;
}

// Hold-style hotkeys never have a quick tap. The limit itself no longer counts as quick, and
// without a recorded press the answer is no.
bool GlobalHotkeyManager::checkQuickTap()
{
    const double t = now();
    const std::lock_guard lock(m_hotkeyLock);
    if (m_cached.mode == DictationHotkeyMode::hold || HotkeyConfig::isModifierKeyCode(m_cached.keyCode))
        return false;
    if (!m_cached.pressTime)
        return false;
    return t - *m_cached.pressTime < quickTapThreshold;
}

// MARK: - Held-key watchdog

void GlobalHotkeyManager::startHeldKeyWatchdog()
{
    // The X server cannot see keys held in a Wayland window; the desktop
    // that tells the press tells the release too.
    if (m_releaseToldByDesktop)
        return;
    // The previous watchdog is replaced, so each press begins with a full interval.
    scheduleTimer(m_heldKeyWatchdog, watchdogIntervalMs, true, &GlobalHotkeyManager::heldKeyWatchdogTick);
}

void GlobalHotkeyManager::stopHeldKeyWatchdog() { invalidate(m_heldKeyWatchdog); }

void GlobalHotkeyManager::heldKeyWatchdogTick()
{
    std::uint16_t keyCode = 0;
    std::uint64_t required = 0;
    bool held = false;
    bool logitechFn = false;
    {
        const std::lock_guard lock(m_hotkeyLock);
        held = m_cached.isHotkeyHeld;
        keyCode = m_cached.keyCode;
        required = m_cached.modifiers;
        logitechFn = m_cached.logitechFunctionHeld;
    }
    // The release was noticed after all, and the watchdog has nothing more to guard.
    if (!held) {
        stopHeldKeyWatchdog();
        return;
    }
    std::uint64_t modifiers = storedModifiers(m_keyboard.heldModifiers());
    // The held modifiers are read from the X state, where Fn does not appear, so the monitor's
    // last report is added.
    if (logitechFn)
        modifiers |= HotkeyConfig::function;
    // A modifier-only hotkey is judged by its modifiers alone, so its key is always taken as down
    // here.
    const bool keyDown
        = HotkeyConfig::isModifierKeyCode(keyCode) || m_keyboard.isKeyDown(HotkeyConfig::x11Keysym(keyCode));
    const bool modifiersDown = allPresent(required, modifiers);
    if (modifiersDown && keyDown)
        return;
    qCCritical(Log::app(), "Watchdog: key/modifiers released but keyUp was missed — forcing stop (mods=%d, key=%d)",
        int(!modifiersDown), int(!keyDown));
    const QString episode = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_remote.warning(QStringLiteral("Hotkey: watchdog detected missed keyUp"), Category::hotkey,
        { { QStringLiteral("episode_id"), episode } });
    // The flag is cleared at once so that the next press is not dropped as a duplicate. The
    // recovery is queued behind whatever was already posted, so a real release waiting there is
    // handled first.
    setCachedHeld(false);
    post([this, episode] { recoverMissedRelease(episode); });
}

void GlobalHotkeyManager::recoverMissedRelease(const QString& episodeId)
{
    stopHeldKeyWatchdog();
    if (m_didToggleOffOnKeyDown) {
        if (onWatchdogRecovery)
            onWatchdogRecovery(episodeId, QStringLiteral("already_stopped_by_toggle"));
        return;
    }
    // The outcome has to be worked out before handleHotkeyUp, which changes both flags. If the
    // press has already ended or become hands-free, the stop is reported as skipped.
    const QString outcome = m_isHotkeyHeld && !m_isToggledOn ? QStringLiteral("stop_requested")
                                                             : QStringLiteral("stop_skipped_state_changed");
    if (onWatchdogRecovery)
        onWatchdogRecovery(episodeId, outcome);
    // Passing false keeps a missed release from being read as a quick tap, which would leave the
    // recording running hands-free.
    handleHotkeyUp(false);
}

// MARK: - Logitech function key

LogitechFunctionKeyMonitor& GlobalHotkeyManager::logitechFunctionKeyMonitor()
{
    // Created on first need and then kept, so later starts and stops use the same monitor and
    // callback.
    if (!m_logitechMonitor) {
        m_logitechMonitor = std::make_unique<LogitechFunctionKeyMonitor>(m_hidrawClassFolder, m_deviceFolder);
        QPointer<GlobalHotkeyManager> self(this);
        m_logitechMonitor->onChange = [self](bool pressed) {
            if (self)
                self->handleLogitechFunctionChange(pressed);
        };
    }
    return *m_logitechMonitor;
}

void GlobalHotkeyManager::handleLogitechFunctionChange(bool pressed)
{
    const bool fnHotkey = m_currentHotkey.keyCode == 63;
    {
        const std::lock_guard lock(m_hotkeyLock);
        // The Fn state is recorded for key code 63 alone, so another hotkey never sees a stray Fn
        // bit from this keyboard.
        m_cached.logitechFunctionHeld = pressed && fnHotkey;
    }
    if (fnHotkey && !m_isRecordingHotkey) {
        // handleModifierFlagsChanged is called as if from the tap, and in that mode it expects the
        // held flag to be set already.
        setCachedHeld(pressed);
        handleModifierFlagsChanged(63, pressed ? HotkeyConfig::function : 0, true);
    }
}

// MARK: - Matching

bool GlobalHotkeyManager::processKeyEvent(const HotkeyKeyEvent& event)
{
    // Decides on the thread that delivers the event, and posts whatever touches the main thread's
    // state. The held flag is updated here straight away, so the next event is judged correctly
    // even if the main thread has not caught up. The result is true when the event was taken as a
    // hotkey or capture key.
    std::uint16_t k = 0;
    std::uint64_t p = 0;
    DictationHotkeyMode mode {};
    {
        const std::lock_guard lock(m_hotkeyLock);
        k = m_cached.keyCode;
        p = m_cached.modifiers;
        mode = m_cached.mode;
    }
    std::uint16_t t = 0;
    std::uint64_t o = 0;
    {
        const std::lock_guard lock(m_hotkeyLock);
        t = m_cached.ttsKeyCode;
        o = m_cached.ttsModifiers;
    }
    bool capturing = false;
    bool logitechFn = false;
    {
        const std::lock_guard lock(m_hotkeyLock);
        capturing = m_cached.isRecordingHotkey;
        logitechFn = m_cached.logitechFunctionHeld;
    }
    const std::uint16_t code = event.keyCode;
    std::uint64_t e = event.flags & modifierMask;
    // Fn is added just for modifier changes, and then only for key code 63 or during a capture.
    // Elsewhere it would make an otherwise exact match fail.
    if (event.type == HotkeyKeyEvent::flagsChanged && ((event.flags & HotkeyConfig::function) || logitechFn)
        && (k == 63 || capturing))
        e |= HotkeyConfig::function;
    const bool dictationMatch = code == k && exactModifiers(e, p);
    const bool readAloudMatch = code == t && exactModifiers(e, o);
    const bool modifierOnly = HotkeyConfig::isModifierKeyCode(k);
    const bool holdStyle = modifierOnly || mode == DictationHotkeyMode::hold;

    // Capture comes before matching, so pressing the present hotkey here records it anew instead
    // of starting a dictation.
    if (capturing) {
        if (event.type == HotkeyKeyEvent::flagsChanged) {
            post([this, code, e] { captureModifierHotkey(code, e); });
            return false;
        }
        if (event.type == HotkeyKeyEvent::keyDown) {
            if (code == escapeKeyCode) {
                post([this] { endCapture(); });
                return true;
            }
            // A key without modifiers cannot become a hotkey in this way, so plain typing passes
            // through and the capture stays open.
            if (e == 0)
                return false;
            std::uint16_t ttsCode = 0;
            std::uint64_t ttsMods = 0;
            {
                const std::lock_guard lock(m_hotkeyLock);
                ttsCode = m_cached.ttsKeyCode;
                ttsMods = m_cached.ttsModifiers;
            }
            // The values are captured by copy. The comparison then uses the read-aloud hotkey as
            // it was when the key was pressed, not as it is when the task runs.
            post([this, code, e, ttsCode, ttsMods] {
                if (code == HotkeyKeyEvent::unknownKey) {
                    // Not a key a hotkey can be stored with: keep capturing.
                    return;
                }
                if (code == ttsCode && e == ttsMods) {
                    m_keyboard.beep();
                    qCCritical(Log::app(), "Hotkey rejected: conflicts with TTS hotkey");
                } else {
                    setCurrentHotkey({ code, e, m_currentHotkey.mode });
                }
                endCapture();
            });
            return true;
        }
    }

    bool capturingTts = false;
    {
        const std::lock_guard lock(m_hotkeyLock);
        capturingTts = m_cached.isRecordingTtsHotkey;
    }
    // Other event types fall through here, so a modifier pressed on the way to a combination does
    // not end the capture.
    if (capturingTts && event.type == HotkeyKeyEvent::keyDown) {
        if (code == escapeKeyCode) {
            post([this] { setIsRecordingTtsHotkey(false); });
            return true;
        }
        if (e == 0)
            return false;
        post([this, code, e, k, p] {
            if (code == HotkeyKeyEvent::unknownKey)
                return;
            if (code == k && e == p) {
                m_keyboard.beep();
                qCCritical(Log::app(), "TTS hotkey rejected: conflicts with dictation hotkey");
            } else {
                setTtsHotkey({ code, e, DictationHotkeyMode::tapOrHold });
            }
            setIsRecordingTtsHotkey(false);
        });
        return true;
    }

    if (!capturing && !capturingTts && holdStyle) {
        if (event.type == HotkeyKeyEvent::keyDown && code == escapeKeyCode && cachedHeld()) {
            // Cleared at once, so a repeated Escape, or one pressed before the main thread gets
            // there, does not cancel a second time.
            setCachedHeld(false);
            post([this] {
                if (m_currentHotkey.isModifierOnly())
                    cancelModifierChord();
                else
                    applyHoldEvent(HoldEvent::cancel);
            });
            return true;
        }
        // Any key pressed together with a modifier-only hotkey makes it part of a shortcut: with
        // Control as the hotkey, Control+C arrives with Control present and cancels. Key presses
        // carry no Fn bit here, so key code 63 uses the held flag instead.
        if (modifierOnly && event.type == HotkeyKeyEvent::keyDown && (k == 63 ? cachedHeld() : allPresent(p, e))) {
            setCachedHeld(false);
            post([this] { cancelModifierChord(); });
        }
        // The release counts whatever the modifiers are by now. For Control+Space, letting go of
        // Control first means that Space comes up with no modifiers, and it still has to end the
        // recording.
        if (!modifierOnly && event.type == HotkeyKeyEvent::keyUp && code == k) {
            bool wasHeld = false;
            {
                const std::lock_guard lock(m_hotkeyLock);
                wasHeld = m_cached.isHotkeyHeld;
                m_cached.isHotkeyHeld = false;
            }
            post([this] { applyHoldEvent(HoldEvent::release); });
            return dictationMatch || wasHeld;
        }
        if (event.type == HotkeyKeyEvent::flagsChanged && modifierOnly) {
            if (e == p) {
                HotkeyConfig hotkey { k, p, mode };
                if (hotkey.matchesModifierKey(code))
                    setCachedHeld(true);
            } else {
                setCachedHeld(false);
            }
            // Posted for matching and other changes alike, because releases and chords are told
            // apart over there.
            post([this, code, e] { handleModifierFlagsChanged(code, e, true); });
            return false;
        }
    }

    // The bare key code is accepted as well, for releases that arrive after the modifiers have
    // gone. The press branch below still asks for the full match.
    const bool dictationKeyEvent = dictationMatch || code == k;
    if (dictationKeyEvent && !readAloudMatch) {
        if (event.type == HotkeyKeyEvent::keyUp) {
            bool paired = false;
            {
                const std::lock_guard lock(m_hotkeyLock);
                paired = std::exchange(m_cached.hotkeyPressPending, false);
            }
            // Keeps the hotkey's key usable for typing. With Control+D as the hotkey, the release
            // of a plain D has no paired press, no matching modifiers and nothing held, so it is
            // passed over.
            if (!paired && !exactModifiers(e, p) && !cachedHeld())
                return false;
            // Measured now and handed over as a value, since by the time the task runs the
            // threshold may have passed.
            const bool quick = checkQuickTap();
            setCachedHeld(false);
            post([this, quick] { handleHotkeyUp(quick); });
            return true;
        }
        if (event.type == HotkeyKeyEvent::keyDown && dictationMatch) {
            // Repeats of a held key are taken but lead to nothing, as does a second press while
            // the key is still marked held.
            if (event.isRepeat)
                return true;
            {
                const std::lock_guard lock(m_hotkeyLock);
                if (m_cached.isHotkeyHeld)
                    return true;
            }
            setPressTime();
            setCachedHeld(true);
            {
                const std::lock_guard lock(m_hotkeyLock);
                // Remembers that a full press was seen, so its release is accepted even if the
                // held flag has been cleared or the modifiers have changed by then.
                m_cached.hotkeyPressPending = true;
            }
            post([this] { handleHotkeyDown(); });
            return true;
        }
    }
    if (event.type == HotkeyKeyEvent::flagsChanged) {
        // Modifier changes matter to a tap-or-hold hotkey just while it is held, as one of its
        // modifiers may have been let go.
        if (!cachedHeld())
            return false;
        const bool quick = checkQuickTap();
        post([this, e, quick] { handleModifierRelease(e, quick); });
        return false;
    }
    // Should both hotkeys be the same combination, dictation wins and read-aloud stays silent.
    if (event.type != HotkeyKeyEvent::keyDown || !readAloudMatch || dictationMatch)
        return false;
    if (event.isRepeat)
        return true;
    post([this] { runReadAloudHotkey(); });
    return true;
}

bool GlobalHotkeyManager::conflictsWithTtsHotkey(std::uint16_t keyCode, std::uint64_t modifiers) const
{
    return HotkeyConfig { keyCode, modifiers, DictationHotkeyMode::tapOrHold }.conflictsWith(m_ttsHotkey);
}

void GlobalHotkeyManager::captureModifierHotkey(std::uint16_t keyCode, std::uint64_t modifiers)
{
    if (!m_isRecordingHotkey)
        return;
    // A single modifier becomes a candidate when it goes down alone and is stored once all
    // modifiers are up. Control down and up gives Control. Control, then Shift, drops the
    // candidate, and letting Shift go first does not bring it back, since that event carries
    // Shift's key code.
    const std::uint64_t own = HotkeyConfig::modifierFlag(keyCode);
    if (own != 0 && modifiers == own) {
        m_pendingModifierHotkey = HotkeyConfig { keyCode, modifiers, DictationHotkeyMode::hold };
        return;
    }
    if (modifiers == 0) {
        if (!m_pendingModifierHotkey)
            return;
        const HotkeyConfig candidate = *m_pendingModifierHotkey;
        m_pendingModifierHotkey.reset();
        // After a conflict the capture stays open, so another key can be tried straight away.
        if (conflictsWithTtsHotkey(candidate.keyCode, candidate.modifiers)) {
            m_keyboard.beep();
            return;
        }
        setCurrentHotkey(candidate);
        setIsRecordingHotkey(false);
        return;
    }
    if (std::popcount(modifiers) > 1)
        m_pendingModifierHotkey.reset();
}

void GlobalHotkeyManager::beginHotkeyRecording()
{
    // A running recording is stopped properly first, because resetHoldState would end it without a
    // callback.
    if (m_holdStateMachine.state == HoldState::capturing)
        applyHoldEvent(HoldEvent::forceStop);
    resetHoldState(true);
    m_pendingModifierHotkey.reset();
    // Keys can be captured only while something is listening. The capture flag is set last, after
    // the old press state is gone.
    ensureListening(QStringLiteral("hotkey capture"));
    setIsRecordingHotkey(true);
}

void GlobalHotkeyManager::runReadAloudHotkey()
{
    // The focused application may hang; its answer is waited for off the
    // main thread and only for a moment.
    QPointer<GlobalHotkeyManager> self(this);
    // The pointer is copied here so that the worker does not reach into the manager, which may be
    // destroyed once the read is over.
    SelectionSource* source = m_selection;
    m_selectionReads.start([self, source] {
        std::optional<QString> text;
        if (source)
            text = source->focusedElementSelectedText(selectionTimeoutMs);
        if (text)
            *text = text->trimmed();
        // The result goes to the application object, which gives the lambda a receiver independent
        // of the manager. Whether the manager still exists is then tested on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text] {
                if (!self)
                    return;
                // A selection of nothing but spaces is empty after trimming and moves on to the
                // next source: first the primary selection, then the clipboard.
                if (text && !text->isEmpty()) {
                    qCInfo(Log::app(), "TTS hotkey: AX extracted %ld chars", long(text->size()));
                    if (self->readText)
                        self->readText(*text);
                    return;
                }
                QString found;
                QString how = QStringLiteral("copied");
                if (self->m_selection) {
                    found = self->m_selection->primarySelection().trimmed();
                    if (found.isEmpty()) {
                        found = self->m_selection->clipboardText().trimmed();
                        how = QStringLiteral("existing");
                    }
                }
                if (found.isEmpty()) {
                    qCCritical(Log::app(), "TTS hotkey: no text available");
                    // All three sources were empty, and the beep is the one sign the user gets.
                    self->m_keyboard.beep();
                    return;
                }
                qCInfo(Log::app(), "TTS hotkey: clipboard %s %ld chars", qPrintable(how), long(found.size()));
                if (self->readText)
                    self->readText(found);
            },
            Qt::QueuedConnection);
    });
}

// MARK: - Fallback path

bool GlobalHotkeyManager::shouldForwardFallbackKeyDown(std::uint16_t keyCode, std::uint64_t flags, bool isRepeat) const
{
    // Works from the cached copy alone, because it runs on the listener's thread. It may let
    // through more than is finally used, as handleFallbackKeyDown tests again.
    const std::lock_guard lock(m_hotkeyLock);
    if (m_cached.isRecordingHotkey)
        return keyCode == escapeKeyCode || flags != 0;
    const bool modifierOnly = HotkeyConfig::isModifierKeyCode(m_cached.keyCode);
    if (keyCode == escapeKeyCode && m_cached.isHotkeyHeld
        && (modifierOnly || m_cached.mode == DictationHotkeyMode::hold))
        return true;
    if (modifierOnly) {
        // Every key pressed with the modifiers of a modifier-only hotkey goes through, repeats
        // included, because it turns the press into a chord and has to cancel it.
        if (allPresent(m_cached.modifiers & modifierMask, flags))
            return true;
        if (isRepeat)
            return false;
    } else if (isRepeat) {
        return false;
    }
    return keyCode == m_cached.keyCode && exactModifiers(flags, m_cached.modifiers);
}

bool GlobalHotkeyManager::shouldForwardFallbackKeyUp(std::uint16_t keyCode) const
{
    const std::lock_guard lock(m_hotkeyLock);
    // Hold-style releases pass even when nothing is marked held, since the state machine may be
    // waiting for one after a cancel. For tap-or-hold, the caller adds releases that belong to a
    // noted press.
    return keyCode == m_cached.keyCode
        && (m_cached.isHotkeyHeld || HotkeyConfig::isModifierKeyCode(m_cached.keyCode)
            || m_cached.mode == DictationHotkeyMode::hold);
}

bool GlobalHotkeyManager::shouldForwardFallbackFlagsChanged() const
{
    const std::lock_guard lock(m_hotkeyLock);
    return m_cached.isHotkeyHeld || m_cached.isRecordingHotkey || HotkeyConfig::isModifierKeyCode(m_cached.keyCode);
}

void GlobalHotkeyManager::handleFallbackKeyDown(const HotkeyKeyEvent& event)
{
    const std::uint64_t flags = event.flags & modifierMask;
    // Escape cancels hold-style hotkeys. For a tap-or-hold hotkey it falls through and is treated
    // like any other key.
    if (!m_isRecordingHotkey && event.keyCode == escapeKeyCode) {
        if (m_currentHotkey.isModifierOnly()) {
            cancelModifierChord();
            return;
        }
        if (m_currentHotkey.mode == DictationHotkeyMode::hold) {
            applyHoldEvent(HoldEvent::cancel);
            return;
        }
    }
    if (!m_isRecordingHotkey && m_currentHotkey.isModifierOnly() && allPresent(m_currentHotkey.modifiers, flags)) {
        cancelModifierChord();
        return;
    }
    if (m_isRecordingHotkey) {
        if (event.keyCode == escapeKeyCode) {
            endCapture();
            return;
        }
        // The capture stays open after a key without modifiers or one that cannot be stored.
        if (flags == 0 || event.keyCode == HotkeyKeyEvent::unknownKey)
            return;
        // Unlike the tap path, which ends the capture on a conflict, this one beeps and waits for
        // another combination.
        if (conflictsWithTtsHotkey(event.keyCode, flags)) {
            m_keyboard.beep();
            return;
        }
        m_pendingModifierHotkey.reset();
        setCurrentHotkey({ event.keyCode, flags, m_currentHotkey.mode });
        setIsRecordingHotkey(false);
        return;
    }
    if (event.keyCode == m_currentHotkey.keyCode && allPresent(m_currentHotkey.modifiers, flags) && !event.isRepeat)
        handleHotkeyDown();
}

void GlobalHotkeyManager::handleFallbackKeyUp(const HotkeyKeyEvent& event, bool paired)
{
    if (event.keyCode != m_currentHotkey.keyCode)
        return;
    if (isHoldStyle()) {
        applyHoldEvent(HoldEvent::release);
        return;
    }
    // The release of a press that toggled off has to reach the press logic
    // too, though nothing is held any more: it ends that press.
    if (!m_isHotkeyHeld && !paired)
        return;
    // Measured with the time noted on the main thread, because the fallback does not record the
    // press time that checkQuickTap reads.
    const bool quick = m_hotkeyPressTime && now() - *m_hotkeyPressTime < quickTapThreshold;
    handleHotkeyUp(quick);
}

void GlobalHotkeyManager::handleFallbackFlagsChanged(const HotkeyKeyEvent& event)
{
    std::uint64_t bits = event.flags & modifierMask;
    bool logitechFn = false;
    {
        const std::lock_guard lock(m_hotkeyLock);
        logitechFn = m_cached.logitechFunctionHeld;
    }
    // Here, as on the tap path, Fn is added just for key code 63 or a capture, so it cannot upset
    // the comparison for other hotkeys.
    if (((event.flags & HotkeyConfig::function) || logitechFn)
        && (m_currentHotkey.keyCode == 63 || m_isRecordingHotkey))
        bits |= HotkeyConfig::function;
    if (m_isRecordingHotkey) {
        captureModifierHotkey(event.keyCode, bits);
    } else if (m_currentHotkey.isModifierOnly()) {
        handleModifierFlagsChanged(event.keyCode, bits, false);
    } else if (m_currentHotkey.mode == DictationHotkeyMode::hold) {
        // A hold-mode press has no quick tap, so false is passed.
        handleModifierRelease(bits, false);
    } else if (m_isHotkeyHeld && !allPresent(m_currentHotkey.modifiers, event.flags)) {
        const bool quick = m_hotkeyPressTime && now() - *m_hotkeyPressTime < quickTapThreshold;
        {
            const std::lock_guard lock(m_hotkeyLock);
            // The modifier's release ends this press. With the mark gone and nothing held, the
            // key's own later release is filtered out and does not end the press twice.
            m_cached.hotkeyPressPending = false;
        }
        handleHotkeyUp(quick);
    }
}

} // namespace corvane
