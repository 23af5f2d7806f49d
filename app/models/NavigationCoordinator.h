#pragma once

#include "app/models/NavigationItem.h"
#include "app/models/NoteContentMode.h"
#include "app/models/TranscriptData.h"

#include <QObject>
#include <QUuid>

namespace corvane {

// The one request bus that steers the main window. Menus, the tray, alerts,
// settings and services send a request by emitting a signal; the views that
// act on it connect while they exist. It lives on the main thread and holds
// no state: a request reaches the receivers connected at that moment, at
// once, before the emit returns, and a request nobody hears is lost.
class NavigationCoordinator final : public QObject {
    Q_OBJECT
public:
    // Created on first use, on the main thread, and kept for the process.
    static NavigationCoordinator& shared();

Q_SIGNALS:
    // Open the settings at the account section.
    void settingsRequested();
    // Create a blank note in the notes library and open it.
    void newNoteRequested();
    // Switch to the notes destination and open this note.
    void noteSelectionRequested(const QUuid& noteId);
    // Create a note from this fetched transcript and open it.
    void youTubeNoteRequested(const TranscriptData& transcript);
    void meetingSettingsRequested();
    void hotkeySettingsRequested();
    void calendarSettingsRequested();
    // Screenshot mode: switch the open note to this tab.
    void screenshotContentModeRequested(NoteContentMode mode);
    // Screenshot mode: show or hide the note's chat panel.
    void screenshotChatPanelRequested(bool show);
    // Screenshot mode: clear the notes library's selection.
    void screenshotDeselectNoteRequested();
    void globalSearchRequested();
    // Make this destination the selected one.
    void navigationRequested(NavigationItem item);
    // Start a meeting recording when none runs, else stop it.
    void toggleRecordingRequested();
    void keyboardShortcutsRequested();
    // Every local note was erased; views drop the note they hold.
    void localDataCleared();
    void summaryGenerationRequested(const QUuid& noteId);
    // Screenshot mode: show or hide the floating chat window.
    void screenshotFloatingChatRequested(bool show);

private:
    NavigationCoordinator() = default;
};

} // namespace corvane
