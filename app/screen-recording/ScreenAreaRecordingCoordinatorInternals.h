#pragma once

// What the parts of ScreenAreaRecordingCoordinator share: its log, its
// settings keys, the errors its steps end with and the setter that tells
// the screens. Internal to screen recording.

#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"

#include <QFileInfo>
#include <QLatin1String>
#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace corvane {

namespace area_recording {

Q_DECLARE_LOGGING_CATEGORY(lcScreenRecording)

using RecorderCase = ScreenAreaRecordingError::Case;

inline void notAvailable(const char* action)
{
    qCInfo(lcScreenRecording) << action << "ignored: screen recording is not available";
}

inline QString key(const char* name)
{
    return QLatin1String(ScreenAreaRecordingCoordinator::keyPrefix) + QLatin1String(name);
}

inline bool fileExistsAt(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

bool isCancellation(const std::exception_ptr& error);

template <typename E> std::optional<E> errorAs(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

// The text a failure shows, from whichever step's error it is.
QString describe(const std::exception_ptr& error);

} // namespace area_recording

template <typename T> void ScreenAreaRecordingCoordinator::publish(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

} // namespace corvane
