/*
 * Drives the settings model through language and provider changes and compares the model's value,
 * the stored string and the ordered analytics calls. A language the current provider lacks falls
 * back to automatic, both when the model starts and on later changes. Each analytics.calls
 * comparison covers the whole list, so tests clear it after set-up steps that report something
 * themselves.
 */
#include "tests/app/settings/SettingsFixture.h"

namespace corvane::test {
namespace {

const QString kLanguageKey = QStringLiteral("settings.defaultLanguage");
const QString kProviderKey = QStringLiteral("settings.transcriptionProvider");

// Both keys are seeded before start(), because the correction is made while the model starts.
// Local lacks "pt", so the stored value is rewritten to "auto" and reported as a change.
TEST_F(SettingsTest, StoredLanguageTheProviderLacksBecomesAutomaticAtStart)
{
    defaults().setString(kProviderKey, QStringLiteral("Local"));
    defaults().setString(kLanguageKey, QStringLiteral("pt"));
    SettingsModel& m = start();
    EXPECT_EQ(m.transcription().defaultLanguage.value(), SpeechLanguage::automatic);
    EXPECT_EQ(defaults().string(kLanguageKey), QStringLiteral("auto"));
    EXPECT_EQ(analytics.calls,
        QStringList({ "Settings - Speech Language Changed pt->auto", "identify speech_language=auto" }));
}

TEST_F(SettingsTest, AssigningAnUnsupportedLanguageWritesAutoAndReportsOnce)
{
    SettingsModel& m = start();
    m.transcription().provider.set(TranscriptionProviderType::local);
    analytics.calls.clear();
    QList<SpeechLanguage> streamed;
    // A new subscriber gets the current value at once, so streamed begins with automatic. The
    // refused Japanese is still delivered before the fallback.
    SettingSubscription sub
        = m.transcription().defaultLanguage.subscribe([&](const SpeechLanguage& l) { streamed.append(l); });

    m.transcription().defaultLanguage.set(SpeechLanguage::japanese);
    EXPECT_EQ(m.transcription().defaultLanguage.value(), SpeechLanguage::automatic);
    EXPECT_EQ(defaults().string(kLanguageKey), QStringLiteral("auto"));
    // One report covers both steps: the refused ja stands as the old value, and no auto->ja comes
    // before it.
    EXPECT_EQ(analytics.calls,
        QStringList({ "Settings - Speech Language Changed ja->auto", "identify speech_language=auto" }));
    EXPECT_EQ(streamed,
        QList<SpeechLanguage>({ SpeechLanguage::automatic, SpeechLanguage::japanese, SpeechLanguage::automatic }));
}

// Assignments are not compared with the current value, so the second one reports de->de.
TEST_F(SettingsTest, AssigningTheSameLanguageReportsAgain)
{
    SettingsModel& m = start();
    m.transcription().defaultLanguage.set(SpeechLanguage::german);
    m.transcription().defaultLanguage.set(SpeechLanguage::german);
    EXPECT_EQ(analytics.calls,
        QStringList({ "Settings - Speech Language Changed auto->de", "identify speech_language=de",
            "Settings - Speech Language Changed de->de", "identify speech_language=de" }));
}

TEST_F(SettingsTest, SwitchingProviderResetsTheLanguageBeforeReportingTheProvider)
{
    SettingsModel& m = start();
    m.transcription().defaultLanguage.set(SpeechLanguage::japanese);
    analytics.calls.clear();
    // Japanese was accepted under the initial Cloud provider. Local lacks it, so the language's
    // two calls must come before the provider's two.
    m.transcription().provider.set(TranscriptionProviderType::local);
    EXPECT_EQ(analytics.calls,
        QStringList({ "Settings - Speech Language Changed ja->auto", "identify speech_language=auto",
            "Settings - Transcription Provider Changed Cloud->Local", "identify transcription_provider=Local" }));
    EXPECT_EQ(defaults().string(kProviderKey), QStringLiteral("Local"));
    EXPECT_EQ(defaults().string(kLanguageKey), QStringLiteral("auto"));

    // A supported language stays; only the provider is reported.
    m.transcription().defaultLanguage.set(SpeechLanguage::french);
    // Drops the report of the change to French.
    analytics.calls.clear();
    m.transcription().provider.set(TranscriptionProviderType::ask);
    EXPECT_EQ(m.transcription().defaultLanguage.value(), SpeechLanguage::french);
    EXPECT_EQ(analytics.calls,
        QStringList({ "Settings - Transcription Provider Changed Local->Ask", "identify transcription_provider=Ask" }));
}

TEST_F(SettingsTest, DictationProviderNeverTouchesTheLanguage)
{
    SettingsModel& m = start();
    m.transcription().defaultLanguage.set(SpeechLanguage::japanese);
    analytics.calls.clear();
    // The same switch to Local on the main provider would reset Japanese to automatic.
    m.transcription().dictationProvider.set(TranscriptionProviderType::local);
    EXPECT_EQ(m.transcription().defaultLanguage.value(), SpeechLanguage::japanese);
    EXPECT_EQ(analytics.calls,
        QStringList({ "Settings - Dictation Provider Changed Cloud->Local", "identify dictation_provider=Local" }));
    EXPECT_EQ(defaults().string(QStringLiteral("settings.dictationProvider")), QStringLiteral("Local"));
}

} // namespace
} // namespace corvane::test
