/*
 * Reads an RSS update feed into a list of items and compares dotted build versions. Appcast::parse
 * walks the channels in one forward pass and calls readItem at each item, which fills the fields
 * from child elements and the enclosure. An item lacking a version or address is still returned,
 * so callers must check the fields they use.
 */
#include "app/update/Appcast.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <limits>

namespace corvane {

namespace {

// Malformed and relative addresses count as none, since a feed entry such as "/download" names no
// host to fetch from.
std::optional<QUrl> addressOf(QStringView text)
{
    const QUrl url(text.trimmed().toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

// Attribute by local name, whatever its namespace.
QString attribute(const QXmlStreamAttributes& attributes, QStringView name)
{
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == name)
            return a.value().toString();
    }
    return {};
}

AppcastItem readItem(QXmlStreamReader& xml)
{
    AppcastItem item;
    QString enclosureShort;
    QString enclosureVersion;
    // Each branch must consume its element through the end tag. Otherwise the next call would step
    // into that element's children instead of on to its sibling.
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"enclosure") {
            const QXmlStreamAttributes attributes = xml.attributes();
            item.fileURL = addressOf(attribute(attributes, u"url"));
            enclosureShort = attribute(attributes, u"shortVersionString");
            enclosureVersion = attribute(attributes, u"version");
            xml.skipCurrentElement();
        } else if (name == u"shortVersionString") {
            item.displayVersionString = xml.readElementText().trimmed();
        } else if (name == u"version") {
            item.versionString = xml.readElementText().trimmed();
        } else if (name == u"title" && xml.namespaceUri().isEmpty()) {
            // Only the plain RSS title and link count; a namespaced element of the same local name
            // would otherwise overwrite them.
            item.title = xml.readElementText().trimmed();
        } else if (name == u"link" && xml.namespaceUri().isEmpty()) {
            item.infoURL = addressOf(xml.readElementText());
        } else {
            xml.skipCurrentElement();
        }
    }
    // Child elements win over the enclosure's attributes.
    if (item.versionString.isEmpty())
        item.versionString = enclosureVersion.trimmed();
    if (item.displayVersionString.isEmpty())
        item.displayVersionString = enclosureShort.trimmed();
    // Runs after the build version has had its own fallback: an enclosure with only version "42"
    // gives "42" for both strings.
    if (item.displayVersionString.isEmpty())
        item.displayVersionString = item.versionString;
    return item;
}

} // namespace

std::optional<Appcast> Appcast::parse(const QByteArray& data, QString* error)
{
    QXmlStreamReader xml(data);
    Appcast appcast;
    if (!xml.readNextStartElement() || xml.name() != u"rss") {
        if (error)
            *error = xml.hasError() ? xml.errorString() : QStringLiteral("The update feed is not an RSS document.");
        return std::nullopt;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == u"item")
                appcast.items.append(readItem(xml));
            else
                xml.skipCurrentElement();
        }
    }
    // The loops end the same way at a closing tag and at an error, so a feed cut off midway shows
    // up only here. Items already read are then dropped.
    if (xml.hasError()) {
        if (error)
            *error = xml.errorString();
        return std::nullopt;
    }
    return appcast;
}

int compareBuildVersions(const QString& a, const QString& b)
{
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    const auto number = [](const QStringList& parts, qsizetype i) -> quint64 {
        if (i >= parts.size())
            return 0;
        // Leading digits only: "3b2" counts as 3.
        quint64 value = 0;
        for (const QChar c : parts[i]) {
            // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
            // wrong value.
            if (!c.isDigit() || c.unicode() > 0x7f)
                break;
            // Stops before another digit could wrap around 64 bits and make a huge number look
            // small; the digits read so far stand.
            if (value > (std::numeric_limits<quint64>::max() - 9) / 10)
                break;
            value = value * 10 + quint64(c.unicode() - u'0');
        }
        return value;
    };
    // "1.10" beats "1.9" because 10 is greater than 9, and "1.2" equals "1.2.0".
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const quint64 x = number(left, i);
        const quint64 y = number(right, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace corvane
