/*
 * Builds the Transcription pane's widgets once and from then on redraws them out of
 * TranscriptionPaneModel. Clicks, toggles and slider moves call the model; its changed signal runs
 * refresh(), which reads the state back and sets the widgets again, so what is on screen follows
 * the model rather than the click. A slider move takes a shorter way, through sliderValueChanged
 * to refreshSlider(), and leaves the other rows alone. Where setting a widget would raise the
 * signal that writes to the model, the redraw blocks that widget's signals first. The builders
 * store the widgets in members that refresh() uses without null checks, so they must all have run
 * before it.
 */
#include "app/ui/settings/transcription/TranscriptionSettingsView.h"

#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/meetings/MeetingAppListButton.h"
#include "app/ui/settings/transcription/ModelProgressBadge.h"
#include "app/ui/settings/transcription/ProviderOptionRow.h"
#include "app/ui/settings/transcription/TileOptionRow.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane::SettingsUI {

namespace {

using Kind = OnDeviceModelState::Kind;
using Trailing = TranscriptionPaneModel::ModelRow::Trailing;
// QProgressBar counts in whole numbers, so a fraction is scaled to thousandths: 0.25 becomes 250
// of 1000. The bar's range and the value set in refresh() both use this constant and have to stay
// in step.
constexpr int progressScale = 1000;

// Takes size and weight from the pane's usual font and swaps the family, so a number keeps its
// width while its digits change and the labels next to it stay put. The style hint lets Qt choose
// another fixed-width font where no family called "monospace" exists.
QFont monospacedDigits(qreal size, QFont::Weight weight)
{
    QFont font = uiFont(size, weight);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

QProgressBar* thinProgressBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, progressScale);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    return bar;
}

// The number of steps between the two ends, which is also the slider's highest position: 0 to 1 in
// steps of 0.1 gives 10, so positions 0 to 10. The quotient is rounded because it can come out
// slightly below the whole number, and a plain cast would then lose the last step. The step must
// not be zero.
int sliderSteps(const TranscriptionPaneModel::SliderSpec& spec)
{
    return int(std::lround((spec.maximum - spec.minimum) / spec.step));
}

} // namespace

TranscriptionSettingsView::TranscriptionSettingsView(TranscriptionPaneModel::Services services, QWidget* parent)
    : SettingsSectionContainer(localized("Transcription"), QStringLiteral("waveform"), WorkspaceIconTone::plum, parent)
    , m_model(new TranscriptionPaneModel(services, this))
{
    setObjectName(QStringLiteral("settings.pane.Transcription"));
    // The braces are evaluated from left to right and the loop adds the groups in that order, so
    // this list is also the order of the groups on the pane.
    m_groups = { buildNoteGroup(), buildLiveGroup(), buildDictationGroup(), buildSpeakerGroup(), buildModelGroup() };
    for (SettingsGroup* group : m_groups)
        addContent(group);
    connect(m_model, &TranscriptionPaneModel::changed, this, &TranscriptionSettingsView::refresh);
    connect(m_model, &TranscriptionPaneModel::sliderValueChanged, this, &TranscriptionSettingsView::refreshSlider);
    // The builders leave most texts, check marks and visibility unset; this first run fills them
    // in. It has to follow the builders, since it uses widgets from all five groups.
    refresh();
}

