#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace corvane {

// What the AI pages' bridges share about the script texts they hand a page.

// The script string literal of `text`, quotes included: the JSON text of a
// one-element array holding it, without the brackets. Two quotation marks
// when that cannot be made. Keeps no state; any thread.
QString jsStringLiteral(const QString& text);

// `format` with its one "%s" filled with `error`, written to the system log
// at error level under the AI category; nothing when there is no error.
void logScriptError(const std::optional<QString>& error, const char* format);

// `call` wrapped so that its evaluation answers whether it threw, and the
// error of that answer (nothing when the call ran).
QString guardedPageCall(const QString& call);
std::optional<QString> pageCallError(const QVariant& result);

} // namespace corvane
