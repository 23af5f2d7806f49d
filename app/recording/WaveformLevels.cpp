/*
 * Smooths a series of audio levels by feeding each output back in as the starting point of the
 * next.
 */
#include "app/recording/WaveformLevels.h"

#include <algorithm>

namespace corvane {

QList<double> smoothWaveformLevels(const QList<double>& levels, double factor)
{
    QList<double> out;
    if (levels.isEmpty())
        return out;
    const double f = std::clamp(factor, 0.0, 1.0);
    out.reserve(levels.size());
    out.append(levels.front());
    for (qsizetype i = 1; i < levels.size(); ++i) {
        const double previous = out.back();
        // Inputs 0, 1, 1 with factor 0.5 give 0, 0.5, 0.75.
        out.append(previous + f * (levels[i] - previous));
    }
    return out;
}

} // namespace corvane
