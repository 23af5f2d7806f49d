#include "app/ui/settings/meetings/MeetingsPaneModel.h"

#include "app/settings/MeetingSettings.h"
#include "core/util/Localized.h"
#include "platform/desktop/ApplicationWorkspace.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/desktop/LinuxProcessDirectory.h"
#include "platform/x11/X11Workspace.h"

#include <QCoreApplication>

#include <algorithm>

namespace corvane {

namespace {

const QStringList& knownServiceKeys()
{
    static const QStringList keys { QStringLiteral("googleMeet"), QStringLiteral("zoom"), QStringLiteral("teams"),
        QStringLiteral("webex"), QStringLiteral("generic") };
    return keys;
}

bool codePointLess(const QString& a, const QString& b)
{
    // UTF-16 order puts characters past U+FFFF before U+E000..U+FFFF; code
    // points do not.
    return std::ranges::lexicographical_compare(a.toUcs4(), b.toUcs4());
}

} // namespace

MeetingsPaneModel::MeetingsPaneModel(MeetingSettings& settings, Services services, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_services(services)
{
    if (m_services.ownPid == 0)
        m_services.ownPid = QCoreApplication::applicationPid();
}

MeetingsPaneModel::~MeetingsPaneModel() = default;

const QList<MeetingsPaneModel::AutoStopChoice>& MeetingsPaneModel::autoStopChoices()
{
    static const QList<AutoStopChoice> choices {
        { localized("Immediately"), 0 },
        { localized("After 3 sec"), 3 },
        { localized("After 5 sec"), 5 },
        { localized("After 10 sec"), 10 },
        { localized("Never (manual)"), -1 },
    };
    return choices;
}

QString MeetingsPaneModel::autoStopLabel(qint64 timeout)
{
    for (const AutoStopChoice& choice : autoStopChoices())
        if (choice.value == timeout)
            return choice.title;
    return localized("After 5 sec");
}

QString MeetingsPaneModel::autoStopSubtitle(qint64 timeout)
{
    if (timeout == 0)
        return localized("Stop recording when meeting app closes");
    if (timeout == -1)
        return localized("Keep recording until manually stopped");
    return localized("Show countdown before auto-stopping");
}

void MeetingsPaneModel::chooseAutoStop(qint64 value) { m_settings.autoStopTimeout.set(value); }

std::set<qint64> MeetingsPaneModel::toggled(const std::set<qint64>& selected, qint64 minutes)
{
    std::set<qint64> result = selected;
    if (result.contains(minutes)) {
        if (result.size() > 1)
            result.erase(minutes);
    } else {
        result.insert(minutes);
    }
    return result;
}

void MeetingsPaneModel::toggleReminder(qint64 minutes)
{
    const std::set<qint64>& current = m_settings.reminderMinutes.value();
    if (current.contains(minutes) && current.size() == 1)
        return;
    m_settings.reminderMinutes.set(toggled(current, minutes));
}

void MeetingsPaneModel::showAppPicker(AppListPickerMode mode)
{
    m_pickerMode = mode;
    m_showingAppPicker = true;
    Q_EMIT pickerChanged();
}

void MeetingsPaneModel::dismissAppPicker()
{
    if (!m_showingAppPicker)
        return;
    m_showingAppPicker = false;
    Q_EMIT pickerChanged();
}

void MeetingsPaneModel::addApp(const QString& name)
{
    Setting<QStringList>& list
        = m_pickerMode == AppListPickerMode::blacklist ? m_settings.excludedApps : m_settings.customApps;
    if (!list.value().contains(name, Qt::CaseSensitive))
        list.set(list.value() + QStringList { name });
    m_showingAppPicker = false;
    Q_EMIT pickerChanged();
}

void MeetingsPaneModel::removeApp(const QString& name, AppListPickerMode which)
{
    Setting<QStringList>& list = which == AppListPickerMode::blacklist ? m_settings.excludedApps : m_settings.customApps;
    QStringList kept = list.value();
    kept.removeAll(name);
    list.set(kept);
}

QString MeetingsPaneModel::trimmedManualName(const QString& text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

void MeetingsPaneModel::sortByName(QList<PickerApp>& apps)
{
    std::ranges::stable_sort(apps, [](const PickerApp& a, const PickerApp& b) { return codePointLess(a.name, b.name); });
}

QList<MeetingsPaneModel::PickerApp> MeetingsPaneModel::runningApps()
{
    QList<PickerApp> apps;
    std::set<qint64> seen;
    for (const RunningApplication& running : workspace().runningApplications()) {
        if (running.pid <= 0 || running.pid == m_services.ownPid || !seen.insert(running.pid).second)
            continue;
        const std::optional<ProcessApplication> named = processes().application(running.pid);
        if (!named || !named->localizedName || named->localizedName->isEmpty())
            continue;
        apps.append({ running.pid, *named->localizedName, named->bundleIdentifier, named->iconName });
    }
    sortByName(apps);
    return apps;
}

QList<MeetingsPaneModel::PickerApp> MeetingsPaneModel::filteredApps(const QList<PickerApp>& apps, const QString& search)
{
    if (search.isEmpty())
        return apps;
    QList<PickerApp> found;
    for (const PickerApp& app : apps)
        if (app.name.contains(search, Qt::CaseInsensitive))
            found.append(app);
    return found;
}

QStringList MeetingsPaneModel::customServiceKeys(const std::map<QString, QString>& serviceApps)
{
    QStringList keys;
    for (const auto& [key, app] : serviceApps)
        if (!knownServiceKeys().contains(key))
            keys.append(key);
    std::ranges::sort(keys, codePointLess);
    return keys;
}

QStringList MeetingsPaneModel::customServiceKeys() const { return customServiceKeys(m_settings.serviceApps.value()); }

QString MeetingsPaneModel::selectedApp(const QString& serviceKey) const
{
    const auto& map = m_settings.serviceApps.value();
    const auto found = map.find(serviceKey);
    return found == map.end() ? systemApp : found->second;
}

void MeetingsPaneModel::setSelectedApp(const QString& serviceKey, const QString& appId)
{
    std::map<QString, QString> map = m_settings.serviceApps.value();
    if (appId == systemApp)
        map.erase(serviceKey);
    else
        map[serviceKey] = appId;
    m_settings.serviceApps.set(map);
}

void MeetingsPaneModel::removeService(const QString& serviceKey)
{
    std::map<QString, QString> map = m_settings.serviceApps.value();
    map.erase(serviceKey);
    m_settings.serviceApps.set(map);
}

const QList<MeetingApp>& MeetingsPaneModel::availableApps(MeetingPlatform platform)
{
    auto found = m_apps.find(platform);
    if (found == m_apps.end()) {
        ++m_loads;
        // The browsers are the same for every service: read once.
        if (!m_browsers)
            m_browsers = MeetingApp::browserApps(applications());
        QList<MeetingApp> apps;
        const auto known = MeetingApp::knownApps().find(platform);
        if (known != MeetingApp::knownApps().end()) {
            if (const auto installed = applications().application(known->second.id))
                if (auto app = MeetingApp::fromApplication(*installed, std::nullopt)) {
                    app->name = known->second.name;
                    apps << *app;
                }
        }
        apps << *m_browsers;
        found = m_apps.emplace(platform, std::move(apps)).first;
    }
    return found->second;
}

ApplicationWorkspace& MeetingsPaneModel::workspace()
{
    if (!m_services.workspace) {
        m_ownWorkspace = std::make_unique<X11Workspace>();
        m_services.workspace = m_ownWorkspace.get();
    }
    return *m_services.workspace;
}

ProcessDirectory& MeetingsPaneModel::processes()
{
    if (!m_services.processes) {
        m_ownProcesses = std::make_unique<LinuxProcessDirectory>();
        m_services.processes = m_ownProcesses.get();
    }
    return *m_services.processes;
}

DesktopApplications& MeetingsPaneModel::applications()
{
    return m_services.applications ? *m_services.applications : DesktopApplications::system();
}

} // namespace corvane
