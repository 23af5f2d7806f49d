/*
 * Reads and writes the system clipboard as lists of items keyed by MIME type, and counts its
 * changes. Plain reads go through QClipboard on the main thread, while on X11 a snapshot goes
 * through a separate reader on a worker thread with a deadline.
 */
#include "app/dictation/QtPasteboard.h"

#include "platform/x11/X11ClipboardReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace corvane {

QtPasteboard::QtPasteboard(QObject* parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        // X11 also reports changes of the mouse selection here; counting them would make merely
        // selecting text look like a new clipboard.
        if (mode == QClipboard::Clipboard)
            ++m_changeCount;
    });
}

QList<PasteboardItem> QtPasteboard::items() const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    PasteboardItem item;
    for (const QString& format : data->formats()) {
        // A type listed without data (an image type of 0 bytes) is no content.
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            item.insert(format, bytes);
    }
    // A clipboard whose types all lack data counts as empty, so callers get no item instead of an
    // item without types.
    if (item.isEmpty())
        return {};
    return { item };
}

QCoro::Task<std::optional<QList<PasteboardItem>>> QtPasteboard::snapshot(int deadlineMs)
{
    // Other platforms read directly, and the deadline has no effect there.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        co_return items();
    // Our own clipboard is answered by this thread's event loop, which runs
    // while the reader waits.
    QFuture<std::optional<QMap<QString, QByteArray>>> reading
        = QtConcurrent::run([deadlineMs] { return X11ClipboardReader::read(deadlineMs); });
    const std::optional<QMap<QString, QByteArray>> formats = co_await reading;
    // No answer within the deadline stays distinct from an empty clipboard, which gives an empty
    // list below.
    if (!formats)
        co_return std::nullopt;
    if (formats->isEmpty())
        co_return QList<PasteboardItem> {};
    co_return QList<PasteboardItem> { *formats };
}

std::optional<QString> QtPasteboard::string(const QString& type) const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    // A type that is present but empty gives an empty string, not nothing.
    if (!data || !data->hasFormat(type))
        return std::nullopt;
    return QString::fromUtf8(data->data(type));
}

void QtPasteboard::clear() { m_clipboard->clear(QClipboard::Clipboard); }

bool QtPasteboard::write(const QList<PasteboardItem>& items)
{
    auto* data = new QMimeData;
    for (const PasteboardItem& item : items) {
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            // With "a" and then "b" under text/plain, "a" is kept. Empty data is skipped and does
            // not claim the type, so a later item can still supply it.
            if (!it.value().isEmpty() && !data->hasFormat(it.key()))
                data->setData(it.key(), it.value());
        }
    }
    m_clipboard->setMimeData(data, QClipboard::Clipboard); // takes the data
    // On X11 success means that this process now owns the selection; elsewhere ownership is not
    // required and the write reports true.
    return m_clipboard->ownsClipboard() || QGuiApplication::platformName() != QStringLiteral("xcb");
}

} // namespace corvane
