#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// One release offered by an update feed.
struct AppcastItem {
    QString title;
    QString displayVersionString;
    QString versionString; // the build, compared with the bundle's
    std::optional<QUrl> fileURL; // the enclosure's address
    std::optional<QUrl> infoURL; // the release's page
};

struct Appcast {
    QList<AppcastItem> items;

    // An RSS 2.0 feed's items: the enclosure's "url", and "shortVersionString"
    // and "version" as enclosure attributes or child elements in any
    // namespace. Nothing when the text is not such a feed.
    static std::optional<Appcast> parse(const QByteArray& xml, QString* error = nullptr);
};

// Compares two build versions part by part ("." separated) as numbers; a
// missing part counts as 0. Negative, zero or positive like strcmp.
int compareBuildVersions(const QString& a, const QString& b);

} // namespace corvane
