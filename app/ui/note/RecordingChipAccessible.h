#pragma once

#include <QString>

namespace corvane {

struct RecordingChipState;

// A painted recording chip as assistive technology reads it: one element
// named by what it shows (time, length, audio problem, transcription state,
// the trimmed badge), holding a button for each part a click acts on, the
// play area and the start or retry of the transcription.
namespace RecordingChipAccessible {

// Installs the interface factory once; the chip calls it when it is made.
void install();
// "10:04, 1:05, Transcribed" and the like, parts joined by ", ".
QString chipName(const RecordingChipState& state);

} // namespace RecordingChipAccessible

} // namespace corvane
