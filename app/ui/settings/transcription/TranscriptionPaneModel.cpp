/*
 * Turns the transcription settings, the on-device speech service and one user default into rows,
 * labels and button states, and carries the user's choices back to them. Signals of the three
 * sources are merged into changed(), on which a view can read its rows again; slider steps go out
 * as sliderValueChanged instead. Model rows are worked out by static functions from a
 * ModelRowInputs value, filled from the service and the pane's flags. Downloads and deletions run
 * as coroutines that leave a failure in m_downloadError and hold the pane by a QPointer, as it may
 * be gone by then.
 */
#include "app/ui/settings/transcription/TranscriptionPaneModel.h"

#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "platform/defaults/UserDefaults.h"

#include <QPointer>

namespace corvane {

namespace {

using Kind = OnDeviceModelState::Kind;
using RuntimeKind = LocalModelRuntimeBase::State::Kind;

QString enabledWord(bool on) { return on ? localized("enabled") : localized("disabled"); }

QString downloadFailedText(const QString& message) { return localizedFormat("Download Failed: %@", { message }); }

// Decimal megabytes by integer division, so the fraction is dropped: 626,900,000 bytes read "~626
// MB", and anything under a million reads "~0 MB".
QString downloadSizeText(SpeechModelRepository repository)
{
    return QStringLiteral("~%1 MB").arg(SpeechModelCatalog::downloadSize(repository) / 1000000);
}

} // namespace

// A service left null falls back to the shared instance. The model keeps references, so a service
// passed in has to outlive it. The single-shot timer gathers the writes of a slider drag, and the
// connections to the sources let a change made elsewhere reach the pane.
TranscriptionPaneModel::TranscriptionPaneModel(Services services, QObject* parent)
    : QObject(parent)
    , m_settings(services.settings ? *services.settings : SettingsModel::shared().transcription())
    , m_speech(services.speech ? *services.speech : OnDeviceSpeechService::shared())
    , m_defaults(services.defaults ? *services.defaults : UserDefaults::standard())
    , m_sliderWrite(new QTimer(this))
{
    m_sliderWrite->setSingleShot(true);
    m_sliderWrite->setInterval(sliderWriteDelayMs);
    connect(m_sliderWrite, &QTimer::timeout, this, &TranscriptionPaneModel::flushSliderWrites);
    connect(&m_settings, &corvane::SettingsGroup::changed, this, [this] {
        // A step of a slider redraws its header alone, not the whole pane.
        if (!m_movingSlider)
            Q_EMIT changed();
    });
    connect(&m_speech, &OnDeviceSpeechService::changed, this, &TranscriptionPaneModel::changed);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == realtimeKey)
            Q_EMIT changed();
    });
}

TranscriptionPaneModel::ProviderOption TranscriptionPaneModel::option(
    TranscriptionProviderType provider, TranscriptionProviderType chosen) const
{
    return option(provider, chosen, m_speech.asrModelState());
}

// Only the on-device provider can be unavailable: its row is enabled once the ASR models are
// ready, and the download note is the exact opposite. With asrState partially downloaded, the
// local row gets isEnabled false and showsDownloadRequired true, while cloud and ask stay enabled.
// A local row can be selected and disabled at once, as isSelected looks at the choice alone.
TranscriptionPaneModel::ProviderOption TranscriptionPaneModel::option(
    TranscriptionProviderType provider, TranscriptionProviderType chosen, const OnDeviceModelState& asrState)
{
    ProviderOption row;
    row.provider = provider;
    row.title = displayName(provider);
    row.description = detailText(provider);
    // The model the on-device engine uses, with what it takes to fetch.
    if (provider == TranscriptionProviderType::local)
        row.description = localizedFormat("Private, offline, Whisper %@ model, %@",
            { SpeechModelCatalog::whisperModelName().section(u'-', 1), sizeText(ModelSet::speech) });
    row.symbol = iconName(provider);
    row.isSelected = provider == chosen;
    row.isEnabled = provider != TranscriptionProviderType::local || asrState.isReady();
    row.showsDownloadRequired = provider == TranscriptionProviderType::local && !row.isEnabled;
    row.accessibleName
        = row.title + QStringLiteral(", ") + (row.isSelected ? localized("selected") : localized("not selected"));
    return row;
}

