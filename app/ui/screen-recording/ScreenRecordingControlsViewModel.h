#pragma once

#include "app/screen-recording/ScreenRecordingControlsView.h"
#include "app/ui/screen-recording/ScreenRecordingPermissionKind.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace corvane {

// The island's rules, read from one view value: which look and content a
// phase gets, what is enabled and which texts show. The widget only draws
// what these say.
class ScreenRecordingControlsViewModel {
public:
    enum class Look { darkIsland, capsule, lightCard };
    enum class Content { options, recordingBar, progress, result, failure, permissionGuide, nothing };

    explicit ScreenRecordingControlsViewModel(const ScreenRecordingControlsView& view);

    Look look() const;
    Content content() const;

    // "%02d:%02d" of whole minutes (never wrapped) and seconds; 00:00 for a
    // start in the future.
    static QString elapsedText(const QDateTime& startedAt, const QDateTime& now);
    static QList<int> frameRates(ScreenRecordingFormat format);

    // Selecting.
    bool isRecordEnabled() const;
    bool showsMicrophoneSource() const;
    bool showsCameraOptions() const;
    const char* voiceHintKey() const;

    // Recording: "MP4 · 30 FPS".
    QString recordingSubtitle() const;

    // Preparing and finishing.
    const char* progressKey() const;
    bool showsProgressCancel() const;

    // Copied and failed.
    const char* copiedTitleKey() const;
    const char* pasteHintKey() const;
    bool showsCameraInterruptedNote() const;
    bool showsSave() const;
    bool showsEdit() const;
    bool isCopyAgainPrimary() const;
    // Save, Edit, Copy again, More and Try again wait while a save runs.
    bool areFollowUpsEnabled() const;
    const char* saveKey() const;
    const char* fileHintKey() const; // empty without a hint
    ScreenRecordingPermissionKind permissionKind() const;

private:
    ScreenRecordingControlsView m_view;
};

} // namespace corvane
