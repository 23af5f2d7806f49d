#pragma once

#include "app/meetings/MeetingDetector.h"

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvane {

// The floating meeting prompts and toasts, and the handlers their actions
// call. Main thread.
class MeetingOverlays {
public:
    virtual ~MeetingOverlays() = default;

    virtual void showDetection(const QString& appName, const QIcon& icon, const std::optional<QString>& calendarTitle,
        const QString& detectionId)
        = 0;
    virtual void showAutoRecordingStarted(const QString& appName, const QIcon& icon,
        const std::optional<QString>& calendarTitle, const QString& detectionId)
        = 0;
    // Offers to keep or stop a recording that hears nothing; unanswered, it
    // keeps recording.
    virtual void showSilenceConfirmation(const QString& appName) = 0;
    // Offers to stop the running recording; may stop it on its own.
    virtual void showMeetingEnded(const QString& appName, const QIcon& icon, const std::optional<QString>& meetingTitle,
        bool recordingActive, double elapsedSeconds)
        = 0;
    virtual void showTranscriptionReady(const QUuid& noteId, const QString& title, const QString& preview) = 0;
    virtual void hide() = 0;

    // The detection prompt's actions: the calendar title, else the app's name.
    std::function<void(const std::optional<QString>& title, const QIcon& icon)> onTakeNotes;
    std::function<void(const QString& appName)> onExcludeApp;
    std::function<void()> onOpenSettings;
    // The meeting-ended and silence prompts' stop choices and the meeting
    // end's automatic stop.
    std::function<void()> onStopRecordingRequested;
    // The silence prompt's keep choice and its time-out.
    std::function<void()> onKeepRecordingRequested;
    // The transcription-ready toast's view-note action.
    std::function<void(const QUuid& noteId)> onViewNoteRequested;
};

// The meeting notifications' actions. Main thread.
struct MeetingNotificationActions {
    std::function<void()> onTakeNotesPressed;
    // The reminder's meeting title and start.
    std::function<void(const QString& title, const QDateTime& start)> onPrepareNotesPressed;
};

} // namespace corvane