QList<TranscriptionPaneModel::ProviderOption> TranscriptionPaneModel::noteProviderOptions() const
{
    const TranscriptionProviderType chosen = m_settings.provider.value();
    return { option(TranscriptionProviderType::cloud, chosen), option(TranscriptionProviderType::local, chosen),
        option(TranscriptionProviderType::ask, chosen) };
}

// Dictation offers no ask row, so a stored ask would leave both rows unselected.
QList<TranscriptionPaneModel::ProviderOption> TranscriptionPaneModel::dictationProviderOptions() const
{
    const TranscriptionProviderType chosen = m_settings.dictationProvider.value();
    return { option(TranscriptionProviderType::cloud, chosen), option(TranscriptionProviderType::local, chosen) };
}

void TranscriptionPaneModel::chooseNoteProvider(TranscriptionProviderType provider)
{
    m_settings.provider.set(provider);
}

void TranscriptionPaneModel::chooseDictationProvider(TranscriptionProviderType provider)
{
    m_settings.dictationProvider.set(provider);
}

// A key never written counts as off. The setter below emits nothing itself; the constructor's
// handler passes on the defaults' signal for this key, also when the write came from elsewhere.
bool TranscriptionPaneModel::realtimeEnabled() const { return m_defaults.boolValue(realtimeKey).value_or(false); }

void TranscriptionPaneModel::setRealtimeEnabled(bool enabled) { m_defaults.setBool(realtimeKey, enabled); }

bool TranscriptionPaneModel::isRealtimeToggleEnabled() const
{
    return platformSupportsLiveTranscription() && m_settings.provider.value() == TranscriptionProviderType::cloud;
}

bool TranscriptionPaneModel::showsNoteEnhancement() const
{
    return m_settings.provider.value() != TranscriptionProviderType::ask;
}

void TranscriptionPaneModel::toggleNoteEnhancement()
{
    m_settings.noteEnhancement.set(!m_settings.noteEnhancement.value());
}

void TranscriptionPaneModel::toggleDictationEnhancement()
{
    m_settings.dictationLLMEnhancement.set(!m_settings.dictationLLMEnhancement.value());
}

QString TranscriptionPaneModel::noteEnhancementAccessibleName() const
{
    return localized("Note LLM text enhancement, ") + enabledWord(m_settings.noteEnhancement.value());
}

QString TranscriptionPaneModel::dictationEnhancementAccessibleName() const
{
    return localized("Dictation LLM text enhancement, ") + enabledWord(m_settings.dictationLLMEnhancement.value());
}

void TranscriptionPaneModel::toggleIdentification()
{
    m_settings.localDiarizationEnabled.set(!m_settings.localDiarizationEnabled.value());
}

QString TranscriptionPaneModel::identificationAccessibleName() const
{
    return localized("Speaker identification, ") + enabledWord(m_settings.localDiarizationEnabled.value());
}

bool TranscriptionPaneModel::showsDiarizationDetails() const { return m_settings.localDiarizationEnabled.value(); }

// The selection uses 0 for "Auto" where the setting has no value. setExpectedSpeakers() is the
// inverse: 0 is stored as nullopt and 3 as 3, so a zero never reaches the setting from here.
qint64 TranscriptionPaneModel::expectedSpeakersSelection() const
{
    return m_settings.localDiarizationExpectedSpeakers.value().value_or(0);
}

void TranscriptionPaneModel::setExpectedSpeakers(qint64 speakers)
{
    m_settings.localDiarizationExpectedSpeakers.set(speakers == 0 ? std::nullopt : std::optional<qint64>(speakers));
}

QString TranscriptionPaneModel::expectedSpeakersAccessibleValue() const
{
    const std::optional<qint64>& stored = m_settings.localDiarizationExpectedSpeakers.value();
    if (!stored)
        return localized("Auto");
    return localizedFormat("%lld speakers", { QString::number(*stored) });
}

