/*
 * Forwards each settings change to the analytics service as it comes, without filtering or
 * queuing. It keeps a reference to the service, which must therefore outlive it.
 */
#include "app/settings/SettingsAnalyticsReporter.h"

#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"

namespace corvane {

SettingsAnalyticsReporter::SettingsAnalyticsReporter(AnalyticsService& service)
    : m_service(service)
{
}

void SettingsAnalyticsReporter::transcriptionProviderChanged(const QString& from, const QString& to)
{
    m_service.track(SettingsEvents::TranscriptionProviderChanged(from, to));
}

void SettingsAnalyticsReporter::dictationProviderChanged(const QString& from, const QString& to)
{
    m_service.track(SettingsEvents::DictationProviderChanged(from, to));
}

void SettingsAnalyticsReporter::speechLanguageChanged(const QString& from, const QString& to)
{
    m_service.track(SettingsEvents::SpeechLanguageChanged(from, to));
}

void SettingsAnalyticsReporter::identify(const QString& property, const QString& value)
{
    // The nested braces make a collection with one entry, so a call with "speech_language" sends
    // that property alone and names no other.
    m_service.identify({ { property, value } });
}

} // namespace corvane
