/*
 * Gives each meeting setting its stored key and the value it has until one is stored. Detection
 * and reminders start switched on, automatic recording and post-processing off. A key's text is
 * the only link to what is already stored, so renaming one makes the saved choice look unset.
 */
#include "app/settings/MeetingSettings.h"

namespace corvane {

// Members are initialised in the order the class declares them, whatever the order here, so keep
// the two alike. The braces around 15 make a set of one element, and std::nullopt leaves the
// number of speakers unset, which differs from any stored number.
MeetingSettings::MeetingSettings(UserDefaults& defaults, QObject* parent)
    : SettingsGroup(defaults, parent)
    , detectionEnabled(*this, QStringLiteral("settings.meetingDetection.enabled"), true)
    , autoRecord(*this, QStringLiteral("settings.meetingDetection.autoRecord"), false)
    , autoStopTimeout(*this, QStringLiteral("settings.meetingDetection.autoStopTimeout"), 5)
    , customApps(*this, QStringLiteral("settings.meetingDetection.customApps"), {})
    , excludedApps(*this, QStringLiteral("settings.meetingDetection.excludedApps"), {})
    , serviceApps(*this, QStringLiteral("settings.meetingServices.apps"), {})
    , showOnlyMeetingsInComingUp(*this, QStringLiteral("settings.calendar.showOnlyMeetings"), true)
    , remindersEnabled(*this, QStringLiteral("settings.meetingReminders.enabled"), true)
    , reminderMinutes(*this, QStringLiteral("settings.meetingReminders.minutes"), { 15 })
    , diarizationSetting(*this, QStringLiteral("settings.meeting.diarizationSetting"), QStringLiteral("meeting"))
    , expectedSpeakers(*this, QStringLiteral("settings.meeting.expectedSpeakers"), std::nullopt)
    , postProcessEnabled(*this, QStringLiteral("settings.meeting.postProcessEnabled"), false)
    , postProcessPrompt(*this, QStringLiteral("settings.meeting.postProcessPrompt"), QString())
    , chunkSource(*this, QStringLiteral("settings.meeting.chunkSource"), ChunkSource::smart)
{
}

} // namespace corvane
