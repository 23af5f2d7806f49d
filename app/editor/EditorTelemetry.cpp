/*
 * Tracks whether an editor session's content is up, and reports editor events. Beginning a session
 * replaces the state and arms a timer; content that arrives first cancels the timer, otherwise it
 * turns the delayed indicator on. Both paths check the session id, so an answer meant for an
 * earlier session changes nothing. The reporting functions keep no state: they grade an event and
 * write it to the system log and the sink.
 */
#include "app/editor/EditorTelemetry.h"

#include "core/telemetry/Log.h"
#include "core/util/Graphemes.h"

namespace corvane {

bool EditorReadinessState::markDelayedLoading(const QUuid& session)
{
    // An unset sessionID never equals a given id, so nothing is marked before the first session.
    if (sessionID != session || isContentApplied)
        return false;
    showDelayedLoading = true;
    return true;
}

bool EditorReadinessState::markContentApplied(const QUuid& session)
{
    if (sessionID != session)
        return false;
    isContentApplied = true;
    // Takes the indicator down again when the content arrives after the delay has run out.
    showDelayedLoading = false;
    return true;
}

EditorReadinessAuthority::EditorReadinessAuthority(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

EditorReadinessAuthority::~EditorReadinessAuthority() { cancelDelay(); }

void EditorReadinessAuthority::cancelDelay()
{
    if (m_delay)
        m_clock.cancel(*m_delay);
    m_delay.reset();
}

void EditorReadinessAuthority::beginSession(const QUuid& session)
{
    // The old timer goes first: assigning m_delay below would lose the id needed to cancel it.
    cancelDelay();
    m_state = { session, false, false };
    Q_EMIT stateChanged(m_state);
    m_delay = m_clock.schedule(delayedLoadingMs, this, [this, session] {
        m_delay.reset();
        // A late timer of an earlier session finds another id and does nothing.
        if (m_state.markDelayedLoading(session))
            Q_EMIT stateChanged(m_state);
    });
}

bool EditorReadinessAuthority::markContentApplied(const QUuid& session)
{
    if (!m_state.markContentApplied(session))
        return false;
    cancelDelay();
    Q_EMIT stateChanged(m_state);
    return true;
}

namespace EditorTelemetry {

Severity severity(const QString& event, std::optional<EditorTelemetryResult> result, std::optional<bool> contentAtRisk)
{
    using Level = RemoteLogger::Level;
    using Category = RemoteLogger::Category;
    // A missing result also differs from failure, so an event without one, such as a lease, is
    // graded as info.
    if (result != EditorTelemetryResult::failure)
        return { Level::info, Category::general };
    // Only an explicit false lowers the level; with nullopt a dropped snapshot falls through to
    // the error below.
    if (event == QLatin1String("snapshot_dropped") && contentAtRisk == false)
        return { Level::warning, Category::storage };
    if (event == QLatin1String("save") || event == QLatin1String("snapshot_dropped"))
        return { Level::error, Category::storage };
    return { Level::warning, Category::general };
}

// Graphemes never outnumber UTF-16 units, so a string below 1,000 units needs no real count. 1,200
// units made of 600 two-unit emoji count as 600 and give "small".
QString sizeBucket(const QString& markdown)
{
    if (markdown.isEmpty())
        return QStringLiteral("empty");
    // Counting stops being needed past the last boundary.
    const qsizetype count = markdown.size() < 1000 ? markdown.size() : graphemeCount(markdown);
    if (count < 1000)
        return QStringLiteral("small");
    if (count < 10000)
        return QStringLiteral("medium");
    return QStringLiteral("large");
}

const QLoggingCategory& log() { return Log::namedLogger(QStringLiteral("io.velbor.corvane.Editor")); }

void emitEvent(const RemoteLogSink& sink, const QString& event, RemoteLogger::Metadata metadata, Severity severity)
{
    qCInfo(log).noquote() << QStringLiteral("EditorTelemetry event=%1").arg(event);
    metadata.insert(QStringLiteral("event"), event);
    sink.write(QStringLiteral("Editor telemetry"), severity.level, severity.category, metadata);
}

void recordLease(const RemoteLogSink& sink, EditorLeaseSource source)
{
    emitEvent(sink, QStringLiteral("lease"), { { QStringLiteral("lease_source"), toRaw(source) } },
        severity(QStringLiteral("lease"), std::nullopt));
}

} // namespace EditorTelemetry

} // namespace corvane
