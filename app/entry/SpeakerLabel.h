#pragma once

#include <QString>

namespace corvane {

// The display form of a transcript's speaker label: "speaker_0" -> "1"
// (numbered from one), "S2" -> "2"; anything else unchanged.
QString displaySpeakerLabel(const QString& label);

} // namespace corvane
