#pragma once

#include <QList>
#include <QString>

namespace corvane {

// Counting and cutting text by user-perceived characters (extended grapheme
// clusters), so an emoji flag or a letter with combining marks counts once and
// is never cut in half.
qsizetype graphemeCount(const QString& text);
// The first `count` characters of `text` (all of it when shorter).
QString graphemePrefix(const QString& text, qsizetype count);
// The last `count` characters of `text` (all of it when shorter). Costs in
// proportion to `count`, not to the length of `text`.
QString graphemeSuffix(const QString& text, qsizetype count);

// Where each character of `text` ends, in UTF-16 units, in order.
QList<qsizetype> graphemeEnds(const QString& text);
// The same for the first `limit` characters only; costs in proportion to
// where they end, not to the length of `text`.
QList<qsizetype> graphemeEnds(const QString& text, qsizetype limit);

// Whether two texts are canonically equivalent (composed and decomposed
// accents compare equal).
bool canonicallyEqual(const QString& a, const QString& b);

} // namespace corvane
