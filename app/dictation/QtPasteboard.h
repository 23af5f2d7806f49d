#pragma once

#include "app/dictation/Pasteboard.h"

#include <QObject>

class QClipboard;

namespace corvane {

// The X11 CLIPBOARD selection through QClipboard. X11 has no change count, so
// this counts QClipboard's change signals, our own writes included. A
// clipboard holds one item here; writing several merges their types, the
// first item's data winning. Main thread.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QObject* parent = nullptr);

    qint64 changeCount() const override { return m_changeCount; }
    QList<PasteboardItem> items() const override;
    // On X11 over a connection of its own, off the main thread, so a slow or
    // hung clipboard owner costs at most the deadline.
    QCoro::Task<std::optional<QList<PasteboardItem>>> snapshot(int deadlineMs) override;
    std::optional<QString> string(const QString& type) const override;
    void clear() override;
    bool write(const QList<PasteboardItem>& items) override;

private:
    QClipboard* m_clipboard;
    qint64 m_changeCount = 0;
};

} // namespace corvane