// The table is built on the first call and kept, so the returned reference stays valid. It is
// indexed by the enum's number: the rows have to follow the order of Slider, or a slider gets
// another's range and labels.
const TranscriptionPaneModel::SliderSpec& TranscriptionPaneModel::sliderSpec(Slider slider)
{
    static const SliderSpec specs[] = {
        { localized("Speaker Sensitivity"), 0.3, 1.0, 0.05, 2, QString(), localized("More"), localized("Fewer"),
            localized("Clustering"), localized("Speaker Sensitivity"),
            localized("%@, lower detects more speakers, higher groups similar voices"),
            localized("Lower = detects more speakers, Higher = groups similar voices") },
        { localized("Min Silence for Speaker Change"), 0.1, 2.0, 0.1, 1, QStringLiteral("s"), QStringLiteral("0.1s"),
            QStringLiteral("2.0s"), localized("Silence"), localized("Minimum Silence for Speaker Change"),
            localized("%@ seconds"), localized("Shorter = catches quick exchanges, Longer = only clear pauses") },
        { localized("Min Speech Segment"), 0.3, 3.0, 0.1, 1, QStringLiteral("s"), QStringLiteral("0.3s"),
            QStringLiteral("3.0s"), localized("Speech"), localized("Minimum Speech Segment Duration"),
            localized("%@ seconds"), localized("Shorter = keeps brief responses, Longer = ignores short sounds") },
    };
    return specs[int(slider)];
}

double TranscriptionPaneModel::sliderValue(Slider slider) const
{
    switch (slider) {
    case Slider::sensitivity:
        return m_settings.localDiarizationClusteringThreshold.value();
    case Slider::minSilence:
        return m_settings.localDiarizationMinSilenceGap.value();
    case Slider::minSpeech:
        return m_settings.localDiarizationMinSpeechDuration.value();
    }
    return 0;
}

// The last steps of a drag may still wait for the timer, so they are written before the model
// goes. The timer is a child object and still alive here, as QObject deletes its children after
// this body.
TranscriptionPaneModel::~TranscriptionPaneModel() { flushSliderWrites(); }

// Meant for each step of a drag: assign() gives the setting its new value at once, and write()
// follows from the timer, so a drag does not cost a write per step.
void TranscriptionPaneModel::setSliderValue(Slider slider, double value)
{
    // While the flag is set, the constructor's handler swallows the settings' changed signal, and
    // sliderValueChanged goes out instead. This holds for signals that arrive during assign(),
    // before the flag is cleared.
    m_movingSlider = true;
    switch (slider) {
    case Slider::sensitivity:
        m_settings.localDiarizationClusteringThreshold.assign(value);
        break;
    case Slider::minSilence:
        m_settings.localDiarizationMinSilenceGap.assign(value);
        break;
    case Slider::minSpeech:
        m_settings.localDiarizationMinSpeechDuration.assign(value);
        break;
    }
    m_movingSlider = false;
    Q_EMIT sliderValueChanged(slider);
    m_sliderPending = true;
    // A running timer is not restarted, so a long drag is saved once per interval and not just
    // when it stops.
    if (!m_sliderWrite->isActive())
        m_sliderWrite->start();
}

// Runs from the timer and from the destructor. Exchanging the flag first makes a second call do
// nothing, and stopping the timer drops a run that is still due. All three settings are written,
// whichever slider moved, since one flag stands for them all.
void TranscriptionPaneModel::flushSliderWrites()
{
    if (!std::exchange(m_sliderPending, false))
        return;
    m_sliderWrite->stop();
    m_settings.localDiarizationClusteringThreshold.write();
    m_settings.localDiarizationMinSilenceGap.write();
    m_settings.localDiarizationMinSpeechDuration.write();
}

bool TranscriptionPaneModel::hasPendingSliderWrite() const { return m_sliderPending; }

// Decimals and unit come from the slider's spec: 0.75 for sensitivity gives "0.75", and 0.5 for
// minSilence gives "0.5s". The spoken form leaves the unit to its sentence, as in "0.5 seconds".
QString TranscriptionPaneModel::sliderValueText(Slider slider, double value)
{
    const SliderSpec& spec = sliderSpec(slider);
    return QString::number(value, 'f', spec.decimals) + spec.unit;
}

