#pragma once

#include "app/settings/Setting.h"

namespace corvane {

// Ducking of other audio while the microphone records.
class AudioSettings final : public SettingsGroup {
    Q_OBJECT
public:
    static constexpr double kDefaultDuckingLevel = 0.15;

    explicit AudioSettings(UserDefaults& defaults, QObject* parent = nullptr);

    // For the microphone recorder, which reads the keys itself off the main
    // thread: the stored values with the same defaults.
    static bool storedDuckingEnabled(const UserDefaults& defaults);
    static double storedDuckingLevel(const UserDefaults& defaults);

    Setting<bool> duckingEnabled;
    Setting<double> duckingLevel;
};

} // namespace corvane
