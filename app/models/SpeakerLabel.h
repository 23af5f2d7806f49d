#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The display form of a transcript's speaker label: "speaker_0" -> "1"
// (numbered from one), "S2" -> "2"; anything else unchanged.
QString displaySpeakerLabel(const QString& label);

// An optional sign then digits only, within the signed 64-bit range.
std::optional<qint64> parseSignedDecimal(QStringView text);
// N of a "speaker_N" label; none for any other label.
std::optional<qint64> speakerNumber(const QString& label);

} // namespace corvane