QString TranscriptionPaneModel::sliderAccessibleValue(Slider slider, double value)
{
    const SliderSpec& spec = sliderSpec(slider);
    return fillPlaceholders(spec.accessibleValueFormat, { QString::number(value, 'f', spec.decimals) });
}

QString TranscriptionPaneModel::sizeText(ModelSet set)
{
    return downloadSizeText(set == ModelSet::speech ? SpeechModelRepository::whisper : SpeechModelRepository::asr);
}

QString TranscriptionPaneModel::speechModelName()
{
    const SpeechModelRepositoryInfo& info = SpeechModelCatalog::info(SpeechModelRepository::whisper);
    return QStringLiteral("Whisper %1 (%2)").arg(info.folderName.section(u'-', 1), info.hubPath);
}

const OnDeviceModelState& TranscriptionPaneModel::modelState(ModelSet set) const
{
    return set == ModelSet::speech ? m_speech.whisperModelState() : m_speech.asrModelState();
}

// Returns a reference, so the default state for the speech set has to be static; a plain local
// would be gone on return.
const LocalModelRuntimeBase::State& TranscriptionPaneModel::runtimeState(ModelSet set) const
{
    // The speech model's row tells of its files; the runtime shows on the
    // transcription row.
    static const LocalModelRuntimeBase::State files;
    return set == ModelSet::speech ? files : m_speech.asrRuntime().state();
}

// The transcription set asks the service as a whole, the speech set its own file state.
bool TranscriptionPaneModel::isSetDownloading(ModelSet set) const
{
    return set == ModelSet::transcription ? m_speech.isDownloading() : modelState(set).isDownloading();
}

// Gathers what the row functions work from. anyDownloadTask covers both sets, so a download of one
// blocks starting the other; paneFlag covers this pane's own request, from the click until its
// coroutine ends or the user cancels. canDelete is asked only for ready models, as other states
// offer no Delete button.
TranscriptionPaneModel::ModelRowInputs TranscriptionPaneModel::modelRowInputs(ModelSet set) const
{
    ModelRowInputs inputs;
    inputs.state = modelState(set);
    inputs.runtime = runtimeState(set);
    inputs.downloading = isSetDownloading(set);
    inputs.anyDownloadTask = m_speech.hasCurrentDownloadTask() || m_speech.hasCurrentWhisperDownloadTask();
    inputs.paneFlag = set == ModelSet::transcription ? m_isDownloading : m_isSpeechDownloading;
    if (inputs.state.isReady())
        inputs.canDelete = m_speech.canDeleteModels();
    if (inputs.downloading && set != ModelSet::transcription)
        inputs.progressText = progressText(set);
    if (set == ModelSet::speech)
        inputs.notice = m_speech.whisperNotice();
    return inputs;
}

TranscriptionPaneModel::ModelRow TranscriptionPaneModel::modelRow(ModelSet set) const
{
    return modelRow(set, modelRowInputs(set));
}

