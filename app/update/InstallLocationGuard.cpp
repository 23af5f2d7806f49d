/*
 * Tests a bundle path in two ways, by a path fragment and by the mount's read-only flag, and
 * reports a hit to the local and the remote log. check() leaves the session mark alone;
 * presentMoveRequiredAlert() sets it, and the software updater reads it before handing off again.
 * The constructor fills empty services first, so the methods call them without a test.
 */
#include "app/update/InstallLocationGuard.h"

#include "app/diagnostics/AppLogs.h"

#include <QFile>

#include <sys/statvfs.h>

namespace corvane {

namespace {

const QString kTranslocationFragment = QStringLiteral("/AppTranslocation/");

} // namespace

InstallLocationGuard::InstallLocationGuard()
    : InstallLocationGuard(Services())
{
}

InstallLocationGuard::InstallLocationGuard(Services services)
    : m_services(std::move(services))
{
    if (!m_services.log.log)
        m_services.log = RemoteLogSink::shared();
    if (!m_services.readOnlyMount)
        m_services.readOnlyMount = &InstallLocationGuard::statvfsReadOnly;
}

InstallLocationGuard& InstallLocationGuard::shared()
{
    static InstallLocationGuard guard;
    return guard;
}

std::optional<bool> InstallLocationGuard::statvfsReadOnly(const QString& path)
{
    struct statvfs info { };
    // A failed call, as for a path that does not exist, gives no answer rather than false;
    // isOnReadOnlyVolume() turns that into false.
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return (info.f_flag & ST_RDONLY) != 0;
}

bool InstallLocationGuard::isOnReadOnlyVolume(const QString& path) const
{
    return m_services.readOnlyMount(path).value_or(false);
}

bool InstallLocationGuard::check(const QString& bundlePath, bool screenshotMode)
{
    if (screenshotMode || bundlePath.isEmpty())
        return false;
    const bool translocated = bundlePath.contains(kTranslocationFragment);
    if (!translocated && !isOnReadOnlyVolume(bundlePath))
        return false;
    qCCritical(AppLogs::update, "Running from non-installed location: %s", qUtf8Printable(bundlePath));
    // Translocation wins when both tests hold: a translocated copy on a read-only mount is logged
    // as "translocated".
    m_services.log.write(QStringLiteral("Install guard triggered"), RemoteLogger::Level::warning,
        RemoteLogger::Category::app,
        { { QStringLiteral("bundle_path_kind"),
            translocated ? QStringLiteral("translocated") : QStringLiteral("read_only_volume") } });
    return true;
}

void InstallLocationGuard::presentMoveRequiredAlert(const QString& bundlePath)
{
    m_didPresentThisSession = true;
    qCInfo(AppLogs::update, "Install location of %s left to the package manager", qUtf8Printable(bundlePath));
}

} // namespace corvane