// One row per provider, with a divider after each, then the enhancement row. refresh() pairs the
// rows with noteProviderOptions() by position alone, so the order here and the order of that list
// must be the same.
SettingsGroup* TranscriptionSettingsView::buildNoteGroup()
{
    auto* group = new SettingsGroup(localized("Note Transcription Provider"));
    group->setObjectName(QStringLiteral("settings.transcription.group.note"));
    const TranscriptionProviderType options[]
        = { TranscriptionProviderType::cloud, TranscriptionProviderType::local, TranscriptionProviderType::ask };
    for (TranscriptionProviderType provider : options) {
        auto* row = new ProviderOptionRow(provider);
        // Connected to clicked rather than toggled, so a click on the option already chosen
        // reaches the model too, which runs its change handling for that case as well.
        connect(row, &QAbstractButton::clicked, this, [this, provider] { m_model->chooseNoteProvider(provider); });
        group->addRow(row);
        m_noteRows << row;
        auto* separator = new SettingsDivider;
        group->addRow(separator);
        m_noteSeparators << separator;
    }
    // The last separator leads into the enhancement row, shown with it.
    m_noteEnhancementSeparator = m_noteSeparators.takeLast();
    m_noteEnhancement = new TileOptionRow;
    m_noteEnhancement->setObjectName(QStringLiteral("settings.transcription.noteEnhancement"));
    connect(m_noteEnhancement, &QAbstractButton::clicked, this, [this] { m_model->toggleNoteEnhancement(); });
    group->addRow(m_noteEnhancement);
    return group;
}

SettingsGroup* TranscriptionSettingsView::buildLiveGroup()
{
    auto* group = new SettingsGroup(localized("realtime.setting_title", "Live Transcription"));
    group->setObjectName(QStringLiteral("settings.transcription.group.live"));
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    const QString label = localized("realtime.setting_enabled", "Transcribe recordings live");
    line->addWidget(new SettingsLabel(label, 13, QFont::Normal, SettingsLabel::Tone::primary, box), 1);
    m_realtime = new SettingsSwitch(box);
    m_realtime->setCheckable(true);
    m_realtime->setObjectName(QStringLiteral("settings.transcription.realtime"));
    m_realtime->setAccessibleName(label);
    line->addWidget(m_realtime);
    column->addLayout(line);
    auto* hint = new SettingsLabel(
        localized("realtime.setting_hint", "Shows the transcript while a cloud-transcribed recording runs."), 11,
        QFont::Normal, SettingsLabel::Tone::secondary, box);
    hint->setWordWrap(true);
    column->addWidget(hint);
    group->addRow(box);
    // The comparison stops a toggle that merely repeats the model's value from being written
    // again. refresh() blocks this signal when it sets the switch, so a redraw does not come
    // through here.
    connect(m_realtime, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_model->realtimeEnabled() != on)
            m_model->setRealtimeEnabled(on);
    });
    return group;
}

// Built like the note group, but with cloud and local alone. The last divider stays among the
// others because refresh() does not hide the enhancement row below it. The rows are matched by
// position here too, with dictationProviderOptions().
SettingsGroup* TranscriptionSettingsView::buildDictationGroup()
{
    auto* group = new SettingsGroup(localized("Dictation Provider"));
    group->setObjectName(QStringLiteral("settings.transcription.group.dictation"));
    for (TranscriptionProviderType provider : { TranscriptionProviderType::cloud, TranscriptionProviderType::local }) {
        auto* row = new ProviderOptionRow(provider);
        connect(row, &QAbstractButton::clicked, this, [this, provider] { m_model->chooseDictationProvider(provider); });
        group->addRow(row);
        m_dictationRows << row;
        auto* separator = new SettingsDivider;
        group->addRow(separator);
        m_dictationSeparators << separator;
    }
    m_dictationEnhancement = new TileOptionRow;
    m_dictationEnhancement->setObjectName(QStringLiteral("settings.transcription.dictationEnhancement"));
    connect(m_dictationEnhancement, &QAbstractButton::clicked, this, [this] { m_model->toggleDictationEnhancement(); });
    group->addRow(m_dictationEnhancement);
    return group;
}

