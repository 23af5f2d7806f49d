/*
 * Tracks how far an editor session has loaded in two copies: m_state changes as soon as a call
 * comes in, and m_readiness is the published one, which copyReadiness() updates and announces. A
 * new session is published a turn later, applied content at once. Publishing a new session without
 * content starts a wait that marks its loading as delayed.
 */
#include "app/ui/note/FullHeightEditor.h"

#include "core/async/Clock.h"

#include <QPointer>

namespace corvane {

FullHeightEditor::FullHeightEditor(Clock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? *clock : Clock::system())
{
}

void FullHeightEditor::copyReadiness()
{
    // Must be worked out before the assignment below makes both IDs equal.
    const bool sessionChanged = m_readiness.sessionID != m_state.sessionID;
    if (m_readiness == m_state)
        return;
    m_readiness = m_state;
    Q_EMIT readinessChanged();
    if (sessionChanged)
        restartDelayedLoadingWait();
}

void FullHeightEditor::restartDelayedLoadingWait()
{
    // Keyed by the session drawing shows: a new one restarts the wait.
    if (m_wait) {
        m_clock.cancel(*m_wait);
        m_wait.reset();
    }
    if (!m_readiness.sessionID || m_readiness.isContentApplied)
        return;
    const QUuid session = *m_readiness.sessionID;
    m_wait = m_clock.schedule(delayedLoadingMs, this, [this, session] {
        m_wait.reset();
        if (m_state.markDelayedLoading(session))
            copyReadiness();
    });
}

void FullHeightEditor::sessionActivated(const QUuid& session)
{
    if (onSessionActivated)
        onSessionActivated(session);
    m_state = EditorReadinessState { session, false, false };
    // Drawing takes the new session one turn later, if it is still current.
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            // If A and then B are activated in one turn, A's queued call finds B current and does
            // nothing.
            if (m_state.sessionID == session)
                copyReadiness();
        },
        Qt::QueuedConnection);
}

void FullHeightEditor::contentApplied(const QUuid& session)
{
    if (!m_state.markContentApplied(session))
        return;
    copyReadiness();
    if (m_wait) {
        m_clock.cancel(*m_wait);
        m_wait.reset();
    }
    if (onContentApplied)
        onContentApplied(session);
}

} // namespace corvane
