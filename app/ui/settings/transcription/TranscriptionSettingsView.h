#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/transcription/TranscriptionPaneModel.h"

#include <QList>

#include <functional>
#include <utility>
#include <vector>

class QAbstractButton;
class QProgressBar;
class QSlider;

namespace corvane {
class ActivitySpinner;
}

namespace corvane::SettingsUI {

class ModelProgressBadge;
class ProviderOptionRow;
class SettingsChoiceMenu;
class SettingsGroup;
class SettingsLabel;
class SettingsSwitch;
class SettingsSymbol;
class TileOptionRow;
class WorkspaceControlButton;

// The Transcription pane: the note and dictation providers with their text
// enhancement, live transcription, speaker identification with its tuning,
// and the on-device models with download, cancel and delete.
class TranscriptionSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    explicit TranscriptionSettingsView(TranscriptionPaneModel::Services services = {}, QWidget* parent = nullptr);

    using ModelSet = TranscriptionPaneModel::ModelSet;
    using Slider = TranscriptionPaneModel::Slider;

    // The pane's state: flags and the error live as long as the pane.
    TranscriptionPaneModel& model() { return *m_model; }
    const QList<SettingsGroup*>& groups() const { return m_groups; }
    const QList<ProviderOptionRow*>& noteRows() const { return m_noteRows; }
    const QList<ProviderOptionRow*>& dictationRows() const { return m_dictationRows; }
    // The separators after each provider row, in order, shown or not.
    const QList<QWidget*>& noteSeparators() const { return m_noteSeparators; }
    const QList<QWidget*>& dictationSeparators() const { return m_dictationSeparators; }
    SettingsSwitch* realtimeSwitch() const { return m_realtime; }
    TileOptionRow* noteEnhancementRow() const { return m_noteEnhancement; }
    TileOptionRow* dictationEnhancementRow() const { return m_dictationEnhancement; }
    TileOptionRow* identificationRow() const { return m_identification; }
    QWidget* diarizationDetails() const { return m_details; }
    SettingsChoiceMenu* expectedSpeakersMenu() const { return m_speakers; }
    QSlider* slider(Slider which) const { return m_sliders[int(which)]; }
    SettingsLabel* sliderValueLabel(Slider which) const { return m_sliderValues[int(which)]; }

    struct ModelRowWidgets {
        SettingsSymbol* icon = nullptr;
        SettingsLabel* status = nullptr;
        SettingsLabel* detail = nullptr;
        WorkspaceControlButton* button = nullptr;
        SettingsLabel* progressText = nullptr;
        // The whisper models' rows: their name and the choice of the one used.
        SettingsLabel* title = nullptr;
        QAbstractButton* choose = nullptr;
    };
    // ModelSet::speech: the row of the whisper model in use.
    const ModelRowWidgets& modelRow(ModelSet set) const;
    // The row of a whisper model by name; null for another name.
    const ModelRowWidgets* speechModelRow(const QString& name) const;
    QWidget* progressBlock() const { return m_progressBlock; }
    SettingsLabel* progressBlockText() const { return m_progressText; }
    ModelProgressBadge* progressBadge() const { return m_badge; }
    QWidget* errorRow() const { return m_errorRow; }
    SettingsLabel* errorText() const { return m_errorText; }
    QAbstractButton* dismissErrorButton() const { return m_dismiss; }

    void refresh();

private:
    SettingsGroup* buildNoteGroup();
    SettingsGroup* buildLiveGroup();
    SettingsGroup* buildDictationGroup();
    SettingsGroup* buildSpeakerGroup();
    SettingsGroup* buildModelGroup();
    // The layout of every model row; a titled one, a whisper model's, adds its
    // name above and a Use button before the trailing one.
    QWidget* buildModelRowLayout(const QString& objectName, ModelRowWidgets& widgets, bool titled);
    // What a model row's trailing button does in the state it is in now.
    void actOnTrailing(TranscriptionPaneModel::ModelRow::Trailing trailing, const std::function<void()>& remove,
        const std::function<void()>& download);
    QWidget* buildModelRow(ModelSet set);
    QWidget* buildSpeechModelRow(const QString& name);
    void refreshSpeechModelRows();
    void refreshModelRow(ModelRowWidgets& widgets, const TranscriptionPaneModel::ModelRow& row);
    QWidget* buildSliderBlock(Slider which);
    void refreshModelRow(ModelSet set);
    void refreshSlider(Slider which);

    TranscriptionPaneModel* m_model;
    QList<SettingsGroup*> m_groups;
    QList<ProviderOptionRow*> m_noteRows;
    QList<ProviderOptionRow*> m_dictationRows;
    QList<QWidget*> m_noteSeparators;
    QList<QWidget*> m_dictationSeparators;
    QWidget* m_noteEnhancementSeparator = nullptr;
    TileOptionRow* m_noteEnhancement = nullptr;
    TileOptionRow* m_dictationEnhancement = nullptr;
    SettingsSwitch* m_realtime = nullptr;
    TileOptionRow* m_identification = nullptr;
    QWidget* m_details = nullptr;
    SettingsChoiceMenu* m_speakers = nullptr;
    QSlider* m_sliders[3] = {};
    SettingsLabel* m_sliderValues[3] = {};
    ModelRowWidgets m_rows[2];
    std::vector<std::pair<QString, ModelRowWidgets>> m_speechRows;
    QWidget* m_progressBlock = nullptr;
    QWidget* m_progressSeparator = nullptr;
    SettingsLabel* m_progressText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    ModelProgressBadge* m_badge = nullptr;
    QWidget* m_errorSeparator = nullptr;
    QWidget* m_errorRow = nullptr;
    SettingsLabel* m_errorText = nullptr;
    QAbstractButton* m_dismiss = nullptr;
};

} // namespace corvane::SettingsUI
