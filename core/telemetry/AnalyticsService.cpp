/*
 * Passes events, user properties and identity changes to a single client that setup() creates.
 * Before setup(), or when the service is disabled, nothing reaches a client and tracked events are
 * dropped. track() turns a record into a property map, adds the global properties and hands the
 * result over with the event name. m_setupLock covers client creation and m_globalPropsLock covers
 * the global properties; the forwarding methods just load m_client.
 */
#include "core/telemetry/AnalyticsService.h"

#include "core/telemetry/HttpAnalyticsClient.h"
#include "core/telemetry/Log.h"
#include "platform/Platform.h"
#include "platform/bundle/Bundle.h"

#include <QCoreApplication>
#include <QDateTime>

namespace corvane {

namespace {
const QString kPlatformKey = QStringLiteral("platform");
} // namespace

AnalyticsService& AnalyticsService::shared()
{
    // Never destroyed: events may be tracked until the very end of the process.
    static AnalyticsService* service = [] {
        // The factory only runs inside setup(), so creating the service does not yet create a
        // client. The post routine below is registered only if the application object exists by
        // the first shared() call.
        auto* created = new AnalyticsService(enabledForEnvironment(),
            [](const AnalyticsClientConfiguration& configuration) -> std::unique_ptr<AnalyticsClient> {
                return std::make_unique<HttpAnalyticsClient>(configuration);
            });
        // The client's thread must not outlive the application object.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { AnalyticsService::shared().close(); });
        return created;
    }();
    return *service;
}

AnalyticsService::AnalyticsService(bool isEnabled, ClientFactory makeClient)
    : m_isEnabled(isEnabled)
    , m_makeClient(std::move(makeClient))
{
    m_globalEventProperties.insert(kPlatformKey, QString::fromLatin1(platform::kName));
}

AnalyticsService::~AnalyticsService() = default;

bool AnalyticsService::enabledForEnvironment()
{
    // Only the exact value "1" disables the service; an unset variable or "0" leaves it enabled.
    return qEnvironmentVariable("XCODE_RUNNING_FOR_PREVIEWS") != QStringLiteral("1");
}

std::optional<QString> AnalyticsService::analyticsKey(const Bundle& bundle)
{
    const std::optional<QString> key = bundle.infoString(QStringLiteral("CorvaneAnalyticsKey"));
    // Trimming serves the blank test alone; the key is returned as stored.
    if (!key || key->trimmed().isEmpty())
        return std::nullopt;
    return key;
}

void AnalyticsService::setup(const QString& analyticsKey)
{
    if (!m_isEnabled)
        return;
    // Two threads may call setup() at once: the lock lets one create the client, and the other
    // then finds it and returns. A later call with a different key has no effect.
    QMutexLocker lock(&m_setupLock);
    if (m_client.load())
        return;
    AnalyticsClientConfiguration configuration;
    configuration.apiKey = analyticsKey;
    // These assignments repeat the defaults of AnalyticsClientConfiguration, so changing a default
    // there does not change what is used here.
    configuration.flushQueueSize = 30;
    configuration.flushIntervalMillis = 30 * 1000;
    configuration.trackSessions = true;
    configuration.trackAppLifecycles = true;
    configuration.logLevel = AnalyticsClientConfiguration::LogLevel::off;
    configuration.flushMaxRetries = 6;
    configuration.minTimeBetweenSessionsMillis = 300 * 1000;
    configuration.identifyBatchIntervalMillis = 30 * 1000;
    m_ownedClient = m_makeClient ? m_makeClient(configuration) : nullptr;
    if (!m_ownedClient)
        return;
    // Published last, so other threads see either no client or a complete one. If the factory
    // returned null, m_client stays empty and setup() can be tried again.
    m_client.store(m_ownedClient.get());
    qCInfo(Log::app) << "Analytics client initialized";
}

AnalyticsProperties AnalyticsService::eventProperties(const AnalyticEvent& event)
{
    AnalyticsProperties properties;
    const QList<AnalyticField> fields = event.fields();
    for (const AnalyticField& field : fields) {
        // fields() lists "name" first, but it travels as the event type. A record field labelled
        // "name" would therefore be skipped too.
        if (field.label.isEmpty() || field.label == u"name")
            continue;
        if (field.value)
            properties.insert(field.label, *field.value);
    }
    return properties;
}

AnalyticsProperties AnalyticsService::trackedProperties(const AnalyticEvent& event) const
{
    AnalyticsProperties properties = eventProperties(event);
    const AnalyticsProperties globals = globalEventProperties();
    for (auto it = globals.begin(); it != globals.end(); ++it) {
        // The event's own value wins: with a global source "app" and an event source "menu",
        // "menu" is sent.
        if (!properties.contains(it.key()))
            properties.insert(it.key(), it.value());
    }
    return properties;
}

void AnalyticsService::track(const AnalyticEvent& event)
{
    if (!m_isEnabled)
        return;
    AnalyticsClient* client = m_client.load();
    if (!client)
        return; // dropped: nothing is kept for a later setup
    const AnalyticsProperties properties = trackedProperties(event);
    // The map is empty only if the event has no values and the global properties, "platform"
    // included, have been removed.
    client->track(event.name(), properties.isEmpty() ? std::nullopt : std::optional<AnalyticsProperties>(properties));
}

AnalyticsIdentify AnalyticsService::identifyOperation(const QVariantMap& properties)
{
    AnalyticsIdentify identify;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QVariant& value = it.value();
        // Strings, then booleans, then integers, then doubles, so an integer is
        // never sent as a double.
        switch (value.typeId()) {
        case QMetaType::QString:
            identify.add(it.key(), value.toString());
            break;
        case QMetaType::Bool:
            identify.add(it.key(), value.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULong:
            // All these widths become one qint64, so an int of 5 is sent as the 64-bit integer 5.
            identify.add(it.key(), value.toLongLong());
            break;
        case QMetaType::ULongLong:
            // Only what fits a signed 64-bit integer is an integer property.
            if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
                identify.add(it.key(), value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            identify.add(it.key(), value.toDouble());
            break;
        default:
            break; // dates, lists and the like are not user properties
        }
    }
    return identify;
}

void AnalyticsService::identify(const QVariantMap& properties)
{
    if (!m_isEnabled)
        return;
    const AnalyticsIdentify identify = identifyOperation(properties);
    if (AnalyticsClient* client = m_client.load())
        client->identify(identify);
}

void AnalyticsService::setUserId(const std::optional<QString>& userId)
{
    if (!m_isEnabled)
        return;
    // The id is not remembered here, so one given before setup() does not reach the client created
    // later.
    if (AnalyticsClient* client = m_client.load())
        client->setUserId(userId);
}

// Works without a client, so values set before setup() apply to later events. std::nullopt removes
// the key.
void AnalyticsService::setGlobalProperty(const QString& key, const std::optional<AnalyticsValue>& value)
{
    QMutexLocker lock(&m_globalPropsLock);
    if (value)
        m_globalEventProperties.insert(key, *value);
    else
        m_globalEventProperties.remove(key);
}

void AnalyticsService::reset()
{
    if (AnalyticsClient* client = m_client.load())
        client->reset();
    {
        QMutexLocker lock(&m_globalPropsLock);
        // "platform" survives a reset with its current value, which setGlobalProperty() may have
        // changed; if it was removed, it stays removed.
        const std::optional<AnalyticsValue> platform = m_globalEventProperties.contains(kPlatformKey)
            ? std::optional<AnalyticsValue>(m_globalEventProperties.value(kPlatformKey))
            : std::nullopt;
        m_globalEventProperties.clear();
        if (platform)
            m_globalEventProperties.insert(kPlatformKey, *platform);
    }
    qCInfo(Log::app) << "Analytics reset";
}

void AnalyticsService::close()
{
    // m_client stays set, so a later setup() returns early and creates no new client.
    if (AnalyticsClient* client = m_client.load())
        client->close();
}

void AnalyticsService::flush()
{
    if (AnalyticsClient* client = m_client.load())
        client->flush();
}

AnalyticsProperties AnalyticsService::globalEventProperties() const
{
    QMutexLocker lock(&m_globalPropsLock);
    // Returns a copy made under the lock, so trackedProperties() can loop over it without holding
    // the lock.
    return m_globalEventProperties;
}

} // namespace corvane
