#pragma once

#include "core/util/RelativeDate.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The texts a recording is shown and uploaded under.
namespace corvane::RecordingNames {

// "0:45", "12:34", "1:02:05".
QString durationText(double seconds);
// "45s", "2m", "2m 5s", "1h", "1h 2m"; never less than "1s".
QString durationShortText(double seconds);

// The name shown for a recording made at `date`: the localized prefix
// "Recording", a blank, the date in the medium date and short time styles of
// the locale, and ".m4a".
QString defaultFileName(const QDateTime& date, const DateFormattingContext& context);
QString defaultFileName(const QDateTime& date);

// A file name safe for uploads: ASCII letters, digits, "_" and "-" in the
// stem (other scripts transliterated to Latin first), a short lower-case
// extension; "recording.<ext>" when nothing of the stem is left.
QString sanitizedFileName(const std::optional<QString>& name, const QString& fallbackExtension);

} // namespace corvane::RecordingNames
