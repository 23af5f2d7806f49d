#pragma once

#include <QString>

class QMessageBox;

namespace corvane {

// Opens the privacy settings for an anchor ("Privacy_ScreenCapture",
// "Privacy_Microphone", "Privacy_Calendars", "Privacy_ListenEvent",
// "Privacy_Accessibility"). This desktop has no privacy panes, so it shows
// what to check for that permission in a small window of its own. Any
// other anchor does nothing; an anchor is never turned into a URL or a
// command.
void openPrivacySettingsPane(const QString& anchor);

// The window last opened, while it is open (tests).
QMessageBox* openPrivacySettingsWindow();

} // namespace corvane
