#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "core/async/Clock.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/RawEnum.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// Whether the current editor session's content is shown yet, and whether the
// loading indicator is due.
struct EditorReadinessState {
    std::optional<QUuid> sessionID;
    bool isContentApplied = false;
    bool showDelayedLoading = false;

    // Only for the current session whose content is not applied yet.
    bool markDelayedLoading(const QUuid& session);
    // Only for the current session; true again when already applied.
    bool markContentApplied(const QUuid& session);

    friend bool operator==(const EditorReadinessState&, const EditorReadinessState&) = default;
};

// The one readiness state of an editor host view, shared by its delayed
// indicator and the editor's callbacks. Main thread.
class EditorReadinessAuthority : public QObject {
    Q_OBJECT
public:
    // The page gets this long to show its content before the indicator.
    static constexpr qint64 delayedLoadingMs = 100;

    explicit EditorReadinessAuthority(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~EditorReadinessAuthority() override;

    const EditorReadinessState& state() const { return m_state; }

    // A new session starts loading; the indicator becomes due after the
    // delay unless its content is applied first. Replaces any earlier one.
    void beginSession(const QUuid& session);
    bool markContentApplied(const QUuid& session);

Q_SIGNALS:
    void stateChanged(const EditorReadinessState& state);

private:
    void cancelDelay();

    Clock& m_clock;
    EditorReadinessState m_state;
    std::optional<Clock::TimerId> m_delay;
};

// How an editor host got its web view.
enum class EditorLeaseSource { warm, warming, cold };
// How an editor event ended; only `failure` counts as a failure.
enum class EditorTelemetryResult { success, failure, javascript, fallback, unavailable };

template <> struct RawEnumTraits<EditorLeaseSource> {
    using S = EditorLeaseSource;
    static constexpr std::array values { RawCase<S> { S::warm, "warm" }, RawCase<S> { S::warming, "warming_adopted" },
        RawCase<S> { S::cold, "cold" } };
};

template <> struct RawEnumTraits<EditorTelemetryResult> {
    using R = EditorTelemetryResult;
    static constexpr std::array values { RawCase<R> { R::success, "success" }, RawCase<R> { R::failure, "failure" },
        RawCase<R> { R::javascript, "javascript" }, RawCase<R> { R::fallback, "fallback" },
        RawCase<R> { R::unavailable, "unavailable" } };
};

// The editor's notable moments, reported in one format to the system log
// and the remote logger.
namespace EditorTelemetry {

struct Severity {
    RemoteLogger::Level level;
    RemoteLogger::Category category;
    friend bool operator==(const Severity&, const Severity&) = default;
};

// Saves and dropped snapshots are storage matters; other failures are
// warnings; everything else is information.
Severity severity(const QString& event, std::optional<EditorTelemetryResult> result,
    std::optional<bool> contentAtRisk = std::nullopt);

// "empty", "small" (below 1,000 characters), "medium" (below 10,000) or
// "large", counted in user-perceived characters.
QString sizeBucket(const QString& markdown);

// Writes "EditorTelemetry event=<event>" to the editor's log, then sends
// "Editor telemetry" with `metadata` and "event" to `sink`.
void emitEvent(const RemoteLogSink& sink, const QString& event, RemoteLogger::Metadata metadata, Severity severity);
void recordLease(const RemoteLogSink& sink, EditorLeaseSource source);

// The editor's system-log category, "io.velbor.corvane.Editor".
const QLoggingCategory& log();

} // namespace EditorTelemetry

} // namespace corvane
