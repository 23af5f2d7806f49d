#pragma once

#include "core/telemetry/AnalyticEvent.h"
#include "core/telemetry/AnalyticsClient.h"

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Bundle;

// The one way the application reports product-analytics events and user
// properties. Typed events become flat property maps with the global
// properties merged in (the event's own keys win); nothing is sent until
// `setup` has created the client, and nothing ever inside the preview host.
// Every operation may be called from any thread and never fails.
//
//     AnalyticsService::shared().track(SettingsEvents::SpeechLanguageChanged(from, to));
//     AnalyticsService::shared().identify({{QStringLiteral("speech_language"), to}});
class AnalyticsService {
public:
    using ClientFactory = std::function<std::unique_ptr<AnalyticsClient>(const AnalyticsClientConfiguration&)>;

    // Created on first use; lives for the whole process. Its client delivers
    // over HTTP (see HttpAnalyticsClient).
    static AnalyticsService& shared();

    // `isEnabled` false: `setup` never creates a client. `makeClient` builds
    // the client from the configuration `setup` gives it.
    AnalyticsService(bool isEnabled, ClientFactory makeClient);
    ~AnalyticsService();
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    // False when the process runs in the preview host (the environment holds
    // XCODE_RUNNING_FOR_PREVIEWS=1).
    static bool enabledForEnvironment();
    // The analytics key of the bundle's information list ("CorvaneAnalyticsKey"),
    // when it is present, a string and not empty.
    static std::optional<QString> analyticsKey(const Bundle& bundle);

    // Creates the client once; later calls, and calls while disabled, do nothing.
    void setup(const QString& analyticsKey);
    void track(const AnalyticEvent& event);
    // One identify operation; string, boolean, integer and double values become
    // set-operations of their own kind, anything else is skipped.
    void identify(const QVariantMap& properties);
    void setUserId(const std::optional<QString>& userId);
    // Sets, or with nothing removes, a property sent with every event.
    void setGlobalProperty(const QString& key, const std::optional<AnalyticsValue>& value);
    // Anonymous again; the global properties are cleared except "platform".
    void reset();
    void flush();
    // At process end: the client keeps what waits for the next run.
    void close();

    // The event's fields without "name"; optional fields without a value are left out.
    static AnalyticsProperties eventProperties(const AnalyticEvent& event);
    // The identify operation `identify` would send.
    static AnalyticsIdentify identifyOperation(const QVariantMap& properties);
    // `eventProperties` with the global properties merged in.
    AnalyticsProperties trackedProperties(const AnalyticEvent& event) const;

    bool isEnabled() const { return m_isEnabled; }
    bool hasClient() const { return m_client.load() != nullptr; }
    AnalyticsProperties globalEventProperties() const;

private:
    const bool m_isEnabled;
    ClientFactory m_makeClient;
    QMutex m_setupLock;
    std::unique_ptr<AnalyticsClient> m_ownedClient;
    std::atomic<AnalyticsClient*> m_client { nullptr };
    mutable QMutex m_globalPropsLock;
    AnalyticsProperties m_globalEventProperties;
};

} // namespace corvane
