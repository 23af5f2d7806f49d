#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// The decoded value of the first query item named `name`; none when there is
// no such item or it has no "=" ("a=" has the empty value). "+" stays "+".
std::optional<QString> firstQueryValue(const QUrl& url, const QString& name);

// "name=value" pairs joined with "&" in the given order, each value
// percent-encoded but for the unreserved characters, so "&", "=", "+" or a
// space in a value cannot change the query or form. Names are written as
// they are.
QByteArray formEncoded(const QList<QPair<QString, QString>>& fields);

} // namespace corvane
