#pragma once

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>

class QMimeData;

namespace corvane {

// Lower-case extensions of the audio and video files a drop may bring.
const QSet<QString>& supportedAudioFileExtensions();
// The filters of a panel that picks files to import: first every supported
// type together, so the panel opens showing them all, then all files.
QStringList audioFileNameFilters();
// MIME types a drop target registers for: file URLs.
const QStringList& droppedFileTypes();

// The dropped local files whose extension (compared lower-cased) is supported,
// in drop order, duplicates kept.
QList<QUrl> collectAudioFileURLs(const QMimeData& drop);
// Calls `completion` with the supported files, only when there is at least one.
void loadDroppedFileURLs(const QMimeData& drop, const std::function<void(const QList<QUrl>&)>& completion);

} // namespace corvane