// Works out a transcription row from the inputs alone; a speech row is handed on. Icon, status and
// detail are each a chain where the first match wins, so the order of the branches is the
// priority, with the runtime ahead of the files. Ready files with a failed runtime show the
// warning triangle, "Models could not be prepared" and the runtime's message, yet still offer
// Delete.
TranscriptionPaneModel::ModelRow TranscriptionPaneModel::modelRow(ModelSet set, const ModelRowInputs& inputs)
{
    const OnDeviceModelState& state = inputs.state;
    const LocalModelRuntimeBase::State& runtime = inputs.runtime;
    const bool downloading = inputs.downloading;
    ModelRow row;
    if (set == ModelSet::speech)
        return speechModelRow(inputs);

    if (runtime.kind == RuntimeKind::loading || runtime.kind == RuntimeKind::unloading)
        row.icon = QStringLiteral("hourglass");
    else if (runtime.kind == RuntimeKind::failed)
        row.icon = QStringLiteral("exclamationmark.triangle.fill");
    else if (state.isReady())
        row.icon = QStringLiteral("checkmark.circle.fill");
    else if (downloading)
        row.icon = QStringLiteral("arrow.down.circle.fill");
    else if (state.kind == Kind::failed)
        row.icon = QStringLiteral("xmark.circle.fill");
    else if (state.kind == Kind::partiallyDownloaded)
        row.icon = QStringLiteral("arrow.down.circle");
    else
        row.icon = QStringLiteral("arrow.down.to.line");
    row.iconSecondary = state.kind == Kind::notDownloaded;

    // Unlike the icon, the text tells loaded models from downloaded ones: a ready runtime reads
    // "Models loaded", where ready files alone read "Models downloaded".
    if (runtime.kind == RuntimeKind::loading)
        row.status = localized("local_models.status_preparing", "Preparing models…");
    else if (runtime.kind == RuntimeKind::unloading)
        row.status = localized("local_models.status_unloading", "Unloading models…");
    else if (runtime.kind == RuntimeKind::failed)
        row.status = localized("local_models.status_preparation_failed", "Models could not be prepared");
    else if (runtime.kind == RuntimeKind::ready)
        row.status = localized("settings.models_ready", "Models loaded");
    else if (state.isReady())
        row.status = localized("local_models.status_downloaded", "Models downloaded");
    else if (downloading)
        row.status = localized("settings.downloading", "Downloading…");
    else if (state.kind == Kind::failed)
        row.status = downloadFailedText(state.message);
    else if (state.kind == Kind::partiallyDownloaded)
        row.status = localized("settings.download_incomplete", "Download incomplete");
    else
        row.status = localized("settings.models_not_downloaded", "Models not downloaded");

    const QString size = sizeText(set);
    if (runtime.kind == RuntimeKind::failed)
        row.detail = runtime.message;
    else if (runtime.kind == RuntimeKind::ready)
        row.detail = localized("settings.local_transcription_available", "On-device transcription is available");
    else if (state.isReady())
        row.detail = localized("local_models.label_on_demand", "Loaded when needed");
    else if (downloading)
        row.detail = localized("settings.this_may_take_a_few_minutes", "This may take a few minutes");
    else if (state.kind == Kind::partiallyDownloaded)
        row.detail = localizedFormat("Resume to complete %@ download", { size });
    else
        row.detail = localizedFormat("Download %@ for on-device transcription", { size });

    // The button follows the files, not the runtime, and ready files win over a running download.
    // A failed download lands in the last branch with a plain Download, as only a partial one is
    // offered as Resume.
    if (state.isReady()) {
        row.trailing = ModelRow::Trailing::remove;
        row.trailingTitle = localized("Delete");
        row.spokenLabel = localized("Delete transcription models");
        row.trailingEnabled = inputs.canDelete;
    } else if (downloading) {
        row.trailing = ModelRow::Trailing::cancel;
        row.trailingTitle = localized("Cancel");
        row.spokenLabel = localized("Cancel model download");
    } else {
        const bool resume = state.kind == Kind::partiallyDownloaded;
        row.trailing = resume ? ModelRow::Trailing::resume : ModelRow::Trailing::download;
        row.trailingTitle
            = resume ? localized("settings.resume", "Resume") : localized("settings.download", "Download");
        row.spokenLabel
            = resume ? localized("Resume transcription model download") : localized("Download transcription models");
        row.trailingEnabled = !inputs.paneFlag && !inputs.anyDownloadTask;
    }
    return row;
}

TranscriptionPaneModel::ModelRow TranscriptionPaneModel::speechModelRow(const ModelRowInputs& inputs)
{
    return speechRow(speechModelName(), sizeText(ModelSet::speech), inputs);
}

