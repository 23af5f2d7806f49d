#pragma once

#include <QList>

namespace corvane {

// Eases a series of audio levels towards each new value: every output moves
// `factor` (clamped to 0…1) of the way from the previous output to its input.
// The first output is the first input; an empty series stays empty.
QList<double> smoothWaveformLevels(const QList<double>& levels, double factor);

} // namespace corvane
