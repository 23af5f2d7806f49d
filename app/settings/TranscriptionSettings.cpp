/*
 * Loads the transcription settings and keeps the speech language within what the transcription
 * provider supports. Three settings replace the plain write with a hook that saves the value and
 * then reports it to analytics. A provider change also rechecks the language, so one assignment
 * can save and report two settings.
 */
#include "app/settings/TranscriptionSettings.h"

#include "app/settings/SettingsAnalytics.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"

namespace corvane {

std::optional<SpeechLanguage> SpeechLanguageCodec::read(const QVariant& stored)
{
    // None comes back only for an object that is not readable as text; the setting then falls back
    // to its default.
    if (const auto text = SettingStorage::readText(stored))
        return fromLanguageCode(*text);
    return std::nullopt;
}

void SpeechLanguageCodec::write(UserDefaults& defaults, const QString& key, SpeechLanguage value)
{
    // Saves the language's own raw value, so a stored variant such as "de-DE" is replaced by it at
    // the next write.
    defaults.setString(key, toRaw(value));
}

TranscriptionSettings::TranscriptionSettings(
    UserDefaults& defaults, const TranscriptionLanguageCatalog& catalog, SettingsAnalytics& analytics, QObject* parent)
    : SettingsGroup(defaults, parent)
    , provider(*this, QStringLiteral("settings.transcriptionProvider"), TranscriptionProviderType::cloud)
    , dictationProvider(*this, QStringLiteral("settings.dictationProvider"), TranscriptionProviderType::cloud)
    , dictationLLMEnhancement(*this, QStringLiteral("settings.dictationLLMEnhancement"), true)
    , noteEnhancement(*this, QStringLiteral("settings.noteTranscriptionEnhancement"), true)
    , defaultLanguage(*this, QStringLiteral("settings.defaultLanguage"), SpeechLanguage::automatic)
    , summaryLanguage(*this, QStringLiteral("settings.summaryLanguage"), SpeechLanguage::automatic)
    , localDiarizationEnabled(*this, QStringLiteral("settings.localDiarization.enabled"), true)
    , localDiarizationExpectedSpeakers(
          *this, QStringLiteral("settings.localDiarization.expectedSpeakers"), std::nullopt)
    , localDiarizationClusteringThreshold(*this, QStringLiteral("settings.localDiarization.clusteringThreshold"), 0.8)
    , localDiarizationMinSilenceGap(*this, QStringLiteral("settings.localDiarization.minSilenceGap"), 0.4)
    , localDiarizationMinSpeechDuration(*this, QStringLiteral("settings.localDiarization.minSpeechDuration"), 0.6)
    , localSpeechModel(*this, QStringLiteral("settings.localSpeechModel"), QString())
    , keyboardPortalRestoreToken(*this, QStringLiteral("settings.keyboardPortalRestoreToken"), QString())
    , m_catalog(catalog)
    , m_analytics(analytics)
{
    // The hook runs after the assignment, so `provider.value()` is already the new provider, which
    // the language check relies on. Assigning the same provider again still writes and reports,
    // with equal old and new values.
    provider.setAfterAssignment([this](TranscriptionProviderType previous) {
        provider.write();
        // A language the new provider lacks is reset (and reported) first.
        validateLanguageForProvider();
        m_analytics.transcriptionProviderChanged(toRaw(previous), toRaw(provider.value()));
        m_analytics.identify(QStringLiteral("transcription_provider"), toRaw(provider.value()));
    });
    // No language check here: usability is judged against the transcription provider alone.
    dictationProvider.setAfterAssignment([this](TranscriptionProviderType previous) {
        dictationProvider.write();
        m_analytics.dictationProviderChanged(toRaw(previous), toRaw(dictationProvider.value()));
        m_analytics.identify(QStringLiteral("dictation_provider"), toRaw(dictationProvider.value()));
    });
    defaultLanguage.setAfterAssignment([this](SpeechLanguage previous) { defaultLanguageAssigned(previous); });

    // Comes last because it needs the loaded provider and language, the catalog and the analytics.
    // A saved language the provider lacks is thus replaced, written and reported during
    // construction.
    validateLanguageForProvider();
}

bool TranscriptionSettings::isUsable(SpeechLanguage language) const
{
    return m_catalog.isSupported(toRaw(language), provider.value(), TranscriptionLanguagePlatform::macOS);
}

void TranscriptionSettings::validateLanguageForProvider()
{
    if (isUsable(defaultLanguage.value()))
        return;
    // `assign` skips the hook and returns the language it replaced, so the hook's work is done by
    // the explicit call that follows.
    const SpeechLanguage unsupported = defaultLanguage.assign(SpeechLanguage::automatic);
    defaultLanguageAssigned(unsupported);
}

void TranscriptionSettings::defaultLanguageAssigned(SpeechLanguage previous)
{
    // Take English held and an unsupported language X assigned. X is replaced by automatic
    // detection, and the nested call writes that and reports X to automatic; English appears in no
    // report. Subscribers hear X first, then automatic. The nesting ends because automatic
    // detection passes the check, so the catalog has to accept it for every provider.
    if (!isUsable(defaultLanguage.value())) {
        // Nothing is written for the unsupported language: it becomes automatic
        // detection and the change is reported from it.
        const SpeechLanguage unsupported = defaultLanguage.assign(SpeechLanguage::automatic);
        defaultLanguageAssigned(unsupported);
        return;
    }
    defaultLanguage.write();
    const QString language = toRaw(defaultLanguage.value());
    m_analytics.speechLanguageChanged(toRaw(previous), language);
    m_analytics.identify(QStringLiteral("speech_language"), language);
}

} // namespace corvane
