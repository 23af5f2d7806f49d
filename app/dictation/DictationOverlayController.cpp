/*
 * Turns calls from dictation and read-aloud into one pill state, which updateContent pushes whole
 * to a window made on first need. While a recording is shown, a chain of timed ticks reads the
 * recorder and picks the next state. Three counters make late callbacks harmless:
 * m_stateGeneration for delayed dismissals, m_timerGeneration for ticks and m_visibilityGeneration
 * for the end of a fade. A new method that shows a state should raise m_stateGeneration, or an
 * older dismissal can close it.
 */
#include "app/dictation/DictationOverlayController.h"

#include "app/diagnostics/AppLogs.h"
#include "app/dictation/DictationMicrophone.h"
#include "app/hotkeys/HotkeyConfig.h"
#include "platform/defaults/UserDefaults.h"

namespace corvane {

using Kind = DictationPillState::Kind;

// m_defaults and m_clock are initialized from m_deps, not from the moved-from parameter, so m_deps
// must stay declared before them in the class.
DictationOverlayController::DictationOverlayController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_defaults(m_deps.defaults ? *m_deps.defaults : UserDefaults::standard())
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
{
    if (m_deps.showDictationHint) {
        // The value current at subscription is not a change.
        auto initial = std::make_shared<bool>(true);
        QPointer<DictationOverlayController> self(this);
        m_hintSubscription = m_deps.showDictationHint->subscribe([self, initial](const bool& value) {
            if (*initial)
                return;
            // The setting holds the value only after its subscribers ran.
            QMetaObject::invokeMethod(
                self.data(),
                [self, value] {
                    // Checked when the queued call runs, since the state may have changed since
                    // the setting did. During any other state the change waits for dismiss, which
                    // reads the setting again.
                    if (!self || self->m_pillState.kind != Kind::idle)
                        return;
                    if (value)
                        self->showIdle();
                    else
                        self->hideWindow();
                },
                Qt::QueuedConnection);
        });
        *initial = false;
    }
    m_defaultsConnection = connect(&m_defaults, &UserDefaults::changed, this, [this] {
        if (m_defaultsDebounce)
            m_clock.cancel(*m_defaultsDebounce);
        // Each change restarts the delay, so a burst of changes leads to one refresh, 100 ms after
        // the last. The refresh matters because the hotkey text is loaded from the defaults.
        m_defaultsDebounce = m_clock.schedule(defaultsDebounceMs, this, [this] {
            m_defaultsDebounce.reset();
            if (m_isVisible)
                updateContent();
        });
    });
}

DictationOverlayController::~DictationOverlayController()
{
    stopUpdateTimer();
    if (m_defaultsDebounce)
        m_clock.cancel(*m_defaultsDebounce);
}

bool DictationOverlayController::hintEnabled() const
{
    // Without a setting the hint counts as enabled.
    return m_deps.showDictationHint ? m_deps.showDictationHint->value() : true;
}

void DictationOverlayController::ensureWindow()
{
    // With no factory the window stays null. State is still tracked then, while updateContent,
    // showWindow and hideWindow return early.
    if (!m_pillWindow && m_deps.makeWindow)
        m_pillWindow = m_deps.makeWindow();
}

void DictationOverlayController::showIdle()
{
    // A visible pill is left alone, so a late call cannot replace a recording or a notice with the
    // idle look.
    if (!hintEnabled() || m_isVisible)
        return;
    ensureWindow();
    m_pillState = DictationPillState::idle();
    updateContent();
    showWindow();
}

void DictationOverlayController::showRecording(DictationMicrophone* recorder)
{
    // Voids a pending dismissal. If success was shown at 0 ms and a recording starts at 800 ms,
    // the callback due at 1200 ms finds a different number and does nothing.
    ++m_stateGeneration;
    m_currentRecorder = recorder;
    ensureWindow();
    showWindow();
    m_pillState = DictationPillState::recording(0, {});
    updateContent();
    startUpdateTimer();
}

void DictationOverlayController::showStatus(Kind kind)
{
    ++m_stateGeneration;
    // The poll has to end first, or the next tick would put the recorder's state over this one.
    stopUpdateTimer();
    m_pillState = DictationPillState::of(kind);
    updateContent();
}

void DictationOverlayController::showProcessing() { showStatus(Kind::processing); }

void DictationOverlayController::showPreparingModel() { showStatus(Kind::preparingModel); }

void DictationOverlayController::dismissLater(qint64 delayMs)
{
    // Captures the number of the state being shown. A tap that dismisses early does not change it,
    // so the callback then merely sets the idle state again.
    const qint64 generation = m_stateGeneration;
    m_clock.schedule(delayMs, this, [this, generation] {
        if (m_stateGeneration == generation)
            dismiss();
    });
}

void DictationOverlayController::showSuccess()
{
    ++m_stateGeneration;
    m_pillState = DictationPillState::of(Kind::success);
    updateContent();
    dismissLater(successDismissMs);
}

void DictationOverlayController::showError(const QString& message)
{
    ++m_stateGeneration;
    m_pillState = DictationPillState::error(message);
    updateContent();
    dismissLater(errorDismissMs);
}

void DictationOverlayController::showNotice(const QString& message)
{
    ++m_stateGeneration;
    // A running poll would replace the notice at its next tick.
    stopUpdateTimer();
    ensureWindow();
    showWindow();
    m_pillState = DictationPillState::notice(message);
    updateContent();
    dismissLater(noticeDismissMs);
}

void DictationOverlayController::dismiss()
{
    stopUpdateTimer();
    m_currentRecorder.clear();
    // With the hint enabled the window stays up as the idle pill; otherwise it fades out below.
    m_pillState = DictationPillState::idle();
    updateContent();
    if (!hintEnabled())
        hideWindow();
}

void DictationOverlayController::beginReadAloud()
{
    ++m_stateGeneration;
    // Must be read before showWindow, which sets m_isVisible.
    m_wasVisibleBeforeTTS = m_isVisible;
    ensureWindow();
    showWindow();
    m_pillState = DictationPillState::of(Kind::ttsSynthesizing);
    updateContent();
}

void DictationOverlayController::showReadAloudPlaying()
{
    ++m_stateGeneration;
    m_pillState = DictationPillState::of(Kind::ttsPlaying);
    updateContent();
}

void DictationOverlayController::endReadAloud()
{
    ++m_stateGeneration;
    stopUpdateTimer();
    m_currentRecorder.clear();
    hideWindow();
    // The 500 ms wait outlasts the 200 ms fade, so the pill is gone before it returns. If
    // something else opened it meanwhile, showIdle sees it visible and does nothing.
    if (m_wasVisibleBeforeTTS && hintEnabled())
        m_clock.schedule(idleReturnAfterReadAloudMs, this, [this] { showIdle(); });
}

void DictationOverlayController::updateContent()
{
    if (!m_pillWindow)
        return;
    UnifiedDictationPill pill;
    pill.state = m_pillState;
    // The callbacks go to the window, so they hold a guarded pointer and do nothing once the
    // controller is destroyed.
    QPointer<DictationOverlayController> self(this);
    pill.onTap = [self] {
        if (self)
            self->handlePillTap();
    };
    pill.onIdleTap = [self] {
        if (self)
            self->handleIdleTap();
    };
    pill.hotkeyString = hotkeyDisplayString();
    pill.showHint = hintEnabled();
    m_pillWindow->setContent(pill);
}

QString DictationOverlayController::hotkeyDisplayString() const
{
    return HotkeyConfig::load(
        m_defaults, QString::fromLatin1(HotkeyConfig::dictationKey), HotkeyConfig::defaultDictation())
        .displayString();
}

void DictationOverlayController::showWindow()
{
    if (m_isVisible || !m_pillWindow)
        return;
    m_isVisible = true;
    ++m_visibilityGeneration;
    // Fully transparent before it is ordered front, so the pill fades in rather than appearing at
    // its previous alpha.
    m_pillWindow->setAlpha(0);
    m_pillWindow->orderFront();
    m_pillWindow->animateAlpha(1, int(fadeMs));
}

void DictationOverlayController::hideWindow()
{
    if (!m_isVisible || !m_pillWindow)
        return;
    // Cleared when the fade starts, not when it ends, so that showWindow works during the fade
    // instead of returning early.
    m_isVisible = false;
    const quint64 generation = ++m_visibilityGeneration;
    m_pillWindow->animateAlpha(0, int(fadeMs));
    m_clock.schedule(fadeMs, this, [this, generation] {
        // A show during the fade keeps the window on screen.
        if (generation == m_visibilityGeneration && m_pillWindow)
            m_pillWindow->orderOut();
    });
}

void DictationOverlayController::startUpdateTimer()
{
    stopUpdateTimer();
    scheduleNextTick(++m_timerGeneration);
}

void DictationOverlayController::scheduleNextTick(quint64 generation)
{
    m_updateTimer = m_clock.schedule(pollMs, this, [this, generation] {
        if (generation != m_timerGeneration)
            return;
        // Queue the next tick before the update. updateFromRecorder may stop the timer, and that
        // has to cancel this new tick; queued afterwards, it would restart the poll just ended.
        scheduleNextTick(generation);
        updateFromRecorder();
    });
}

void DictationOverlayController::stopUpdateTimer()
{
    // Raising the number disarms a tick even if its callback can no longer be cancelled.
    ++m_timerGeneration;
    if (m_updateTimer)
        m_clock.cancel(*m_updateTimer);
    m_updateTimer.reset();
}

void DictationOverlayController::updateFromRecorder()
{
    DictationMicrophone* recorder = m_currentRecorder.data();
    if (recorder && recorder->isTransitioning()) {
        m_pillState = DictationPillState::of(Kind::waitingForAudio);
        updateContent();
        return;
    }
    if (recorder && recorder->isRecording()) {
        const double duration = recorder->recordingDuration();
        // The first half second counts as recording even without audio. With no buffer yet, 0.3 s
        // shows recording and 0.7 s shows waitingForAudio; the first buffer brings recording back.
        if (recorder->hasReceivedFirstBuffer() || duration <= 0.5)
            m_pillState = DictationPillState::recording(duration, recorder->audioLevels());
        else
            m_pillState = DictationPillState::of(Kind::waitingForAudio);
        updateContent();
        return;
    }
    // The recorder is idle, or deleted and so null here, which ends the poll. The three states
    // tested next stay up, since later calls or their own delay replace them.
    stopUpdateTimer();
    const Kind kind = m_pillState.kind;
    if (kind == Kind::processing || kind == Kind::preparingModel || kind == Kind::success)
        return;
    if (recorder && recorder->errorMessage())
        showError(*recorder->errorMessage());
    else
        dismiss();
}

void DictationOverlayController::handlePillTap()
{
    switch (m_pillState.kind) {
    case Kind::recording:
    case Kind::waitingForAudio:
        if (m_actions.stopDictation)
            m_actions.stopDictation();
        break;
    case Kind::error:
    case Kind::notice:
        dismiss();
        break;
    case Kind::ttsSynthesizing:
    case Kind::ttsPlaying:
        if (m_actions.stopReadAloud)
            m_actions.stopReadAloud();
        break;
    // Processing, preparingModel and success ignore taps. The idle pill has its own callback,
    // handleIdleTap.
    default:
        break;
    }
}

void DictationOverlayController::handleIdleTap()
{
    // An unset isRecording action counts as not recording.
    const auto recording = [this] { return m_actions.isRecording && m_actions.isRecording(); };
    if (recording())
        return;
    qCInfo(AppLogs::app, "Pill click: Starting dictation...");
    if (!recording() && m_actions.startDictation)
        m_actions.startDictation(QStringLiteral("pill"));
}

} // namespace corvane
