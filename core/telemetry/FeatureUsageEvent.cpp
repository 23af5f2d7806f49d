/*
 * Turns one step of a feature's use into a metadata map and a severity for the remote log, and
 * supplies helpers for filling such a record. The constructor filters the caller's extra fields
 * against a fixed key list, so logFields() can merge them without checking again, and log() sends
 * that map at the level logLevel() picks. Timing takes two calls: stamp the start with
 * uptimeSeconds(), then pass the stamp to elapsedMilliseconds() on the same clock.
 */
#include "core/telemetry/FeatureUsageEvent.h"

#include "core/async/Clock.h"
#include "platform/network/UrlError.h"

#include <cmath>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace corvane {

FeatureUsageEvent::FeatureUsageEvent(Feature feature, QString event, QString runID, QString source,
    std::optional<QString> stage, std::optional<QString> result, std::optional<qint64> durationMilliseconds,
    const QMap<QString, QString>& fields)
    : m_feature(feature)
    , m_event(std::move(event))
    , m_runID(std::move(runID))
    , m_source(std::move(source))
    , m_stage(std::move(stage))
    , m_result(std::move(result))
    , m_durationMilliseconds(durationMilliseconds)
{
    // Unknown keys are dropped silently, so a new field needs its key in allowedFieldKeys() before
    // it can reach the log.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (allowedFieldKeys().contains(it.key()))
            m_fields.insert(it.key(), it.value());
    }
}

const QSet<QString>& FeatureUsageEvent::allowedFieldKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> set;
        for (const char* key : { "format", "fps", "microphone_enabled", "duration_seconds", "output_bytes",
                 "permission", "reason", "error_domain", "error_code", "client", "tool_name", "operation_id",
                 "tool_count", "selection_source", "configured", "attempt", "config_target" })
            set.insert(QString::fromLatin1(key));
        return set;
    }();
    return keys;
}

RemoteLogger::Metadata FeatureUsageEvent::logFields() const
{
    // None of the allowed extra keys equals a key inserted below, so the inserts cannot overwrite
    // a caller's field.
    RemoteLogger::Metadata out = m_fields;
    const QString feature = toRaw(m_feature);
    out.insert(QStringLiteral("feature"), feature);
    out.insert(QStringLiteral("event"), feature + u'.' + m_event);
    out.insert(QStringLiteral("usage_run_id"), m_runID);
    out.insert(QStringLiteral("source"), m_source);
    if (m_stage)
        out.insert(QStringLiteral("stage"), *m_stage);
    if (m_result)
        out.insert(QStringLiteral("result"), *m_result);
    if (m_durationMilliseconds)
        out.insert(QStringLiteral("duration_ms"), QString::number(std::max<qint64>(0, *m_durationMilliseconds)));
    return out;
}

RemoteLogger::Level FeatureUsageEvent::logLevel() const
{
    // An absent result equals neither literal and falls through to info.
    if (m_result == u"blocked")
        return RemoteLogger::Level::warning;
    if (m_result == u"failure")
        return RemoteLogger::Level::error;
    return RemoteLogger::Level::info;
}

void FeatureUsageEvent::log(RemoteLogger& logger) const
{
    logger.log(QStringLiteral("Feature usage"), logLevel(), RemoteLogger::Category::general, logFields());
}

double FeatureUsageEvent::uptimeSeconds(const Clock& clock) { return double(clock.monotonicMs()) / 1000.0; }

double FeatureUsageEvent::uptimeSeconds() { return uptimeSeconds(Clock::system()); }

qint64 FeatureUsageEvent::elapsedMilliseconds(double startUptimeSeconds, const Clock& clock)
{
    // Truncation drops part milliseconds: a start stamp of 12.5 read when the clock stands at
    // 14250 ms gives 1750. A negative or NaN difference fails the test below and becomes 0.
    const double ms = std::trunc((uptimeSeconds(clock) - startUptimeSeconds) * 1000.0);
    return ms > 0 ? qint64(ms) : 0;
}

qint64 FeatureUsageEvent::elapsedMilliseconds(double startUptimeSeconds)
{
    return elapsedMilliseconds(startUptimeSeconds, Clock::system());
}

QMap<QString, QString> FeatureUsageEvent::errorFields(const QString& domain, qint64 code)
{
    return {
        { QStringLiteral("error_domain"), domain.left(80) },
        { QStringLiteral("error_code"), QString::number(code) },
    };
}

QMap<QString, QString> FeatureUsageEvent::errorFields(const std::exception& error)
{
    // std::exception is polymorphic, so typeid sees through the reference to the object's own
    // class and a base reference still yields the derived name.
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. If it fails, the
    // mangled name is reported instead.
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString domain = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    domain.replace(QStringLiteral("::"), QStringLiteral("."));
    const auto* url = dynamic_cast<const UrlError*>(&error);
    return errorFields(domain, url ? url->code() : 0);
}

QString FeatureUsageEvent::mcpClientName(const std::optional<QString>& name)
{
    if (!name)
        return QStringLiteral("unknown");
    const QString lower = name->toLower();
    // The order decides when several match: "cursor-claude" gives "claude".
    for (const char* family : { "claude", "cursor", "codex", "windsurf", "gemini" }) {
        if (lower.contains(QLatin1String(family)))
            return QString::fromLatin1(family);
    }
    return QStringLiteral("other");
}

} // namespace corvane
