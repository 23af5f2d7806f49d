#pragma once

#include "app/settings/AudioSettings.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/ui/settings/SettingsSectionContainer.h"

#include <vector>

class QSlider;

namespace corvane {
class TranscriptionLanguageCatalog;
}

namespace corvane::SettingsUI {

class SettingsChoiceMenu;
class SettingsLabel;
class SettingsSwitch;

// The Audio pane: ducking of other audio while the microphone records, with
// its level, and the default speech language. It only binds controls to the
// two settings groups, which store and report every change.
class AudioSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    AudioSettingsView(AudioSettings& settings, TranscriptionSettings& transcriptionSettings,
        const TranscriptionLanguageCatalog& catalog, QWidget* parent = nullptr);

    // The level as the pane shows it: percent truncated toward zero; 0 for a
    // value that is not a number.
    static int duckingPercent(double level);
    // The slider counts in whole percent, the value a screen reader reads
    // is the one the pane shows (15 for 15%).
    static constexpr int sliderScale = 100;
    static constexpr double minimumLevel = 0.05;
    static constexpr double maximumLevel = 0.5;

    SettingsSwitch* duckingSwitch() const { return m_ducking; }
    QWidget* levelRow() const { return m_levelRow; }
    QSlider* levelSlider() const { return m_slider; }
    SettingsLabel* percentLabel() const { return m_percent; }
    SettingsChoiceMenu* languageMenu() const { return m_language; }

private:
    QWidget* buildDuckingGroup();
    QWidget* buildLanguageGroup();
    void showLevel(double level);
    void rebuildLanguages();

    AudioSettings& m_settings;
    TranscriptionSettings& m_transcription;
    const TranscriptionLanguageCatalog& m_catalog;
    SettingsSwitch* m_ducking = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_levelRow = nullptr;
    QSlider* m_slider = nullptr;
    SettingsLabel* m_percent = nullptr;
    SettingsChoiceMenu* m_language = nullptr;
    std::vector<SettingSubscription> m_subscriptions;
};

} // namespace corvane::SettingsUI
