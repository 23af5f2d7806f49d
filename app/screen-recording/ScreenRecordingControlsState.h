/*
 * Describes the island at one moment as a plain value without behaviour. A default-constructed
 * state is an idle one: MP4 at 30 frames per second, every flag off and no messages.
 */
#pragma once

#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "app/screen-recording/ScreenRecordingFormat.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// Everything the controls island shows, built whole by the coordinator for
// every showing and refresh; the island never compares it with an earlier one.
struct ScreenRecordingControlsState {
    // The initialisers matter: without them the enums, the number and the flags of a
    // default-initialised state would be indeterminate.
    ScreenAreaRecordingCoordinator::Phase phase = ScreenAreaRecordingCoordinator::Phase::idle;
    std::optional<QString> regionSize;
    std::optional<QDateTime> startedAt;
    ScreenRecordingFormat format = ScreenRecordingFormat::mp4;
    int framesPerSecond = 30;
    ScreenRecordingFormat lastRecordingFormat = ScreenRecordingFormat::mp4;
    bool microphoneEnabled = false;
    // Separate from the camera, device and save messages below, so several can be set at the same
    // time.
    std::optional<QString> errorMessage;
    bool needsScreenPermission = false;
    bool needsMicrophonePermission = false;
    bool permissionCheckFailed = false;
    bool copyFailed = false;
    bool gifExportFailed = false;
    bool hasLastRecording = false;
    bool isCancelling = false;
    QString shortcut;
    bool cameraEnabled = false;
    bool cameraPreparing = false;
    bool cameraReady = false;
    std::optional<QString> cameraErrorMessage;
    // In the lists the catalog builds, the first option has an empty id and stands for the
    // automatic device.
    QList<ScreenRecordingDeviceOption> cameraDeviceOptions;
    QList<ScreenRecordingDeviceOption> microphoneDeviceOptions;
    std::optional<QString> cameraDeviceMessage;
    std::optional<QString> microphoneDeviceMessage;
    bool microphoneInterrupted = false;
    bool isSavingLastRecording = false;
    bool recordingSaved = false;
    std::optional<QString> saveErrorMessage;

    // Compares member by member, so a field added above joins in by itself; a field type without
    // an equality operator would make this operator deleted.
    bool operator==(const ScreenRecordingControlsState&) const = default;
};

} // namespace corvane
