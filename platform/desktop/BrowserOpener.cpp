#include "platform/desktop/BrowserOpener.h"

#include "platform/paths/OwnerOnlyFiles.h"

#include <QDesktopServices>

namespace corvane {

namespace {

class SystemBrowserOpener final : public BrowserOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        // The browser this may start is the user's, not owner-only.
        const OwnerOnlyFiles::UserUmaskScope userUmask;
        return QDesktopServices::openUrl(url);
    }
};

} // namespace

BrowserOpener& BrowserOpener::system()
{
    static SystemBrowserOpener opener;
    return opener;
}

} // namespace corvane