// Shared by the single speech row and the rows of the model list. An empty size picks the formats
// without one, for a caller that shows it elsewhere. Ready comes before downloading, and the last
// part covers failed, partial and absent files, where only partial turns the button into Resume.
TranscriptionPaneModel::ModelRow TranscriptionPaneModel::speechRow(
    const QString& name, const QString& size, const ModelRowInputs& inputs)
{
    const OnDeviceModelState& state = inputs.state;
    ModelRow row;
    row.iconSecondary = state.kind == Kind::notDownloaded;
    if (state.isReady()) {
        row.icon = QStringLiteral("checkmark.circle.fill");
        row.status = localized("settings.speech_model_ready", "Speech model downloaded");
        row.detail = size.isEmpty() ? localizedFormat("%@, used for on-device transcription", { name })
                                    : localizedFormat("%@ · %@, used for on-device transcription", { name, size });
        if (!inputs.notice.isEmpty())
            row.detail += QStringLiteral(". ") + inputs.notice;
        row.trailing = ModelRow::Trailing::remove;
        row.trailingTitle = localized("Delete");
        row.spokenLabel = localized("Delete the speech model");
        row.trailingEnabled = inputs.canDelete;
        return row;
    }
    if (inputs.downloading) {
        row.icon = QStringLiteral("arrow.down.circle.fill");
        row.status = localizedFormat("Downloading… %@", { inputs.progressText });
        row.detail = size.isEmpty() ? name : localizedFormat("%@ · %@", { name, size });
        row.trailing = ModelRow::Trailing::cancel;
        row.trailingTitle = localized("Cancel");
        row.spokenLabel = localized("Cancel the speech model download");
        return row;
    }
    const bool failed = state.kind == Kind::failed;
    const bool resume = state.kind == Kind::partiallyDownloaded;
    row.icon = failed ? QStringLiteral("xmark.circle.fill")
        : resume      ? QStringLiteral("arrow.down.circle")
                      : QStringLiteral("arrow.down.to.line");
    row.status = failed ? downloadFailedText(state.message)
        : resume        ? localized("settings.download_incomplete", "Download incomplete")
                        : localized("settings.speech_model_not_downloaded", "Speech model not downloaded");
    row.detail = size.isEmpty()
        ? localizedFormat(
              "Download %@ for accurate on-device transcription; until then the basic model is used", { name })
        : localizedFormat(
              "Download %@ (%@) for accurate on-device transcription; until then the basic model is used", { name, size });
    row.trailing = resume ? ModelRow::Trailing::resume : ModelRow::Trailing::download;
    row.trailingTitle = resume ? localized("settings.resume", "Resume") : localized("settings.download", "Download");
    row.spokenLabel = resume ? localized("Resume the speech model download") : localized("Download the speech model");
    row.trailingEnabled = !inputs.paneFlag && !inputs.anyDownloadTask;
    return row;
}

namespace {

// Keeps what follows the first dash: "a-b-c" gives "Whisper b-c", and a name with no dash leaves
// nothing after "Whisper ".
QString titleOf(const QString& name)
{
    return QStringLiteral("Whisper %1").arg(name.section(u'-', 1));
}

} // namespace

QString TranscriptionPaneModel::speedText(const QString& name)
{
    switch (SpeechModelCatalog::whisperSpeedClass(name)) {
    case 0:
        return localized("fastest");
    case 1:
        return localized("fast");
    case 2:
        return localized("moderate");
    default:
        return localized("slow");
    }
}

// Adds up the pinned files of every required model in the named entry, then cuts to whole decimal
// megabytes: files of 1,500,000 and 700,000 bytes give "~2 MB". A name the catalog has no entry
// for gives "~0 MB".
QString TranscriptionPaneModel::speechModelSizeText(const QString& name)
{
    const SpeechModelRepositoryInfo* info = SpeechModelCatalog::whisperInfo(name);
    qint64 bytes = 0;
    if (info) {
        for (const RequiredModel& model : info->requiredModels) {
            for (const PinnedModelFile& file : model.files)
                bytes += file.size;
        }
    }
    return QStringLiteral("~%1 MB").arg(bytes / 1000000);
}

