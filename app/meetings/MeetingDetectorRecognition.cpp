// What counts as a meeting application, and when a browser shows a meeting.

#include "app/meetings/MeetingAppCatalog.h"
#include "app/meetings/MeetingDetector.h"
#include "app/settings/MeetingSettings.h"
#include "platform/desktop/WindowTitleSource.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcMeetingRecognition, "io.velbor.corvane.App")

// The competitors as whole words, compiled once; an entry that does not
// compile keeps an invalid expression and is compared as a whole name.
const QList<std::pair<QString, QRegularExpression>>& meetingRecognitionCompetitorPatterns()
{
    static const QList<std::pair<QString, QRegularExpression>> patterns = [] {
        QList<std::pair<QString, QRegularExpression>> out;
        for (const QString& entry : MeetingAppCatalog::competitorApps()) {
            QRegularExpression expression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(entry)),
                QRegularExpression::CaseInsensitiveOption);
            expression.optimize();
            out.append({ entry, expression });
        }
        return out;
    }();
    return patterns;
}

// No-break, thin and narrow no-break spaces read as spaces; case is ignored.
QString meetingRecognitionNormalizedTitle(QString text)
{
    for (const QChar space : { QChar(0x00A0), QChar(0x2009), QChar(0x202F) })
        text.replace(space, QLatin1Char(' '));
    return text.toLower();
}

QByteArray meetingRecognitionOrUnknown(const std::optional<QString>& text)
{
    return text ? text->toUtf8() : QByteArray("?");
}

} // namespace

bool MeetingDetector::isBrowser(const std::optional<QString>& bundleIdentifier) const
{
    return bundleIdentifier
        && (m_browserBundleIDs.contains(*bundleIdentifier)
            || MeetingAppCatalog::linuxBrowserAppIDs().contains(*bundleIdentifier));
}

