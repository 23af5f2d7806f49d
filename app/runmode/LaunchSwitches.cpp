/*
 * Reads the process's launch switches once and answers the mode and theme queries from that
 * result. The first call to current fixes the values for the life of the process.
 */
#include "app/runmode/LaunchSwitches.h"

#include <QCoreApplication>
#include <QFile>

namespace corvane {

LaunchSwitches LaunchSwitches::parse(const QStringList& arguments)
{
    LaunchSwitches switches;
    switches.screenshotMode = arguments.contains(QStringLiteral("-screenshots"));
    switches.captureMode = arguments.contains(QStringLiteral("-capture"));
    const qsizetype theme = arguments.indexOf(QStringLiteral("-theme"));
    // Only the first "-theme" counts. One at the end of the list, or followed by another word,
    // leaves the override empty.
    if (theme >= 0 && theme + 1 < arguments.size()) {
        const QString& value = arguments.at(theme + 1);
        if (value == u"light")
            switches.themeOverride = AppTheme::light;
        else if (value == u"dark")
            switches.themeOverride = AppTheme::dark;
    }
    return switches;
}

namespace {

// The process's own argument list, so the switches can be read before the
// application object exists.
QStringList processArguments()
{
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        QByteArray raw = cmdline.readAll();
        // Linux ends each argument with a NUL, the last one included. Without the chop,
        // "app\0-capture\0" would split into three parts, the last one empty.
        if (raw.endsWith('\0'))
            raw.chop(1);
        QStringList arguments;
        for (const QByteArray& part : raw.split('\0'))
            arguments.append(QString::fromLocal8Bit(part));
        return arguments;
    }
    // Used where /proc cannot be opened; Qt's list needs the application object.
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

} // namespace

const LaunchSwitches& LaunchSwitches::current()
{
    static const LaunchSwitches switches = parse(processArguments());
    return switches;
}

bool isScreenshotMode() { return LaunchSwitches::current().screenshotMode; }
bool isCaptureMode() { return LaunchSwitches::current().captureMode; }
std::optional<AppTheme> screenshotThemeOverride() { return LaunchSwitches::current().themeOverride; }

} // namespace corvane