// Header with title and value, the slider between its end labels, and a caption. QSlider works in
// whole positions, so it holds a step count and not the setting itself: the handler below turns a
// position into a value, and refreshSlider() turns a value back into a position.
QWidget* TranscriptionSettingsView::buildSliderBlock(Slider which)
{
    const TranscriptionPaneModel::SliderSpec& spec = TranscriptionPaneModel::sliderSpec(which);
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(new SettingsLabel(spec.title, 13, QFont::Normal, SettingsLabel::Tone::primary, block), 1);
    auto* value = new SettingsLabel(QString(), 12, QFont::Normal, SettingsLabel::Tone::secondary, block);
    value->setFont(monospacedDigits(12, QFont::Normal));
    value->setObjectName(QStringLiteral("settings.transcription.sliderValue"));
    header->addWidget(value);
    column->addLayout(header);
    auto* line = new QHBoxLayout;
    line->addWidget(new SettingsLabel(spec.minimumLabel, 10, QFont::Normal, SettingsLabel::Tone::secondary, block));
    auto* slider = new QSlider(Qt::Horizontal, block);
    slider->setRange(0, sliderSteps(spec));
    slider->setAccessibleName(spec.accessibleLabel);
    slider->setToolTip(spec.sliderLabel);
    // The style's own focus frame is too faint to see on the settings panes.
    FocusRing::attach(slider, 6);
    line->addWidget(slider, 1);
    line->addWidget(new SettingsLabel(spec.maximumLabel, 10, QFont::Normal, SettingsLabel::Tone::secondary, block));
    column->addLayout(line);
    auto* caption = new SettingsLabel(spec.caption, 10, QFont::Normal, SettingsLabel::Tone::secondary, block);
    caption->setWordWrap(true);
    column->addWidget(caption);
    // The enum's number is the index for both arrays, and refreshSlider() looks them up the same
    // way. The value label starts out empty and gets its text there.
    m_sliders[int(which)] = slider;
    m_sliderValues[int(which)] = value;
    // Runs while dragging as well as for keys and the wheel. refreshSlider() sets positions with
    // signals blocked, so its own changes do not come back through here as new settings.
    connect(slider, &QSlider::valueChanged, this, [this, which](int position) {
        const TranscriptionPaneModel::SliderSpec& s = TranscriptionPaneModel::sliderSpec(which);
        // The step's value as written: 0.3 + 10 * 0.05 is 0.8, not 0.8000000000000002.
        const double scale = std::pow(10.0, s.decimals);
        m_model->setSliderValue(which, std::round((s.minimum + position * s.step) * scale) / scale);
    });
    // Letting go of the handle writes the pending value at once. Arrow keys raise no release, so a
    // value set that way waits for the model's write delay instead.
    connect(slider, &QSlider::sliderReleased, this, [this] { m_model->flushSliderWrites(); });
    return block;
}

