/*
 * Takes one value out of a URL's query and writes name and value pairs out as a query or form
 * body; the two functions share no state.
 */
#include "core/net/QueryItems.h"

namespace corvane {

std::optional<QString> firstQueryValue(const QUrl& url, const QString& name)
{
    if (!url.hasQuery())
        return std::nullopt;
    // Split while still encoded, so an escaped separator stays inside its value: "a=x%26y" is one
    // pair and gives "x&y".
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& pair : query.split(QLatin1Char('&'))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? pair : pair.left(equals);
        if (QUrl::fromPercentEncoding(key.toUtf8()) != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

QByteArray formEncoded(const QList<QPair<QString, QString>>& fields)
{
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += name.toUtf8() + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

} // namespace corvane
