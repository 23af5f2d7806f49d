#include "app/dictation/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvane {

QtPasteboard::QtPasteboard(QObject* parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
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
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            item.insert(format, bytes);
    }
    if (item.isEmpty())
        return {};
    return { item };
}

std::optional<QString> QtPasteboard::string(const QString& type) const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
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
            if (!data->hasFormat(it.key()))
                data->setData(it.key(), it.value());
        }
    }
    m_clipboard->setMimeData(data, QClipboard::Clipboard); // takes the data
    return m_clipboard->ownsClipboard() || QGuiApplication::platformName() != QStringLiteral("xcb");
}

} // namespace corvane
