#pragma once

#include "app/settings/AppearanceSettings.h"
#include "app/settings/AudioSettings.h"
#include "app/settings/DeveloperSettings.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/settings/UISettings.h"

#include <QObject>

#include <memory>

namespace corvane {

class LoginItemService;
class SettingsAnalytics;
class TranscriptionLanguageCatalog;

// Every persisted user choice, in six groups. Each group announces changes of
// its own settings; the model itself announces nothing. Main thread only.
class SettingsModel final : public QObject {
    Q_OBJECT
public:
    struct Services {
        UserDefaults& defaults;
        LoginItemService& loginItem;
        const TranscriptionLanguageCatalog& languageCatalog;
        SettingsAnalytics& analytics;
    };

    // Keys of earlier versions, removed at every start.
    static const QStringList& retiredKeys();

    // The process-wide model over the standard defaults, built on first use.
    static SettingsModel& shared();

    explicit SettingsModel(const Services& services, QObject* parent = nullptr);
    ~SettingsModel() override;

    MeetingSettings& meeting() const { return *m_meeting; }
    TranscriptionSettings& transcription() const { return *m_transcription; }
    AppearanceSettings& appearance() const { return *m_appearance; }
    AudioSettings& audio() const { return *m_audio; }
    UISettings& ui() const { return *m_ui; }
    DeveloperSettings& developer() const { return *m_developer; }

private:
    std::unique_ptr<MeetingSettings> m_meeting;
    std::unique_ptr<TranscriptionSettings> m_transcription;
    std::unique_ptr<AppearanceSettings> m_appearance;
    std::unique_ptr<AudioSettings> m_audio;
    std::unique_ptr<UISettings> m_ui;
    std::unique_ptr<DeveloperSettings> m_developer;
};

} // namespace corvane
