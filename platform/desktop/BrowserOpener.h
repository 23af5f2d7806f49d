#pragma once

#include <QUrl>

namespace corvane {

// Opens a web page in the user's browser. Web sign-ins run there: the
// answer comes back through a link or a loopback address, not through the
// opener.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // False when the desktop could not open it.
    virtual bool openUrl(const QUrl& url) = 0;

    // The desktop's default browser.
    static BrowserOpener& system();
};

} // namespace corvane
