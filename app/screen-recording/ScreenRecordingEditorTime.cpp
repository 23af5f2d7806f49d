/*
 * Formats a time by rounding it once to whole centiseconds and splitting those with integer
 * division.
 */
#include "app/screen-recording/ScreenRecordingEditorTime.h"

#include <cmath>

namespace corvane {

QString formatEditorTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const long long centiseconds = std::llround(seconds * 100.0);
    const long long minutes = centiseconds / 6000;
    const long long rest = centiseconds % 6000;
    // Two digits are a minimum: 6000 s reads "100:00.00".
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest / 100, 2, 10, QLatin1Char('0'))
        .arg(rest % 100, 2, 10, QLatin1Char('0'));
}

} // namespace corvane
