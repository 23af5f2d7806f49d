#pragma once

#include "app/models/SpeechLanguage.h"
#include "app/settings/Setting.h"
#include "core/transcription-types/TranscriptionProviderType.h"

namespace corvane {

class SettingsAnalytics;
class TranscriptionLanguageCatalog;

// Speech languages read leniently: "de-DE" and "DE" are German; an unknown
// code is automatic detection.
struct SpeechLanguageCodec {
    static std::optional<SpeechLanguage> read(const QVariant& stored);
    static void write(UserDefaults& defaults, const QString& key, SpeechLanguage value);
};

// Transcription and dictation providers, enhancement, languages and on-device
// speaker separation. The speech language always stays usable with the
// transcription provider: one it lacks is replaced by automatic detection.
class TranscriptionSettings final : public SettingsGroup {
    Q_OBJECT
public:
    TranscriptionSettings(UserDefaults& defaults, const TranscriptionLanguageCatalog& catalog,
        SettingsAnalytics& analytics, QObject* parent = nullptr);

    // Replaces a speech language the provider does not support by automatic
    // detection, writing and reporting the change.
    void validateLanguageForProvider();

    Setting<TranscriptionProviderType> provider;
    Setting<TranscriptionProviderType> dictationProvider;
    Setting<bool> dictationLLMEnhancement;
    Setting<bool> noteEnhancement;
    Setting<SpeechLanguage, SpeechLanguageCodec> defaultLanguage;
    Setting<SpeechLanguage, SpeechLanguageCodec> summaryLanguage;
    Setting<bool> localDiarizationEnabled;
    Setting<std::optional<qint64>> localDiarizationExpectedSpeakers;
    Setting<double> localDiarizationClusteringThreshold;
    Setting<double> localDiarizationMinSilenceGap;
    Setting<double> localDiarizationMinSpeechDuration;
    // The whisper model on-device dictation and transcription use; empty
    // until the user chooses one (the catalog's default then serves).
    Setting<QString> localSpeechModel;
    // The desktop's token that brings back the keyboard granted to dictation
    // on a Wayland session without asking again.
    Setting<QString> keyboardPortalRestoreToken;

private:
    bool isUsable(SpeechLanguage language) const;
    void defaultLanguageAssigned(SpeechLanguage previous);

    const TranscriptionLanguageCatalog& m_catalog;
    SettingsAnalytics& m_analytics;
};

} // namespace corvane
