/*
 * Turns analytics calls into text lines that a test can compare. The service built here gets a
 * factory for a recording client, which formats the calls it receives and appends them to the
 * caller's list. That list is held by reference from the factory to the client, so it must outlive
 * the service.
 */
#pragma once

#include "core/telemetry/AnalyticsClient.h"
#include "core/telemetry/AnalyticsService.h"

#include <QStringList>

#include <memory>

namespace corvane::test {

inline QString analyticsText(const AnalyticsValue& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            // The bool case must come before the numeric one, where true would be printed as 1.
            if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else
                return QString::number(v);
        },
        value);
}

// Every operation the analytics service hands its client, one line each, in order.
class RecordingClient final : public AnalyticsClient {
public:
    explicit RecordingClient(QStringList& lines)
        : m_lines(lines)
    {
    }
    void track(const QString& eventType, const std::optional<AnalyticsProperties>& properties) override
    {
        // Absent and empty properties both print as {}. Pairs follow the map's own iteration
        // order.
        QStringList pairs;
        const AnalyticsProperties map = properties.value_or(AnalyticsProperties());
        for (auto it = map.begin(); it != map.end(); ++it)
            pairs << it.key() + u'=' + analyticsText(it.value());
        m_lines << QStringLiteral("track %1 {%2}").arg(eventType, pairs.join(u','));
    }
    void identify(const AnalyticsIdentify& identify) override
    {
        QStringList pairs;
        for (const auto& [property, value] : identify.set)
            pairs << property + u'=' + analyticsText(value);
        m_lines << QStringLiteral("identify %1").arg(pairs.join(u','));
    }
    // These three calls leave no line in the list.
    void setUserId(const std::optional<QString>&) override { }
    void reset() override { }
    void flush() override { }

private:
    QStringList& m_lines;
};

// A service with analytics on whose client writes its lines into `lines`.
inline std::unique_ptr<AnalyticsService> makeRecordingAnalytics(QStringList& lines)
{
    // The factory keeps a reference to `lines`, not a copy.
    auto service = std::make_unique<AnalyticsService>(
        true, [&lines](const AnalyticsClientConfiguration&) { return std::make_unique<RecordingClient>(lines); });
    service->setup(QStringLiteral("test-key"));
    return service;
}

} // namespace corvane::test