// The identification switch, and below it one container with the speaker count and the three
// sliders. Keeping these in a single widget lets refresh() show or hide them together, including
// the divider that leads into them.
SettingsGroup* TranscriptionSettingsView::buildSpeakerGroup()
{
    auto* group = new SettingsGroup(localized("Speaker Diarization"));
    group->setObjectName(QStringLiteral("settings.transcription.group.speakers"));
    m_identification = new TileOptionRow;
    m_identification->setObjectName(QStringLiteral("settings.transcription.identification"));
    connect(m_identification, &QAbstractButton::clicked, this, [this] { m_model->toggleIdentification(); });
    group->addRow(m_identification);

    m_details = new QWidget;
    m_details->setObjectName(QStringLiteral("settings.transcription.diarizationDetails"));
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    details->addWidget(new SettingsDivider(m_details));
    auto* speakers = new QWidget(m_details);
    auto* speakersLine = new QHBoxLayout(speakers);
    speakersLine->setContentsMargins(12, 10, 12, 10);
    speakersLine->setSpacing(12);
    speakersLine->addWidget(new SettingsSymbol(
        QStringLiteral("person.3.fill"), 14, QSize(28, 16), SettingsLabel::Tone::secondary, speakers));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        new SettingsLabel(localized("Expected Speakers"), 13, QFont::Normal, SettingsLabel::Tone::primary, speakers));
    auto* hint = new SettingsLabel(localized("Hint for better accuracy (auto = detect automatically)"), 11,
        QFont::Normal, SettingsLabel::Tone::secondary, speakers);
    hint->setWordWrap(true);
    texts->addWidget(hint);
    speakersLine->addLayout(texts, 1);
    m_speakers = new SettingsChoiceMenu(80, speakers);
    m_speakers->setObjectName(QStringLiteral("settings.transcription.expectedSpeakers"));
    // Auto carries 0, which setExpectedSpeakers() takes as the order to remove the key. The
    // entries hold qint64, the type refresh() passes to setCurrentValue(), so both sides compare
    // values of one type.
    QList<SettingsChoiceMenu::Choice> choices { { localized("Auto"), QVariant(qint64(0)), {}, {} } };
    // Offers 2 to 10. A stored 1 or 12 has no entry here; refresh() then puts the plain number on
    // the control instead.
    for (qint64 n = 2; n <= 10; ++n)
        choices.append({ QString::number(n), QVariant(n), {}, {} });
    m_speakers->setChoices(choices);
    connect(m_speakers, &SettingsChoiceMenu::chosen, this,
        [this](const QVariant& value) { m_model->setExpectedSpeakers(value.toLongLong()); });
    speakersLine->addWidget(m_speakers);
    details->addWidget(speakers);
    for (Slider which : { Slider::sensitivity, Slider::minSilence, Slider::minSpeech }) {
        details->addWidget(new SettingsDivider(m_details));
        details->addWidget(buildSliderBlock(which));
    }
    group->addRow(m_details);
    return group;
}

// Creates the widgets of one model row and hands them out through `widgets`, without texts. With
// `titled` false, the title and choose fields are not touched, so code that serves both kinds of
// row must keep away from these two. The button and the progress text both sit at the right end;
// refreshModelRow() shows one of them at a time.
QWidget* TranscriptionSettingsView::buildModelRowLayout(const QString& objectName, ModelRowWidgets& widgets, bool titled)
{
    auto* row = new QWidget;
    row->setObjectName(objectName);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    widgets.icon = new SettingsSymbol(QString(), 16, QSize(24, 16), SettingsLabel::Tone::primary, row);
    line->addWidget(widgets.icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (titled) {
        widgets.title = new SettingsLabel(QString(), 13, QFont::Medium, SettingsLabel::Tone::primary, row);
        widgets.title->setObjectName(QStringLiteral("settings.transcription.speechModelTitle"));
        texts->addWidget(widgets.title);
    }
    // Under a title the status is the second line, a size smaller.
    widgets.status = new SettingsLabel(QString(), titled ? 12 : 13, QFont::Normal, SettingsLabel::Tone::primary, row);
    widgets.status->setObjectName(QStringLiteral("settings.transcription.modelStatus"));
    texts->addWidget(widgets.status);
    widgets.detail = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::secondary, row);
    widgets.detail->setObjectName(QStringLiteral("settings.transcription.modelDetail"));
    widgets.detail->setWordWrap(true);
    texts->addWidget(widgets.detail);
    line->addLayout(texts, 1);
    if (titled) {
        auto* choose = new WorkspaceControlButton(QString(), WorkspaceControlButtonStyle::Variant::secondary, row);
        choose->setObjectName(QStringLiteral("settings.transcription.useSpeechModel"));
        widgets.choose = choose;
        line->addWidget(choose, 0, Qt::AlignVCenter);
    }
    widgets.button = new WorkspaceControlButton(QString(), WorkspaceControlButtonStyle::Variant::primary, row);
    widgets.button->setObjectName(QStringLiteral("settings.transcription.modelButton"));
    line->addWidget(widgets.button, 0, Qt::AlignVCenter);
    widgets.progressText = new SettingsLabel(QString(), 11, QFont::Medium, SettingsLabel::Tone::secondary, row);
    widgets.progressText->setFont(monospacedDigits(11, QFont::Medium));
    line->addWidget(widgets.progressText, 0, Qt::AlignVCenter);
    return row;
}

