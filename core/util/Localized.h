#pragma once

#include <QString>

#include <initializer_list>

namespace corvane {

// User-facing text from the application's string table, the English text being
// the key; without a translation the key itself is shown.
QString localized(const char* englishKey);

// For dotted keys: the translation of `key`, or `defaultValue` when the
// table has none.
QString localized(const char* key, const char* defaultValue);

// As localized, then fills the placeholders "%lld" (an integer) and "%@" (a
// text) in order with `args`, already written as text.
QString localizedFormat(const char* englishKey, std::initializer_list<QString> args);

// Fills "%lld" and "%@" placeholders in order; any other text is kept as is.
QString fillPlaceholders(const QString& format, std::initializer_list<QString> args);

} // namespace corvane