bool MeetingDetector::isMeetingApp(const QString& name, const std::optional<QString>& bundleIdentifier) const
{
    for (const auto& [entry, expression] : meetingRecognitionCompetitorPatterns()) {
        if (!expression.isValid()) {
            if (name.compare(entry, Qt::CaseInsensitive) == 0)
                return false;
        } else if (expression.match(name).hasMatch()) {
            return false;
        }
    }
    if (bundleIdentifier) {
        const QString lower = bundleIdentifier->toLower();
        for (const QString& entry : m_competitorApps) {
            const QString dotted = QLatin1Char('.') + entry;
            if (lower == entry || lower.contains(dotted + QLatin1Char('.')) || lower.endsWith(dotted))
                return false;
        }
    }
    const MeetingSettings& meeting = settings();
    for (const QString& entry : meeting.excludedApps.value()) {
        if (name.compare(entry, Qt::CaseInsensitive) == 0
            || (bundleIdentifier && bundleIdentifier->compare(entry, Qt::CaseInsensitive) == 0))
            return false;
    }
    for (const QString& entry : meeting.customApps.value()) {
        if (name.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const QString& entry : m_builtInMeetingAppNames) {
        if (name.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    }
    return bundleIdentifier
        && (m_builtInMeetingBundleIDs.contains(*bundleIdentifier)
            || MeetingAppCatalog::linuxMeetingAppIDs().contains(*bundleIdentifier)
            || MeetingAppCatalog::linuxBrowserAppIDs().contains(*bundleIdentifier));
}

bool MeetingDetector::validateBrowserMeeting(const ProcessApplication& app)
{
    if (!app.bundleIdentifier) {
        qCInfo(lcMeetingRecognition, "[MeetingDetector] App has no bundleID, allowing");
        return true;
    }
    if (!isBrowser(app.bundleIdentifier)) {
        qCInfo(lcMeetingRecognition, "[MeetingDetector] '%s' is not a browser, allowing",
            meetingRecognitionOrUnknown(app.localizedName).constData());
        return true;
    }
    WindowTitleSource* windows = m_env.windows.get();
    const QStringList titles = windows ? visibleWindowTitles(app, *windows, processes()) : QStringList();
    qCInfo(lcMeetingRecognition, "[MeetingDetector] Browser '%s' visible window count: %ld",
        meetingRecognitionOrUnknown(app.localizedName).constData(), long(titles.size()));
    if (titles.isEmpty()) {
        // Without an X11 window list (a Wayland session) no title is
        // readable: the browser gets the benefit of the doubt.
        qCCritical(lcMeetingRecognition,
            "[MeetingDetector] No window titles found - allowing detection (no readable window list, as under "
            "Wayland)");
        return true;
    }
    for (const QString& title : titles) {
        const QString normalized = meetingRecognitionNormalizedTitle(title);
        for (qsizetype i = 0; i < m_meetingWindowTitlePatterns.size(); ++i) {
            if (normalized.contains(m_normalizedTitlePatterns[i])) {
                qCInfo(lcMeetingRecognition, "[MeetingDetector] Browser meeting detected by public pattern '%s'",
                    m_meetingWindowTitlePatterns[i].toUtf8().constData());
                return true;
            }
        }
    }
    qCInfo(lcMeetingRecognition, "[MeetingDetector] Browser using mic but no meeting window found");
    return false;
}

std::optional<ProcessApplication> MeetingDetector::resolveOwningApp(
    const QString& bundleIdentifier, ProcessDirectory& processes)
{
    for (const auto& [helper, owner] : MeetingAppCatalog::owningApplications()) {
        if (helper == bundleIdentifier)
            return processes.applicationWithIdentifier(owner);
    }
    if (bundleIdentifier.startsWith(QLatin1String("com.apple.Safari."))
        || bundleIdentifier.startsWith(QLatin1String("com.apple.WebKit.")))
        return processes.applicationWithIdentifier(QStringLiteral("com.apple.Safari"));
    for (const QString& suffix : MeetingAppCatalog::helperBundleSuffixes()) {
        if (bundleIdentifier.endsWith(suffix))
            return processes.applicationWithIdentifier(bundleIdentifier.chopped(suffix.size()));
    }
    return std::nullopt;
}

bool MeetingDetector::isHelperProcess(const QString& name, const QString& bundleIdentifier)
{
    for (const QString& word : MeetingAppCatalog::helperProcessWords()) {
        if (name.contains(word))
            return true;
    }
    for (const QString& fragment : MeetingAppCatalog::helperBundleFragments()) {
        if (bundleIdentifier.contains(fragment))
            return true;
    }
    return false;
}

std::optional<ProcessApplication> MeetingDetector::parentApplication(qint64 pid, ProcessDirectory& processes)
{
    const std::optional<qint64> parent = processes.parentProcessID(pid);
    if (!parent)
        return std::nullopt;
    return processes.application(*parent);
}

QStringList MeetingDetector::visibleWindowTitles(
    const ProcessApplication& app, WindowTitleSource& windows, ProcessDirectory& processes)
{
    QHash<qint64, bool> belongs;
    const auto ofApp = [&](qint64 pid) {
        if (pid == app.pid)
            return true;
        if (auto known = belongs.constFind(pid); known != belongs.constEnd())
            return *known;
        bool result = false;
        if (const auto owner = processes.application(pid); owner && owner->bundleIdentifier == app.bundleIdentifier)
            result = true;
        // A process it started, however deep.
        std::optional<qint64> ancestor = pid;
        for (int depth = 0; !result && depth < 64; ++depth) {
            ancestor = processes.parentProcessID(*ancestor);
            if (!ancestor)
                break;
            result = *ancestor == app.pid;
        }
        belongs.insert(pid, result);
        return result;
    };
    QStringList titles;
    for (const WindowTitle& window : windows.visibleWindowTitles()) {
        if (!window.title.isEmpty() && ofApp(window.pid))
            titles << window.title;
    }
    return titles;
}

} // namespace corvane