// Turns the state of a row's right-hand control into an action. Removing and downloading differ
// between the model rows, so the caller passes them in; cancelling does not, because
// cancelDownloads() takes neither a set nor a name.
void TranscriptionSettingsView::actOnTrailing(
    Trailing trailing, const std::function<void()>& remove, const std::function<void()>& download)
{
    switch (trailing) {
    case Trailing::remove:
        remove();
        break;
    case Trailing::cancel:
        m_model->cancelDownloads();
        break;
    case Trailing::download:
    case Trailing::resume:
        download();
        break;
    // The button is hidden in this state. The case is still reached when the state moved on
    // between the last drawing and the click, and the click then does nothing.
    case Trailing::progressText:
        break;
    }
}

// Fills the set's slot in m_rows in place, through the reference, so that refreshModelRow(set)
// finds the widgets there. The whisper models get their rows from buildSpeechModelRow() instead,
// one for each name.
QWidget* TranscriptionSettingsView::buildModelRow(ModelSet set)
{
    ModelRowWidgets& widgets = m_rows[int(set)];
    QWidget* row = buildModelRowLayout(set == ModelSet::transcription
            ? QStringLiteral("settings.transcription.asrRow")
            : QStringLiteral("settings.transcription.speechModelRow"),
        widgets, false);
    connect(widgets.button, &QAbstractButton::clicked, this, [this, set] {
        // The control follows the state when it was drawn; read it again now.
        actOnTrailing(m_model->modelRow(set).trailing, [this, set] { m_model->deleteModels(set); },
            [this, set] { m_model->download(set); });
    });
    return row;
}

// The row of one whisper model. Its handlers capture the name and not the widgets or the option,
// so they do not depend on where the entry is stored or on how the options looked when the row was
// built.
QWidget* TranscriptionSettingsView::buildSpeechModelRow(const QString& name)
{
    ModelRowWidgets widgets;
    QWidget* row = buildModelRowLayout(QStringLiteral("settings.transcription.speechModelRow.") + name, widgets, true);
    connect(widgets.choose, &QAbstractButton::clicked, this, [this, name] { m_model->chooseSpeechModel(name); });
    connect(widgets.button, &QAbstractButton::clicked, this, [this, name] {
        // The control follows the state when it was drawn; read it again now.
        for (const TranscriptionPaneModel::SpeechModelOption& option : m_model->speechModelOptions()) {
            // The options are matched by name, and a name no longer among them makes the click do
            // nothing. The loop runs over its own list, so `option` stays valid while the action
            // changes the model.
            if (option.name == name)
                actOnTrailing(option.row.trailing, [this, name] { m_model->deleteSpeechModel(name); },
                    [this, name] { m_model->downloadSpeechModel(name); });
        }
    });
    // Stores a copy, so this has to come after buildModelRowLayout() has filled the fields in.
    m_speechRows.emplace_back(name, widgets);
    return row;
}

// For the speech set, the row of the model that SpeechModelCatalog names at the moment of the
// call, so the answer can change when another model is chosen. When that name has no row, and for
// the transcription set, it is the set's slot in m_rows.
const TranscriptionSettingsView::ModelRowWidgets& TranscriptionSettingsView::modelRow(ModelSet set) const
{
    if (set == ModelSet::speech) {
        if (const ModelRowWidgets* chosen = speechModelRow(SpeechModelCatalog::whisperModelName()))
            return *chosen;
    }
    return m_rows[int(set)];
}