// chosen marks the model the user picked, inUse the one the service works with now; they can
// differ while the chosen one is still to be downloaded. A chosen option can't be chosen again,
// whatever canChoose says.
TranscriptionPaneModel::SpeechModelOption TranscriptionPaneModel::speechModelOption(
    const QString& name, bool chosen, bool inUse, bool canChoose, const ModelRowInputs& inputs)
{
    SpeechModelOption option;
    option.name = name;
    option.title = titleOf(name);
    option.detail = localizedFormat("%@ · %@ · %@", { speechModelSizeText(name), speedText(name),
        SpeechModelCatalog::whisperIsEnglishOnly(name) ? localized("English only") : localized("multilingual") });
    option.chosen = chosen;
    option.inUse = inUse;
    option.canChoose = canChoose && !chosen;
    option.chooseSpokenLabel = chosen ? localizedFormat("%@, used for dictation and transcription", { option.title })
                                      : localizedFormat("Use %@ for dictation and transcription", { option.title });
    const SpeechModelRepositoryInfo* info = SpeechModelCatalog::whisperInfo(name);
    const QString named = QStringLiteral("%1 (%2)").arg(option.title, info ? info->hubPath : name);
    // The option's own line gives the size; its row does not repeat it.
    option.row = speechRow(named, QString(), inputs);
    // speechRow() says of a ready model that it is used for transcription, which does not fit one
    // that is not chosen. Its detail, notice included, is replaced by the bare name or by the
    // reason the model is still in use.
    if (!chosen && inputs.state.isReady())
        option.row.detail = inUse ? localized("Used until the chosen model is downloaded") : named;
    // Rows of the list share the same button labels, so the title is added to tell them apart when
    // read out, as in "Delete the speech model Whisper b-c".
    option.row.spokenLabel += QStringLiteral(" ") + option.title;
    return option;
}

// Only the chosen model gets the full inputs with its download progress. For the others the state
// is looked up by name, and a running Whisper download locks them: none can be chosen, deleted or
// downloaded until it ends.
QList<TranscriptionPaneModel::SpeechModelOption> TranscriptionPaneModel::speechModelOptions() const
{
    QList<SpeechModelOption> options;
    const QString chosen = SpeechModelCatalog::whisperModelName();
    const QString inUse = m_speech.whisperModelInUse();
    const bool downloading = m_speech.hasCurrentWhisperDownloadTask();
    for (const QString& name : SpeechModelCatalog::whisperModelNames()) {
        if (name == chosen) {
            options.append(speechModelOption(name, true, inUse == name, !downloading, modelRowInputs(ModelSet::speech)));
            continue;
        }
        ModelRowInputs inputs;
        inputs.state = m_speech.whisperModelState(name);
        inputs.anyDownloadTask = m_speech.hasCurrentDownloadTask() || downloading;
        inputs.paneFlag = m_isSpeechDownloading;
        if (inputs.state.isReady())
            inputs.canDelete = m_speech.canDeleteModels() && !downloading;
        options.append(speechModelOption(name, false, inUse == name, !downloading && !m_isSpeechDownloading, inputs));
    }
    return options;
}

// A refusal arrives as an exception and becomes the pane's error text; a success clears an older
// error. Either way changed() goes out, so a view that already moved its selection can read the
// true one again.
void TranscriptionPaneModel::chooseSpeechModel(const QString& name)
{
    try {
        m_speech.chooseWhisperModel(name);
        m_downloadError.reset();
    } catch (const std::exception& error) {
        m_downloadError = localizedDescription(error);
    }
    Q_EMIT changed();
}

void TranscriptionPaneModel::downloadSpeechModel(const QString& name)
{
    chooseSpeechModel(name);
    // After a refused choice the catalog may still name another model. The check then keeps
    // download() from fetching that one and from clearing the error just set.
    if (name == SpeechModelCatalog::whisperModelName())
        download(ModelSet::speech);
}

// The lambda takes its data as parameters, which live in the coroutine frame; captures would die
// with the temporary lambda at the end of this statement. The QPointer turns null when the pane is
// deleted, so it is checked after the await. On success nothing is emitted here, as the
// constructor already relays the service's changed signal.
void TranscriptionPaneModel::deleteSpeechModel(const QString& name)
{
    [](QPointer<TranscriptionPaneModel> self, OnDeviceSpeechService& speech, QString name) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            QCoro::Task<> deleting = speech.deleteWhisperModel(name);
            co_await deleting;
        } catch (const std::exception& error) {
            failure = localizedDescription(error);
        }
        if (!self || !failure)
            co_return;
        self->m_downloadError = failure;
        Q_EMIT self->changed();
    }(this, m_speech, name);
}

