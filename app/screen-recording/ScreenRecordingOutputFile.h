#pragma once

#include "app/screen-recording/ScreenRecordingFormat.h"
#include "core/util/ErrorDescription.h"

#include <QUrl>

#include <optional>

namespace corvane {

// The recordings folder could not be made.
class ScreenRecordingFolderError : public DescribedError {
public:
    ScreenRecordingFolderError(QString path, QString reason);
    QString description() const override;
    const QString& path() const { return m_path; }

private:
    QString m_path;
    QString m_reason;
};

// Where a new recording or export goes: "Corvane-<local date>-<8 hex>.<format>"
// in `folder`, by default "<Application Support>/<bundle id>/ScreenRecordings",
// which is created (owner-only) on the way. The file itself is not created.
// Throws ScreenRecordingFolderError.
QUrl makeScreenRecordingOutputURL(ScreenRecordingFormat format, const std::optional<QString>& folder = std::nullopt);

// The default folder of recordings and exports.
QString screenRecordingsFolder();

} // namespace corvane
