/*
 * Tracks who uses the on-device models and whether they are kept warm, need a reload or are
 * suspended. The public operations update this state, signal real changes, and mostly end in
 * `reconcile`, which runs after the new state is in place. Users and suspension exclude each
 * other: registering fails while suspended, and suspending fails while there are users.
 */
#include "app/transcription/models/LocalModelRuntime.h"

#include "core/util/Localized.h"

namespace corvane {

QString LocalModelRuntimeError::description() const
{
    return localized("local_models.error_busy", "The on-device models are busy. Try again in a moment.");
}

QUuid LocalModelRuntimeBase::registerUser(const CancellationToken& token)
{
    token.throwIfCancelled();
    if (m_isSuspended)
        throw LocalModelRuntimeError::busy();
    const QUuid user = QUuid::createUuid();
    m_users.insert(user);
    Q_EMIT usersChanged();
    Q_EMIT changed();
    return user;
}

void LocalModelRuntimeBase::releaseUser(const QUuid& user)
{
    // Releasing an unknown or already released id signals nothing, but still reconciles.
    if (m_users.remove(user)) {
        Q_EMIT usersChanged();
        Q_EMIT changed();
    }
    reconcile(false);
}

void LocalModelRuntimeBase::setKeepWarm(bool keepWarm)
{
    // Worked out before the field is overwritten; setting true twice passes true to `reconcile`
    // just the first time.
    const bool turnedOn = keepWarm && !m_keepWarm;
    m_keepWarm = keepWarm;
    reconcile(turnedOn);
}

void LocalModelRuntimeBase::markNeedsReload()
{
    m_needsReload = true;
    reconcile(true);
}

void LocalModelRuntimeBase::suspend()
{
    // A second `suspend` throws, whereas a second `resume` changes nothing and emits no suspension
    // signal.
    if (!m_users.isEmpty() || m_isSuspended)
        throw LocalModelRuntimeError::busy();
    setSuspended(true);
    reconcile(false);
}

void LocalModelRuntimeBase::resume()
{
    setSuspended(false);
    reconcile(false);
}

void LocalModelRuntimeBase::setState(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
    Q_EMIT changed();
}

void LocalModelRuntimeBase::setSuspended(bool suspended)
{
    if (suspended == m_isSuspended)
        return;
    m_isSuspended = suspended;
    Q_EMIT isSuspendedChanged();
    Q_EMIT changed();
}

} // namespace corvane
