#include "platform/desktop/BrowserOpener.h"

#include <QDesktopServices>

namespace corvane {

namespace {

class SystemBrowserOpener final : public BrowserOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

} // namespace

BrowserOpener& BrowserOpener::system()
{
    static SystemBrowserOpener opener;
    return opener;
}

} // namespace corvane
