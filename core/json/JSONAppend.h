#pragma once

#include <QByteArray>
#include <QStringView>

// The pieces writeJSON writes values with, for writers that write JSON text
// straight from their own records.
namespace corvane {

// A string with its quotes: UTF-8, escaped as writeJSON escapes it.
void appendJSONString(QByteArray& out, QStringView text, bool escapeSolidus = false);
void appendJSONNumber(QByteArray& out, qint64 value);
// The shortest form that reads back to the same number, a whole one with a
// fraction ("10.0"); `value` must be finite.
void appendJSONNumber(QByteArray& out, double value);

} // namespace corvane
