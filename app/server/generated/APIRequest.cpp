#include "app/server/generated/APIRequest.h"

#include "core/telemetry/ISO8601.h"

#include <QLocale>
#include <QUrl>

#include <cmath>

namespace corvane {

QString pathSegment(const QString& parameter)
{
    // "." and ".." are unreserved but would be resolved away as dot segments
    // on the way, taking a segment of the path with them.
    if (parameter == u"." || parameter == u"..")
        return QString(parameter).replace(u'.', QStringLiteral("%2E"));
    return QString::fromLatin1(QUrl::toPercentEncoding(parameter));
}

QString queryNumber(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

void APIQuery::add(const QString& key, const QString& value) { m_items.append({ key, value }); }
void APIQuery::add(const QString& key, bool value) { add(key, QString::fromLatin1(value ? "true" : "false")); }
void APIQuery::add(const QString& key, qint64 value) { add(key, QString::number(value)); }
void APIQuery::add(const QString& key, double value) { add(key, queryNumber(value)); }
void APIQuery::add(const QString& key, const QDateTime& value) { add(key, ISO8601::format(value)); }
void APIQuery::add(const QString& key, const QUuid& value) { add(key, Codec<QUuid>::encode(value).toString()); }

} // namespace corvane