bool TranscriptionPaneModel::showsProgressBlock() const { return m_speech.asrModelState().isDownloading(); }

QString TranscriptionPaneModel::progressText(ModelSet set) const
{
    if (set == ModelSet::transcription)
        return m_speech.progressText(QStringLiteral("asr"), m_speech.asrProgress(), m_speech.asrDownloadSpeed());
    return m_speech.progressText(
        QStringLiteral("whisper"), m_speech.whisperModelState().progress, m_speech.downloadSpeed());
}

TranscriptionPaneModel::Badge TranscriptionPaneModel::progressBadge() const
{
    return { QStringLiteral("ASR"), m_speech.asrModelState(), sizeText(ModelSet::transcription) };
}

QString TranscriptionPaneModel::Badge::symbol() const
{
    switch (state.kind) {
    case Kind::downloading:
        return QStringLiteral("arrow.down.circle.fill");
    case Kind::failed:
        // A failed download gets a triangle here, where the model rows show a cross.
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::notDownloaded:
        return QStringLiteral("circle");
    case Kind::partiallyDownloaded:
        return QStringLiteral("arrow.down.circle");
    case Kind::ready:
        return QStringLiteral("checkmark.circle.fill");
    }
    return {};
}

QString TranscriptionPaneModel::Badge::stateText() const
{
    switch (state.kind) {
    case Kind::downloading:
        return localized("settings.downloading", "Downloading…");
    case Kind::failed:
        return downloadFailedText(state.message);
    case Kind::notDownloaded:
        return localized("settings.models_not_downloaded", "Models not downloaded");
    case Kind::partiallyDownloaded:
        return localized("settings.download_incomplete", "Download incomplete");
    case Kind::ready:
        return localized("local_models.status_downloaded", "Models downloaded");
    }
    return {};
}

void TranscriptionPaneModel::setFlag(ModelSet set, bool value)
{
    (set == ModelSet::transcription ? m_isDownloading : m_isSpeechDownloading) = value;
}

// The flag and the first changed() come before the coroutine, so the button can go off at once,
// even before the service has a task to report. After the await the flag is cleared on success and
// failure alike, or the Download button would stay disabled.
void TranscriptionPaneModel::download(ModelSet set)
{
    setFlag(set, true);
    m_downloadError.reset();
    Q_EMIT changed();
    // The service outlives the pane; the task touches the pane only while it exists.
    [](QPointer<TranscriptionPaneModel> self, OnDeviceSpeechService& speech, ModelSet set) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            if (set == ModelSet::transcription)
                co_await speech.ensureModelsDownloaded();
            else
                co_await speech.ensureWhisperModelDownloaded();
        } catch (const std::exception& error) {
            failure = localizedDescription(error);
        }
        if (!self)
            co_return;
        self->setFlag(set, false);
        if (failure)
            self->m_downloadError = failure;
        Q_EMIT self->changed();
    }(this, m_speech, set);
}

// One call serves both rows, so both flags are cleared here without waiting for the coroutines,
// which clear their own flag once more when they end.
void TranscriptionPaneModel::cancelDownloads()
{
    m_speech.cancelDownloads();
    m_isDownloading = false;
    m_isSpeechDownloading = false;
    Q_EMIT changed();
}

// Works like deleteSpeechModel(), except that the speech set uses the service's call without a
// name. Deletion sets no pane flag, so there is nothing to undo and only a failure is reported
// from here.
void TranscriptionPaneModel::deleteModels(ModelSet set)
{
    [](QPointer<TranscriptionPaneModel> self, OnDeviceSpeechService& speech, ModelSet set) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            if (set == ModelSet::transcription)
                co_await speech.deleteModels();
            else
                co_await speech.deleteWhisperModel();
        } catch (const std::exception& error) {
            failure = localizedDescription(error);
        }
        if (!self || !failure)
            co_return;
        self->m_downloadError = failure;
        Q_EMIT self->changed();
    }(this, m_speech, set);
}

void TranscriptionPaneModel::dismissError()
{
    m_downloadError.reset();
    Q_EMIT changed();
}

} // namespace corvane
