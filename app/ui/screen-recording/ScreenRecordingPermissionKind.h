#pragma once

namespace corvane {

// Which access a failed recording lacks.
enum class ScreenRecordingPermissionKind { screen, microphone };

} // namespace corvane
