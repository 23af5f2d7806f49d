/*
 * Follows the stream's connection attempts and decides when a connection counts as stable.
 * beginAttempt issues an id, record takes signals under that id, and finishAttempt closes it and
 * returns figures for logging. Calls with any other id change nothing, so late news from a
 * replaced attempt is ignored. Failure counters run across attempts and are cleared on reaching
 * stability.
 */
#include "app/server/UserSSEConnectionState.h"

#include <algorithm>

namespace corvane {

namespace {

// Negative spans are shown as 0.0; 12.34 becomes "12.3".
QString seconds(double value) { return QString::asprintf("%.1f", std::max(0.0, value)); }
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString UserSSEConnectionSignal::toRaw(OpenSource source)
{
    return source == OpenSource::responseHeaders ? QStringLiteral("response_headers") : QStringLiteral("legacy_frame");
}

std::optional<UserSSEConnectionSignal::OpenSource> UserSSEConnectionSignal::openSource(const QString& raw)
{
    if (raw == QLatin1String("response_headers"))
        return OpenSource::responseHeaders;
    if (raw == QLatin1String("legacy_frame"))
        return OpenSource::legacyFrame;
    return std::nullopt;
}

// Clears what belongs to a single attempt. The retry, disconnect, short-lived and failure counters
// survive, as does hasFinishedAttempt.
QUuid UserSSEConnectionState::beginAttempt(double now)
{
    const QUuid attempt = QUuid::createUuid();
    activeAttempt = attempt;
    attemptStartedAt = now;
    openedAt.reset();
    openSource.reset();
    lastHeartbeatAt.reset();
    stable = false;
    heartbeatCount = 0;
    businessEventCount = 0;
    return attempt;
}

// True at most once per attempt. Opened at 100.0, it answers false at 109.9, true at 110.0 and
// false afterwards.
bool UserSSEConnectionState::checkStability(double now)
{
    if (stable || !openedAt || now - *openedAt < stableAfterSeconds)
        return false;
    stable = true;
    retryCount = 0;
    disconnectCount = 0;
    shortLivedCount = 0;
    consecutiveFailures = 0;
    return true;
}

UserSSEConnectionState::SignalOutcome UserSSEConnectionState::record(
    const UserSSEConnectionSignal& signal, const QUuid& attempt, double now)
{
    SignalOutcome outcome;
    if (activeAttempt != attempt)
        return outcome;
    if (signal.kind == UserSSEConnectionSignal::Kind::heartbeat) {
        ++heartbeatCount;
        lastHeartbeatAt = now;
    } else if (!openedAt) {
        // Only the first opened signal sets the time and source; a repeat would otherwise restart
        // the stability clock.
        openedAt = now;
        openSource = signal.source;
        outcome.openedSource = signal.source;
        outcome.isReconnect = hasFinishedAttempt;
    }
    // No timer runs here, so stability is noticed when a signal arrives or the attempt finishes.
    outcome.becameStable = checkStability(now);
    return outcome;
}

std::optional<UserSSEConnectionState::AttemptOutcome> UserSSEConnectionState::finishAttempt(
    const QUuid& attempt, bool failed, double now)
{
    if (!activeAttempt || *activeAttempt != attempt)
        return std::nullopt;
    AttemptOutcome outcome;
    // Must precede the counting below. With four failures behind it, a connection that proves
    // stable only now resets to 0 and then counts its own end as 1.
    outcome.becameStable = checkStability(now);
    // An attempt that never opened is measured from its start.
    const double reference = openedAt.value_or(attemptStartedAt);
    ++consecutiveFailures;
    ++(failed ? retryCount : disconnectCount);
    if (now - reference < stableAfterSeconds)
        ++shortLivedCount;
    else
        shortLivedCount = 0;

    QMap<QString, QString>& m = outcome.metadata;
    m.insert(QStringLiteral("connection_duration_seconds"), seconds(now - attemptStartedAt));
    m.insert(QStringLiteral("transport_confirmed"), flag(openedAt.has_value()));
    m.insert(QStringLiteral("transport_stable"), flag(stable));
    m.insert(QStringLiteral("open_source"),
        openSource ? UserSSEConnectionSignal::toRaw(*openSource) : QStringLiteral("unconfirmed"));
    m.insert(QStringLiteral("heartbeat_count"), QString::number(heartbeatCount));
    m.insert(QStringLiteral("business_event_received_count"), QString::number(businessEventCount));
    m.insert(QStringLiteral("consecutive_failures"), QString::number(consecutiveFailures));
    m.insert(QStringLiteral("retry_count"), QString::number(retryCount));
    m.insert(QStringLiteral("disconnect_count"), QString::number(disconnectCount));
    m.insert(QStringLiteral("short_lived_count"), QString::number(shortLivedCount));
    // Left out, not written as zero, when the connection never opened.
    if (openedAt)
        m.insert(QStringLiteral("transport_duration_seconds"), seconds(now - *openedAt));
    if (lastHeartbeatAt)
        m.insert(QStringLiteral("last_heartbeat_age_seconds"), seconds(now - *lastHeartbeatAt));

    // Only the id is cleared, so a second finish gives nothing while the other fields stay
    // readable until the next attempt.
    activeAttempt.reset();
    hasFinishedAttempt = true;
    outcome.endedUnstable = !stable;
    return outcome;
}

} // namespace corvane
