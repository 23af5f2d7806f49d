#pragma once

#include "app/settings/Setting.h"
#include "app/settings/SettingsEnums.h"

namespace corvane {

// Server environment, debug screenshots and keeping a recording's
// intermediate files.
class DeveloperSettings final : public SettingsGroup {
    Q_OBJECT
public:
    explicit DeveloperSettings(UserDefaults& defaults, QObject* parent = nullptr);

    // For the server clients, which read the key themselves: only the exact
    // text "Localhost" selects the local server.
    static APIEnvironment storedApiEnvironment(const UserDefaults& defaults);

    // <Application Support>/Corvane/PreservedRecordings; none without an
    // Application Support folder.
    static std::optional<QString> preservedRecordingsFolder();
    // With the switch on (read from the standard defaults, so any thread may
    // call this), copies a finished session's source segments
    // ("corvane_sys_*.aac", "corvane_mic_*.aac") into the session's folder
    // under preservedRecordingsFolder(). Never fails.
    static void preserveSourceSegments(const QStringList& segmentFiles, const QString& sessionId);

    Setting<APIEnvironment> apiEnvironment;
    Setting<bool> saveDebugScreenshots;
    Setting<bool> preserveIntermediateRecordingFiles;
};

} // namespace corvane