// Null when no row was built for the name. Otherwise it points into m_speechRows, so do not hold
// on to it across changes to that list.
const TranscriptionSettingsView::ModelRowWidgets* TranscriptionSettingsView::speechModelRow(
    const QString& name) const
{
    for (const auto& [rowName, widgets] : m_speechRows) {
        if (rowName == name)
            return &widgets;
    }
    return nullptr;
}

SettingsGroup* TranscriptionSettingsView::buildModelGroup()
{
    auto* group = new SettingsGroup(localizedFormat("Local Model (%@)", { TranscriptionPaneModel::engineName() }));
    group->setObjectName(QStringLiteral("settings.transcription.group.models"));
    // The rows are made once, from the names the catalog gives now; refreshSpeechModelRows()
    // passes over an option whose name got none. Each row brings the divider below it, the last
    // one too, since the transcription row follows.
    for (const QString& name : SpeechModelCatalog::whisperModelNames()) {
        group->addRow(buildSpeechModelRow(name));
        group->addRow(new SettingsDivider);
    }
    group->addRow(buildModelRow(ModelSet::transcription));

    // The progress block and the error row each have a divider of their own above them, kept in a
    // member so that it is hidden along with them. Otherwise the group would end in a stray line.
    m_progressSeparator = new SettingsDivider;
    group->addRow(m_progressSeparator);
    m_progressBlock = new QWidget;
    m_progressBlock->setObjectName(QStringLiteral("settings.transcription.progressBlock"));
    auto* column = new QVBoxLayout(m_progressBlock);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->addWidget(new ActivitySpinner(11, 14, m_progressBlock));
    line->addWidget(new SettingsLabel(localized("settings.downloading_models", "Downloading models…"), 12,
        QFont::Normal, SettingsLabel::Tone::secondary, m_progressBlock));
    line->addStretch(1);
    m_progressText = new SettingsLabel(QString(), 12, QFont::Medium, SettingsLabel::Tone::secondary, m_progressBlock);
    m_progressText->setFont(monospacedDigits(12, QFont::Medium));
    m_progressText->setObjectName(QStringLiteral("settings.transcription.progressText"));
    line->addWidget(m_progressText);
    column->addLayout(line);
    m_progressBar = thinProgressBar(m_progressBlock);
    column->addWidget(m_progressBar);
    m_badge = new ModelProgressBadge(m_progressBlock);
    column->addWidget(m_badge, 0, Qt::AlignLeft);
    group->addRow(m_progressBlock);

    m_errorSeparator = new SettingsDivider;
    group->addRow(m_errorSeparator);
    m_errorRow = new QWidget;
    m_errorRow->setObjectName(QStringLiteral("settings.transcription.errorRow"));
    auto* errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(12, 8, 12, 8);
    errorLine->setSpacing(8);
    errorLine->addWidget(new SettingsSymbol(
        QStringLiteral("exclamationmark.triangle.fill"), 12, QSize(14, 14), SettingsLabel::Tone::primary, m_errorRow));
    m_errorText = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::primary, m_errorRow);
    m_errorText->setWordWrap(true);
    errorLine->addWidget(m_errorText, 1);
    auto* dismiss = new MeetingAppListButton(m_errorRow);
    dismiss->setObjectName(QStringLiteral("settings.transcription.dismissError"));
    dismiss->setAccessibleName(localized("Dismiss error"));
    connect(dismiss, &QAbstractButton::clicked, this, [this] { m_model->dismissError(); });
    errorLine->addWidget(dismiss);
    m_dismiss = dismiss;
    group->addRow(m_errorRow);
    return group;
}

