/*
 * Builds the six settings groups over one shared defaults store, then clears out keys that are no
 * longer used. The process-wide instance wires in the real services, while the constructor accepts
 * others.
 */
#include "app/settings/SettingsModel.h"

#include "app/settings/SettingsAnalyticsReporter.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "platform/autostart/LoginItemService.h"

namespace corvane {

const QStringList& SettingsModel::retiredKeys()
{
    static const QStringList keys { QStringLiteral("settings.autoDetectLanguages"),
        QStringLiteral("settings.defaultDiarization"), QStringLiteral("settings.vad.maxSegmentDuration"),
        QStringLiteral("settings.vad.pauseDuration"), QStringLiteral("settings.vad.noiseFloorMultiplier"),
        QStringLiteral("settings.vad.debugLogging"), QStringLiteral("settings.dev.showPerformanceMonitor") };
    return keys;
}

SettingsModel::SettingsModel(const Services& services, QObject* parent)
    : QObject(parent)
    , m_meeting(std::make_unique<MeetingSettings>(services.defaults))
    , m_transcription(
          std::make_unique<TranscriptionSettings>(services.defaults, services.languageCatalog, services.analytics))
    , m_appearance(std::make_unique<AppearanceSettings>(services.defaults))
    , m_audio(std::make_unique<AudioSettings>(services.defaults))
    , m_ui(std::make_unique<UISettings>(services.defaults, services.loginItem))
    , m_developer(std::make_unique<DeveloperSettings>(services.defaults))
{
    // By now the groups have already loaded their values. A key still in use must not be listed:
    // its value would load once, then be gone at the next start.
    for (const QString& key : retiredKeys()) {
        if (services.defaults.contains(key))
            services.defaults.remove(key);
    }
}

SettingsModel::~SettingsModel() = default;

SettingsModel& SettingsModel::shared()
{
    // The initialiser runs once, on the first call. The reporter is static too because the
    // transcription group keeps a reference to it after the lambda returns.
    static SettingsModel* model = [] {
        static SettingsAnalyticsReporter analytics(AnalyticsService::shared());
        return new SettingsModel({ UserDefaults::standard(), XdgAutostartService::mainApp(),
            TranscriptionLanguageCatalog::shared(), analytics });
    }();
    return *model;
}

} // namespace corvane
