#pragma once

#include "core/telemetry/RemoteLogger.h"
#include "core/util/RawEnum.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <exception>
#include <optional>

namespace corvane {

class Clock;

// One record of how a feature is used: which feature, which step, in which
// run, from where, with what result and duration. Callers log it as
//
//     RemoteLogger::shared().log(QStringLiteral("Feature usage"), event.logLevel(),
//                                RemoteLogger::Category::general, event.logFields());
//
// (`FeatureUsageEvent::log` does exactly that).
class FeatureUsageEvent {
public:
    enum class Feature { screenRecording, mcp };

    FeatureUsageEvent(Feature feature, QString event, QString runID, QString source,
        std::optional<QString> stage = std::nullopt, std::optional<QString> result = std::nullopt,
        std::optional<qint64> durationMilliseconds = std::nullopt, const QMap<QString, QString>& fields = {});

    Feature feature() const { return m_feature; }
    const QString& event() const { return m_event; }
    const QString& runID() const { return m_runID; }
    const QString& source() const { return m_source; }
    const std::optional<QString>& stage() const { return m_stage; }
    const std::optional<QString>& result() const { return m_result; }
    const std::optional<qint64>& durationMilliseconds() const { return m_durationMilliseconds; }
    // Only the allowed keys survive construction.
    const QMap<QString, QString>& fields() const { return m_fields; }

    // The 17 keys extra fields may use.
    static const QSet<QString>& allowedFieldKeys();

    // The record as remote-log metadata: the extra fields, then "feature",
    // "event" ("<feature>.<event>"), "usage_run_id", "source", and "stage",
    // "result" and "duration_ms" (negative written as 0) when present.
    RemoteLogger::Metadata logFields() const;
    // warning for the result "blocked", error for "failure", info otherwise.
    RemoteLogger::Level logLevel() const;
    // Sends the record through `logger` with the message "Feature usage".
    void log(RemoteLogger& logger) const;

    // Seconds on the clock's monotonic time, the start stamp for
    // `elapsedMilliseconds`.
    static double uptimeSeconds(const Clock& clock);
    static double uptimeSeconds();
    // Whole milliseconds since `startUptimeSeconds`; 0 when that is in the future.
    static qint64 elapsedMilliseconds(double startUptimeSeconds, const Clock& clock);
    static qint64 elapsedMilliseconds(double startUptimeSeconds);

    // "error_domain" (first 80 characters) and "error_code" (decimal).
    static QMap<QString, QString> errorFields(const QString& domain, qint64 code);
    // For an error object: its type name ("corvane.UrlError") and, for URL
    // errors, their code (0 for other errors).
    static QMap<QString, QString> errorFields(const std::exception& error);

    // An MCP client's self-reported name reduced to a known family: "unknown"
    // when absent, else the first of claude, cursor, codex, windsurf, gemini
    // that the lower-cased name contains, else "other".
    static QString mcpClientName(const std::optional<QString>& name);

private:
    Feature m_feature;
    QString m_event;
    QString m_runID;
    QString m_source;
    std::optional<QString> m_stage;
    std::optional<QString> m_result;
    std::optional<qint64> m_durationMilliseconds;
    QMap<QString, QString> m_fields;
};

template <> struct RawEnumTraits<FeatureUsageEvent::Feature> {
    using F = FeatureUsageEvent::Feature;
    static constexpr std::array values { RawCase<F> { F::screenRecording, "screen_recording" },
        RawCase<F> { F::mcp, "mcp" } };
};

} // namespace corvane