// Redraws the whole pane from the model. It keeps nothing between runs and can be called at any
// time after the builders, whatever it was that changed.
void TranscriptionSettingsView::refresh()
{
    TranscriptionSettings& settings = m_model->settings();
    const auto noteOptions = m_model->noteProviderOptions();
    // The loop counts rows, not options, so the model must return at least as many options as
    // there are rows.
    for (qsizetype i = 0; i < m_noteRows.size(); ++i)
        m_noteRows[i]->setOption(noteOptions[i]);
    const auto dictationOptions = m_model->dictationProviderOptions();
    for (qsizetype i = 0; i < m_dictationRows.size(); ++i)
        m_dictationRows[i]->setOption(dictationOptions[i]);

    const bool noteEnhancement = m_model->showsNoteEnhancement();
    m_noteEnhancementSeparator->setVisible(noteEnhancement);
    m_noteEnhancement->setVisible(noteEnhancement);
    const auto enhancement = [](bool on) {
        return TileOptionRow::Content { QStringLiteral("wand.and.stars"), localized("LLM Text Enhancement"), QString(),
            localized("Fix errors, grammar, and formatting"), on, on, false };
    };
    m_noteEnhancement->setContent(enhancement(settings.noteEnhancement.value()));
    m_noteEnhancement->setAccessibleName(m_model->noteEnhancementAccessibleName());
    m_dictationEnhancement->setContent(enhancement(settings.dictationLLMEnhancement.value()));
    m_dictationEnhancement->setAccessibleName(m_model->dictationEnhancementAccessibleName());

    {
        // Without the blocker, setChecked() would raise toggled and run the handler from
        // buildLiveGroup() in the middle of a redraw. The inner scope ends the blocking straight
        // after the call.
        const QSignalBlocker block(m_realtime);
        m_realtime->setChecked(m_model->realtimeEnabled());
    }
    m_realtime->setEnabled(m_model->isRealtimeToggleEnabled());

    const bool identificationOn = settings.localDiarizationEnabled.value();
    m_identification->setContent({ QStringLiteral("person.2.wave.2"), localized("Enable Speaker Identification"),
        QString(), localized("Identify who said what in recordings"), identificationOn, identificationOn, false });
    m_identification->setAccessibleName(m_model->identificationAccessibleName());
    m_details->setVisible(m_model->showsDiarizationDetails());
    // isVisibleTo() asks whether the details would show if the pane did. isVisible() would be
    // false in the run from the constructor, where nothing is on screen yet, and the controls
    // would stay unfilled. While the details are hidden this part is skipped; the refresh that
    // shows them again also brings them up to date.
    if (m_details->isVisibleTo(this)) {
        m_speakers->setCurrentValue(QVariant(m_model->expectedSpeakersSelection()));
        // A number without an entry is shown as it stands.
        if (m_speakers->text().isEmpty())
            m_speakers->setText(QString::number(m_model->expectedSpeakersSelection()));
        m_speakers->setAccessibleDescription(m_model->expectedSpeakersAccessibleValue());
        for (Slider which : { Slider::sensitivity, Slider::minSilence, Slider::minSpeech })
            refreshSlider(which);
    }

    refreshSpeechModelRows();
    refreshModelRow(ModelSet::transcription);
    const bool progress = m_model->showsProgressBlock();
    m_progressSeparator->setVisible(progress);
    m_progressBlock->setVisible(progress);
    if (progress) {
        m_progressText->setText(m_model->progressText(ModelSet::transcription));
        m_progressBar->setValue(int(m_model->speech().asrProgress() * progressScale));
        m_badge->setBadge(m_model->progressBadge());
    }
    const bool error = m_model->downloadError().has_value();
    m_errorSeparator->setVisible(error);
    m_errorRow->setVisible(error);
    // With no error the text is cleared as well as hidden, so a dismissed message does not linger
    // in the label.
    m_errorText->setText(m_model->downloadError().value_or(QString()));
}

