#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "core/async/CancellationToken.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

// Writes the kept stretches of an MP4 recording into a new MP4 file at
// `destination`, which must not exist: an uncut plan copies the file byte for
// byte. The result is built in a temporary folder beside the destination and
// moved into place in one step that never replaces anything. Runs off the
// main thread; throws only CancellationError or ScreenRecordingMP4ExportError.
// The recording is never touched.
QCoro::Task<QUrl> exportScreenRecordingMP4(
    QUrl source, QUrl destination, ScreenRecordingEditPlan plan, CancellationToken token = {});

// Moments of an export a test can step into.
enum class ScreenRecordingMP4ExportPoint { written, beforeMove };

// The same, on the calling thread.
QUrl exportScreenRecordingMP4Now(const QUrl& source, const QUrl& destination, const ScreenRecordingEditPlan& plan,
    const CancellationToken& token, const std::function<void(ScreenRecordingMP4ExportPoint)>& observe = {});

// Removes a file or a whole folder; failures are ignored.
void removeItemIgnoringErrors(const QString& path);

enum class ScreenRecordingMoveOutcome { moved, occupied, failed };

// Renames `from` to `to` unless something is at `to`, atomically: rename(2)
// would silently replace a file someone placed there meanwhile.
ScreenRecordingMoveOutcome moveFileWithoutReplacing(const QString& from, const QString& to);

} // namespace corvane
