#pragma once

#include "app/settings/SettingsEnums.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class DeveloperSettings;
class MeetingSettings;
class ModelContext;

// The Developer pane's state over the developer and meeting settings: the
// server environment, the meeting transcription options sent to the server,
// the two diagnostic switches and the onboarding resets. Every change is
// written through at once. Main thread.
class DeveloperViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        ModelContext* context = nullptr; // the welcome note is made again here
        std::function<void()> resetOnboarding;
        std::function<void(ModelContext&)> recreateWelcomeNote;
    };

    static constexpr int maximumSpeakers = 10;

    DeveloperViewModel(
        DeveloperSettings& developer, MeetingSettings& meeting, Services services, QObject* parent = nullptr);

    DeveloperSettings& developer() { return m_developer; }
    MeetingSettings& meeting() { return m_meeting; }

    APIEnvironment environment() const;
    // Stores and announces a new environment; the current one does nothing.
    void setEnvironment(APIEnvironment environment);
    // "localhost:3000", or the production host.
    static QString serverHost(APIEnvironment environment);
    static QString environmentSymbol(APIEnvironment environment);
    bool showsProductionWarning() const { return environment() == APIEnvironment::production; }

    ChunkSource chunkSource() const;
    void setChunkSource(ChunkSource source);
    QString diarizationSetting() const;
    void setDiarizationSetting(const QString& mode);

    // None is "Auto"; the slider's 0.
    std::optional<qint64> expectedSpeakers() const;
    int speakersSliderValue() const;
    // 0 removes the stored number.
    void setSpeakersSliderValue(int value);
    QString expectedSpeakersText() const;

    bool postProcessEnabled() const;
    void setPostProcessEnabled(bool on);
    QString postProcessPrompt() const;
    void setPostProcessPrompt(const QString& prompt);

    bool saveDebugScreenshots() const;
    void setSaveDebugScreenshots(bool on);
    bool preserveRecordingFiles() const;
    void setPreserveRecordingFiles(bool on);
    // Where each switch keeps its files on this desktop.
    static QString debugScreenshotsFolder();
    static QString preservedRecordingsFolder();

    void resetOnboarding();
    void recreateWelcomeNote();
    // The five meeting options back to their defaults, in order.
    void resetMeetingAPISettings();

Q_SIGNALS:
    void changed();

private:
    DeveloperSettings& m_developer;
    MeetingSettings& m_meeting;
    Services m_services;
};

} // namespace corvane
