#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// One clipboard item: its data by MIME type.
using PasteboardItem = QMap<QString, QByteArray>;

// The clipboard as text delivery uses it. Main thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Moves on every change of the clipboard's content, ours included.
    virtual qint64 changeCount() const = 0;
    // The items on the clipboard with every type whose data could be read.
    virtual QList<PasteboardItem> items() const = 0;
    // The same, read within `deadlineMs` without holding up the main thread;
    // nothing when the clipboard's owner did not answer in time.
    virtual QCoro::Task<std::optional<QList<PasteboardItem>>> snapshot(int deadlineMs)
    {
        Q_UNUSED(deadlineMs);
        co_return items();
    }
    // The text stored under `type`; nothing when absent.
    virtual std::optional<QString> string(const QString& type) const = 0;
    // Empties the clipboard.
    virtual void clear() = 0;
    // Puts `items` on the clipboard; false when it refused them.
    virtual bool write(const QList<PasteboardItem>& items) = 0;
};

} // namespace corvane
