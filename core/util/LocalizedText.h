#pragma once

#include <QString>

namespace corvane {

// Text of a dotted string-table key (such as "other.yesterday"); the English
// text is shown when the table has no translation for the key.
QString localizedKey(const char* key, const char* englishText);

} // namespace corvane
