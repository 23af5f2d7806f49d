#pragma once

#include "app/transcription/models/LocalModelRuntime.h"
#include "app/transcription/models/OnDeviceModelState.h"
#include "core/transcription-types/TranscriptionProviderType.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace corvane {

class OnDeviceSpeechService;
class TranscriptionSettings;
class UserDefaults;

// The Transcription pane's state and rules over the transcription settings,
// the on-device speech service and the user defaults: the provider options,
// live transcription, text enhancement, speaker identification and the two
// model sets with their download, cancel and delete. The download flags and
// the last error live here, as long as the pane. Main thread.
class TranscriptionPaneModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        TranscriptionSettings* settings = nullptr; // the shared settings model's when null
        OnDeviceSpeechService* speech = nullptr; // the shared one when null
        UserDefaults* defaults = nullptr; // the standard defaults when null
    };

    // `speech`: the whisper model from the hub that Local recognises with
    // once it is downloaded (pocketsphinx serves until then).
    enum class ModelSet { transcription, speech };

    inline static const QString realtimeKey = QStringLiteral("settings.realtimeTranscriptionEnabled");
    // Live transcription runs on every desktop this build supports.
    static constexpr bool platformSupportsLiveTranscription() { return true; }
    // The on-device engine named in the model group's title.
    static QString engineName() { return QStringLiteral("whisper.cpp"); }
    // "Whisper base (openai/whisper-base)".
    static QString speechModelName();

    struct ProviderOption {
        TranscriptionProviderType provider = TranscriptionProviderType::cloud;
        QString title;
        QString description;
        QString symbol;
        bool isSelected = false;
        bool isEnabled = true;
        bool showsDownloadRequired = false;
        QString accessibleName;
    };

    struct SliderSpec {
        QString title;
        double minimum = 0;
        double maximum = 1;
        double step = 0.1;
        int decimals = 1;
        QString unit; // after the value: "s" or nothing
        QString minimumLabel;
        QString maximumLabel;
        QString sliderLabel;
        QString accessibleLabel;
        QString accessibleValueFormat; // "%@" stands for the formatted number
        QString caption;
    };
    enum class Slider { sensitivity, minSilence, minSpeech };

    struct ModelRow {
        enum class Trailing { remove, cancel, progressText, download, resume };
        QString icon;
        bool iconSecondary = false;
        QString status;
        QString detail;
        Trailing trailing = Trailing::download;
        QString trailingTitle;
        QString spokenLabel;
        bool trailingEnabled = true;
    };

    struct Badge {
        QString name;
        OnDeviceModelState state;
        QString size;
        QString symbol() const;
        QString stateText() const;
    };

    explicit TranscriptionPaneModel(Services services, QObject* parent = nullptr);
    ~TranscriptionPaneModel() override;

    TranscriptionSettings& settings() const { return m_settings; }
    OnDeviceSpeechService& speech() const { return m_speech; }

    QList<ProviderOption> noteProviderOptions() const;
    QList<ProviderOption> dictationProviderOptions() const;
    // Writes and runs the change handling, also for the option already chosen.
    void chooseNoteProvider(TranscriptionProviderType provider);
    void chooseDictationProvider(TranscriptionProviderType provider);

    bool realtimeEnabled() const;
    void setRealtimeEnabled(bool enabled);
    bool isRealtimeToggleEnabled() const;

    bool showsNoteEnhancement() const;
    void toggleNoteEnhancement();
    void toggleDictationEnhancement();
    QString noteEnhancementAccessibleName() const;
    QString dictationEnhancementAccessibleName() const;

    // Speaker identification is our own clustering: nothing to download,
    // always on offer.
    void toggleIdentification();
    QString identificationAccessibleName() const;
    bool showsDiarizationDetails() const;

    // 0 for none (Auto), else the stored number as it stands.
    qint64 expectedSpeakersSelection() const;
    // 0 removes the key.
    void setExpectedSpeakers(qint64 speakers);
    QString expectedSpeakersAccessibleValue() const;

    static const SliderSpec& sliderSpec(Slider slider);
    double sliderValue(Slider slider) const;
    // Held and announced at once; the defaults file is written within
    // `sliderWriteDelayMs`, at the slider's release, or when the pane goes,
    // so dragging does not rewrite the file at every step.
    void setSliderValue(Slider slider, double value);
    void flushSliderWrites();
    bool hasPendingSliderWrite() const;
    static constexpr int sliderWriteDelayMs = 200;
    // With a decimal point whatever the locale: "0.80", "0.4s".
    static QString sliderValueText(Slider slider, double value);
    static QString sliderAccessibleValue(Slider slider, double value);

    static QString sizeText(ModelSet set);
    // What a model row is drawn from.
    struct ModelRowInputs {
        OnDeviceModelState state;
        LocalModelRuntimeBase::State runtime;
        bool downloading = false; // the set's download test
        bool anyDownloadTask = false;
        bool canDelete = false;
        bool paneFlag = false;
        QString progressText;
        // What the last download of the set had to say (the hub's pinned
        // revision was gone and its current files were taken).
        QString notice;
    };
    ModelRow modelRow(ModelSet set) const;
    ModelRowInputs modelRowInputs(ModelSet set) const;
    static ModelRow modelRow(ModelSet set, const ModelRowInputs& inputs);
    static ModelRow speechModelRow(const ModelRowInputs& inputs);
    // An empty size leaves it out of the texts (the caller shows it elsewhere).
    static ModelRow speechRow(const QString& name, const QString& size, const ModelRowInputs& inputs);

    // One row of the whisper models on offer: its name, size and speed, its
    // state with Download/Cancel/Delete, and whether it is the one used.
    struct SpeechModelOption {
        QString name; // "whisper-base"
        QString title; // "Whisper base"
        QString detail; // "~291 MB · fast · multilingual"
        bool chosen = false;
        bool inUse = false; // the model the runtime loads now
        bool canChoose = true;
        QString chooseSpokenLabel;
        ModelRow row;
    };
    QList<SpeechModelOption> speechModelOptions() const;
    static SpeechModelOption speechModelOption(
        const QString& name, bool chosen, bool inUse, bool canChoose, const ModelRowInputs& inputs);
    // "fastest", "fast", "moderate", "slow": release to text on two cores.
    static QString speedText(const QString& name);
    static QString speechModelSizeText(const QString& name);
    // Chooses the model and fetches it unless it is in place.
    void downloadSpeechModel(const QString& name);
    void deleteSpeechModel(const QString& name);
    void chooseSpeechModel(const QString& name);
    // The set's download test.
    bool isSetDownloading(ModelSet set) const;
    bool showsProgressBlock() const;
    QString progressText(ModelSet set) const;
    Badge progressBadge() const;

    bool isDownloading() const { return m_isDownloading; }
    const std::optional<QString>& downloadError() const { return m_downloadError; }
    void download(ModelSet set);
    void cancelDownloads();
    void deleteModels(ModelSet set);
    void dismissError();

Q_SIGNALS:
    void changed();
    // One slider's value moved from the pane: only its header changes.
    void sliderValueChanged(Slider slider);

private:
    const OnDeviceModelState& modelState(ModelSet set) const;
    const LocalModelRuntimeBase::State& runtimeState(ModelSet set) const;
    ProviderOption option(TranscriptionProviderType provider, TranscriptionProviderType chosen) const;

public:
    // One provider row for a stored choice and the speech models' state.
    static ProviderOption option(
        TranscriptionProviderType provider, TranscriptionProviderType chosen, const OnDeviceModelState& asrState);

private:
    void setFlag(ModelSet set, bool value);

    TranscriptionSettings& m_settings;
    OnDeviceSpeechService& m_speech;
    UserDefaults& m_defaults;
    QTimer* m_sliderWrite;
    bool m_sliderPending = false;
    bool m_movingSlider = false;
    bool m_isDownloading = false;
    bool m_isSpeechDownloading = false;
    std::optional<QString> m_downloadError;
};

} // namespace corvane
