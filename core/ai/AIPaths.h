#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace corvane::aipaths {

// "/notes/<id>" with the note id in lower case.
QString notePath(const QUuid& noteId);
// A path segment from the server or the user, percent-encoded so it stays one
// segment whatever it holds.
QString segment(const QString& value);
// "?name=value&..." with names and values percent-encoded; empty for no items.
QString query(const QList<QPair<QString, QString>>& items);
// The URL of `text`; throws UrlError(badURL) when it does not form one.
QUrl url(const QString& text);

} // namespace corvane::aipaths
