#include "app/screen-recording/ScreenRecordingFileManager.h"

#include <QDBusMessage>
#include <QStringList>

namespace corvane {

namespace {

// A missing service is answered at once; a hung one must not hold the main thread long.
constexpr int fileManagerTimeoutMs = 2000;

} // namespace

bool showItemInFileManager(const QUrl& file, const QDBusConnection& bus)
{
    if (!bus.isConnected() || !file.isLocalFile())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { file.toString(QUrl::FullyEncoded) } << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, fileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace corvane
