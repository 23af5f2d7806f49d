#pragma once

#include "app/models/MeetingPlatform.h"
#include "app/ui/note/MeetingApp.h"

#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace corvane {

class ApplicationWorkspace;
class DesktopApplications;
class MeetingSettings;
class ProcessDirectory;

// The Meetings pane's state and rules over the meeting settings group: the
// auto-stop texts, the reminder chips, the custom and ignored app lists with
// their picker, and the preferred link apps. Every write goes to the settings
// at once. Main thread.
class MeetingsPaneModel : public QObject {
    Q_OBJECT
public:
    // The list an app picker adds to: the custom meeting apps or the ignored ones.
    enum class AppListPickerMode { whitelist, blacklist };

    struct Services {
        // The desktop's windows; the X11 one when null.
        ApplicationWorkspace* workspace = nullptr;
        // Names processes as the meeting detector does; /proc when null.
        ProcessDirectory* processes = nullptr;
        // Where link apps come from; the desktop's entries when null.
        DesktopApplications* applications = nullptr;
        // This application's process, never offered; our own when 0.
        qint64 ownPid = 0;
    };

    // One application the picker offers.
    struct PickerApp {
        qint64 pid = 0;
        QString name;
        std::optional<QString> bundleIdentifier;
        QString iconName;
        friend bool operator==(const PickerApp&, const PickerApp&) = default;
    };

    struct AutoStopChoice {
        QString title;
        qint64 value = 0;
    };

    inline static const QString systemApp = QStringLiteral("system");
    static constexpr int reminderChips[] = { 0, 5, 10, 15, 30, 60 };

    MeetingsPaneModel(MeetingSettings& settings, Services services, QObject* parent = nullptr);
    ~MeetingsPaneModel() override;

    MeetingSettings& settings() const { return m_settings; }

    // The five menu items in order, with the value each writes.
    static const QList<AutoStopChoice>& autoStopChoices();
    static QString autoStopLabel(qint64 timeout);
    static QString autoStopSubtitle(qint64 timeout);
    void chooseAutoStop(qint64 value);

    // A chip tapped: a held value leaves unless it is the only one.
    static std::set<qint64> toggled(const std::set<qint64>& selected, qint64 minutes);
    void toggleReminder(qint64 minutes);

    bool showingAppPicker() const { return m_showingAppPicker; }
    AppListPickerMode pickerMode() const { return m_pickerMode; }
    void showAppPicker(AppListPickerMode mode);
    // Cancel or a dismissal: nothing is added.
    void dismissAppPicker();
    // The picker's choice: added to the current list unless an equal entry
    // stands there; the picker closes either way.
    void addApp(const QString& name);
    // Every entry equal to `name` leaves that list.
    void removeApp(const QString& name, AppListPickerMode list);

    // The manual field's text without spaces and tabs at either end.
    static QString trimmedManualName(const QString& text);
    // The applications with a window, one per process, named as the detector
    // names them; this one and unnamed ones left out; by code point, stable.
    QList<PickerApp> runningApps();
    // Names containing `search` in any letter case; all for an empty search.
    static QList<PickerApp> filteredApps(const QList<PickerApp>& apps, const QString& search);
    // Orders by code point, stably.
    static void sortByName(QList<PickerApp>& apps);

    // Service keys of no known service and not "generic", by code point.
    static QStringList customServiceKeys(const std::map<QString, QString>& serviceApps);
    QStringList customServiceKeys() const;
    // "system" when the key is absent.
    QString selectedApp(const QString& serviceKey) const;
    // "system" removes the key.
    void setSelectedApp(const QString& serviceKey, const QString& appId);
    void removeService(const QString& serviceKey);
    // The apps offered for a service's links, read once per platform while
    // the pane lives.
    const QList<MeetingApp>& availableApps(MeetingPlatform platform);
    int availableAppsLoads() const { return m_loads; }

Q_SIGNALS:
    // The picker opened, closed or changed its list.
    void pickerChanged();

private:
    ApplicationWorkspace& workspace();
    ProcessDirectory& processes();
    DesktopApplications& applications();

    MeetingSettings& m_settings;
    Services m_services;
    std::unique_ptr<ApplicationWorkspace> m_ownWorkspace;
    std::unique_ptr<ProcessDirectory> m_ownProcesses;
    std::map<MeetingPlatform, QList<MeetingApp>> m_apps;
    std::optional<QList<MeetingApp>> m_browsers;
    int m_loads = 0;
    bool m_showingAppPicker = false;
    AppListPickerMode m_pickerMode = AppListPickerMode::whitelist;
};

} // namespace corvane
