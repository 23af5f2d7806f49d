#pragma once

#include <QDBusConnection>
#include <QUrl>

namespace corvane {

// Asks the desktop's file manager (org.freedesktop.FileManager1 on `bus`) to
// open the folder of `file` with it selected. False when nothing answered in
// time, so the caller can open the folder itself.
bool showItemInFileManager(const QUrl& file, const QDBusConnection& bus = QDBusConnection::sessionBus());

} // namespace corvane
