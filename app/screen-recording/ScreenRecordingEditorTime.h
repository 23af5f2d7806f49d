#pragma once

#include <QString>

namespace corvane {

// The review editor's time text, "mm:ss.cc" (65.25 s reads "01:05.25").
// Negative, infinite and NaN times read as 0. Rounded to centiseconds before
// splitting, so 59.996 s reads "01:00.00", never "00:60.00".
QString formatEditorTime(double seconds);

} // namespace corvane
