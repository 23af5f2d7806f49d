#pragma once

#include "platform/desktop/BrowserOpener.h"

#include <QCoreApplication>
#include <QList>
#include <QUrl>

#include <functional>

namespace corvane::test {

// Stands in for the user's browser: records what would be opened and, when
// told to, plays the user's part (`onOpen`) on the next turn of the event
// loop, as a browser that opens the page later would.
class RecordingBrowser final : public BrowserOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        if (opens && onOpen) {
            auto handler = onOpen;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handler, url] { handler(url); }, Qt::QueuedConnection);
        }
        return opens;
    }

    QList<QUrl> opened;
    bool opens = true;
    std::function<void(const QUrl&)> onOpen;
};

} // namespace corvane::test