// Shows one slider's value as the model reports it: label, handle position and spoken value. It
// runs for the user's own moves too, by way of sliderValueChanged.
void TranscriptionSettingsView::refreshSlider(Slider which)
{
    const TranscriptionPaneModel::SliderSpec& spec = TranscriptionPaneModel::sliderSpec(which);
    const double value = m_model->sliderValue(which);
    m_sliderValues[int(which)]->setText(TranscriptionPaneModel::sliderValueText(which, value));
    QSlider* slider = m_sliders[int(which)];
    // Keeps a redraw from altering the setting. With a minimum of 0.3 and a step of 0.05, a stored
    // 0.83 lies 10.6 steps up and the handle goes to position 11. Unblocked, the handler in
    // buildSliderBlock() would then write 0.85 back, though nobody had moved the slider.
    const QSignalBlocker block(slider);
    // Rounded, not cut off: 0.3 / 0.1 is slightly under 3 in doubles, and a cast would give 2,
    // pulling the handle back a step while it is being dragged. QSlider itself limits a position
    // outside its range to the nearer end.
    slider->setValue(int(std::lround((value - spec.minimum) / spec.step)));
    slider->setAccessibleDescription(TranscriptionPaneModel::sliderAccessibleValue(which, value));
}

void TranscriptionSettingsView::refreshSpeechModelRows()
{
    const QList<TranscriptionPaneModel::SpeechModelOption> options = m_model->speechModelOptions();
    for (const TranscriptionPaneModel::SpeechModelOption& option : options) {
        auto found = std::find_if(
            m_speechRows.begin(), m_speechRows.end(), [&](const auto& entry) { return entry.first == option.name; });
        // An option without a row is skipped, so the list may hold names that were not there when
        // the pane was built.
        if (found == m_speechRows.end())
            continue;
        ModelRowWidgets& widgets = found->second;
        widgets.title->setText(option.title);
        // Chosen and in use are separate facts. A model that is chosen but not the one the runtime
        // loads reads "Chosen"; one that is loaded but not chosen still reads "Use", so it can be
        // picked.
        widgets.choose->setText(!option.chosen ? localized("Use") : option.inUse ? localized("In Use") : localized("Chosen"));
        widgets.choose->setEnabled(option.canChoose);
        widgets.choose->setAccessibleName(option.chooseSpokenLabel);
        refreshModelRow(widgets, option.row);
        // Must come after refreshModelRow(), which sets the same label to the row's detail alone.
        // This puts the model's own facts in front: "~291 MB · fast · multilingual", then a full
        // stop and the row's detail.
        widgets.detail->setText(option.detail + QStringLiteral(". ") + option.row.detail);
    }
}

void TranscriptionSettingsView::refreshModelRow(ModelSet set)
{
    refreshModelRow(m_rows[int(set)], m_model->modelRow(set));
}

// Serves titled and untitled rows alike because it leaves the title and choose widgets alone;
// refreshSpeechModelRows() sets those itself.
void TranscriptionSettingsView::refreshModelRow(ModelRowWidgets& widgets, const TranscriptionPaneModel::ModelRow& row)
{
    widgets.icon->setSymbol(row.icon);
    widgets.icon->setTone(row.iconSecondary ? SettingsLabel::Tone::secondary : SettingsLabel::Tone::primary);
    widgets.status->setText(row.status);
    widgets.detail->setText(row.detail);
    // Decides which of the two right-hand widgets shows. Both are set on each run, as a row moves
    // between them while a download goes on.
    const bool text = row.trailing == Trailing::progressText;
    widgets.progressText->setVisible(text);
    widgets.progressText->setText(text ? row.trailingTitle : QString());
    widgets.button->setVisible(!text);
    widgets.button->setText(row.trailingTitle);
    // Fetching a model, from the start or resumed, gets the prominent look; removing and
    // cancelling get the quieter one.
    widgets.button->setVariant(row.trailing == Trailing::download || row.trailing == Trailing::resume
            ? WorkspaceControlButtonStyle::Variant::primary
            : WorkspaceControlButtonStyle::Variant::secondary);
    widgets.button->setAccessibleName(row.spokenLabel);
    widgets.button->setEnabled(row.trailingEnabled);
}

} // namespace corvane::SettingsUI
