#pragma once

#include "app/settings/Setting.h"
#include "app/settings/SettingsEnums.h"

namespace corvane {

// Meeting detection, auto-recording, reminders and the options sent with a
// meeting recording's server transcription.
class MeetingSettings final : public SettingsGroup {
    Q_OBJECT
public:
    explicit MeetingSettings(UserDefaults& defaults, QObject* parent = nullptr);

    Setting<bool> detectionEnabled;
    Setting<bool> autoRecord;
    // Seconds after a meeting ends before its recording stops; negative means
    // only a manual stop.
    Setting<qint64> autoStopTimeout;
    // Applications by name or bundle identifier, compared without letter case.
    Setting<QStringList> customApps;
    Setting<QStringList> excludedApps;
    // Meeting service key -> bundle identifier of the application opening its links.
    Setting<std::map<QString, QString>> serviceApps;
    Setting<bool> showOnlyMeetingsInComingUp;
    Setting<bool> remindersEnabled;
    Setting<std::set<qint64>> reminderMinutes;
    Setting<QString> diarizationSetting;
    Setting<std::optional<qint64>> expectedSpeakers;
    Setting<bool> postProcessEnabled;
    Setting<QString> postProcessPrompt;
    Setting<ChunkSource> chunkSource;
};

} // namespace corvane
