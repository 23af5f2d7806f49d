/*
 * Checks the path from a settings assignment through the reporter and the analytics service to the
 * client, which records each event as a line. The fixture's own recording analytics is bypassed:
 * startReporting builds the model with the real reporter in its place.
 */
#include "tests/app/settings/SettingsFixture.h"

#include "app/settings/SettingsAnalyticsReporter.h"
#include "core/telemetry/AnalyticsService.h"
#include "tests/support/RecordingAnalytics.h"

namespace corvane::test {
namespace {

class SettingsAnalyticsReporterTest : public SettingsTest {
protected:
    // Takes the place of start() and, like it, drops the old model before resetting the store.
    // Values that the model should load must therefore be stored before this call.
    SettingsModel& startReporting(bool analyticsEnabled)
    {
        // The client is given the list to write into, so the list is declared before the service
        // and destroyed after it.
        service = std::make_unique<AnalyticsService>(analyticsEnabled,
            [this](const AnalyticsClientConfiguration&) { return std::make_unique<RecordingClient>(sent); });
        service->setup(QStringLiteral("test-key"));
        reporter = std::make_unique<SettingsAnalyticsReporter>(*service);
        model.reset();
        UserDefaults::resetForTesting();
        model = std::make_unique<SettingsModel>(SettingsModel::Services { defaults(), loginItem, catalog, *reporter });
        return *model;
    }

    QStringList sent;
    std::unique_ptr<AnalyticsService> service;
    std::unique_ptr<SettingsAnalyticsReporter> reporter;
};

// The fixture's Local entry lists en, de and fr but not ja, so switching to Local sets the
// language back to auto. That reset is reported before the provider change that caused it, and
// each change sends its event first and the new property value second.
TEST_F(SettingsAnalyticsReporterTest, ProviderSwitchSendsTheLanguageResetFirst)
{
    SettingsModel& m = startReporting(true);
    m.transcription().defaultLanguage.set(SpeechLanguage::japanese);
    m.transcription().provider.set(TranscriptionProviderType::local);
    m.transcription().dictationProvider.set(TranscriptionProviderType::ask);
    EXPECT_EQ(sent,
        QStringList({
            "track Settings - Speech Language Changed {from=auto,platform=linux,to=ja}",
            "identify speech_language=ja",
            "track Settings - Speech Language Changed {from=ja,platform=linux,to=auto}",
            "identify speech_language=auto",
            "track Settings - Transcription Provider Changed {from=Cloud,platform=linux,to=Local}",
            "identify transcription_provider=Local",
            "track Settings - Dictation Provider Changed {from=Cloud,platform=linux,to=Ask}",
            "identify dictation_provider=Ask",
        }));
}

TEST_F(SettingsAnalyticsReporterTest, SwitchedOffAnalyticsSendsNothingAndSettingsStillApply)
{
    defaults().setString(QStringLiteral("settings.transcriptionProvider"), QStringLiteral("Local"));
    defaults().setString(QStringLiteral("settings.defaultLanguage"), QStringLiteral("ja"));
    SettingsModel& m = startReporting(false);
    // Cloud lists ja and Local does not, so the provider is switched before the language is
    // assigned.
    m.transcription().provider.set(TranscriptionProviderType::cloud);
    m.transcription().defaultLanguage.set(SpeechLanguage::japanese);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(defaults().string(QStringLiteral("settings.transcriptionProvider")), QStringLiteral("Cloud"));
    EXPECT_EQ(defaults().string(QStringLiteral("settings.defaultLanguage")), QStringLiteral("ja"));
}

} // namespace
} // namespace corvane::test
