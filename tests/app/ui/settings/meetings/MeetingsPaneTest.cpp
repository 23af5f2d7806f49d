// The Meetings pane: auto-stop texts, reminder chips, group visibility, the
// custom and ignored app lists with their picker, and the link-app rows.

#include "app/settings/MeetingSettings.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/meetings/AppPickerSheet.h"
#include "app/ui/settings/meetings/MeetingDetectionSettingsView.h"
#include "app/ui/settings/meetings/MeetingEndBehaviorRow.h"
#include "app/ui/settings/meetings/MeetingReminderIntervalsView.h"
#include "app/ui/settings/meetings/MeetingServiceAppRow.h"
#include "app/ui/settings/meetings/ReminderIntervalChip.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/ApplicationWorkspace.h"
#include "platform/desktop/ProcessDirectory.h"
#include "platform/desktop/XdgDesktopApplications.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace SettingsUI;
using Mode = MeetingsPaneModel::AppListPickerMode;

// Drives the meetings pane and its model against scripted window and process lists, and checks
// both what the widgets show and what reaches the defaults store. The fixture passes pointers to
// its own fakes, so a test can add a window or name a process while a view is open and see whether
// the pane notices. Edits go through widgets, the model or the shared settings object, and stored
// results are read through a second settings object built after the store is reset. A derived
// fixture also puts desktop entries in a temporary data directory for the link-app rows.
class MeetingsPaneWorkspace final : public ApplicationWorkspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    QList<RunningApplication> runningApplications() override
    {
        // Counting the calls lets the picker test tell a fresh read from a list the sheet kept.
        ++reads;
        return windows;
    }
    bool isTerminated(const RunningApplication&) override { return false; }
    bool activate(const RunningApplication&) override { return true; }

    void add(qint64 pid, quint64 window = 0)
    {
        RunningApplication app;
        app.pid = pid;
        // Without an explicit window the id is ten times the pid, so pid 20 gets window 200 and
        // different pids never share a default id. Pass the window when one process needs several.
        app.window = window ? window : quint64(pid) * 10;
        windows << app;
    }
    QList<RunningApplication> windows;
    int reads = 0;
};

class MeetingsPaneProcesses final : public ProcessDirectory {
public:
    std::optional<ProcessApplication> application(qint64 pid) override
    {
        // A pid that was never named gives no application at all. That differs from a pid named
        // with nullopt, which gives an application without a name.
        const auto found = apps.find(pid);
        if (found == apps.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<ProcessApplication> applicationWithIdentifier(const QString&) override { return std::nullopt; }
    std::optional<qint64> parentProcessID(qint64) override { return std::nullopt; }

    // Naming a pid again replaces its entry. The aggregate takes the identifier before the name,
    // the reverse of the parameters here; both are optional strings, so a swap would still
    // compile.
    void name(qint64 pid, std::optional<QString> name, std::optional<QString> id = std::nullopt)
    {
        apps[pid] = ProcessApplication { pid, std::move(id), std::move(name), QString() };
    }
    std::map<qint64, ProcessApplication> apps;
};

class MeetingsPane : public ::testing::Test {
protected:
    // The home member is declared first, so it is set up before this body asks for the standard
    // store. Resetting beforehand keeps values of an earlier test out of the new settings.
    MeetingsPane()
    {
        UserDefaults::resetForTesting();
        settings = std::make_unique<MeetingSettings>(UserDefaults::standard());
    }
    ~MeetingsPane() override
    {
        // The settings were built on the shared store, so they are released before that store is
        // reset.
        settings.reset();
        UserDefaults::resetForTesting();
    }

    // The pointers lead to fixture members, so a view or model built from them must not outlive
    // the test body.
    MeetingsPaneModel::Services services() { return { &workspace, &processes, &applications, ownPid }; }
    // The settings as a fresh start reads them from the file.
    MeetingSettings& reread()
    {
        UserDefaults::resetForTesting();
        // Each call destroys the object the last call returned, so use the result within one
        // expression and do not keep the reference across calls.
        stored = std::make_unique<MeetingSettings>(UserDefaults::standard());
        return *stored;
    }

    test::TestHome home;
    // The live settings that the views under test edit, and that tests set directly to act as
    // another writer.
    std::unique_ptr<MeetingSettings> settings;
    // Owns the result of the latest reread(), which hands out only a reference.
    std::unique_ptr<MeetingSettings> stored;
    MeetingsPaneWorkspace workspace;
    MeetingsPaneProcesses processes;
    XdgDesktopApplications applications;
    // Stands for this application's own process. The number only has to differ from the small pids
    // the tests add.
    qint64 ownPid = 4242;
};

TEST(MeetingsPaneAutoStop, LabelsAndSubtitlesByStoredValue)
{
    // The last two rows hold values that are not offered by the menu: 7 and -2 both read as the 5
    // second choice. So -2 does not count as "never" just because it is negative; here only -1
    // does.
    const struct {
        qint64 value;
        const char* label;
        const char* subtitle;
    } cases[] = {
        { 0, "Immediately", "Stop recording when meeting app closes" },
        { 3, "After 3 sec", "Show countdown before auto-stopping" },
        { 5, "After 5 sec", "Show countdown before auto-stopping" },
        { 10, "After 10 sec", "Show countdown before auto-stopping" },
        { -1, "Never (manual)", "Keep recording until manually stopped" },
        { 7, "After 5 sec", "Show countdown before auto-stopping" },
        { -2, "After 5 sec", "Show countdown before auto-stopping" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingsPaneModel::autoStopLabel(c.value), QString::fromLatin1(c.label)) << c.value;
        EXPECT_EQ(MeetingsPaneModel::autoStopSubtitle(c.value), QString::fromLatin1(c.subtitle)) << c.value;
    }
}

TEST_F(MeetingsPane, AutoStopMenuWritesItsValuesAndKeepsAnUnlistedOne)
{
    MeetingDetectionSettingsView view(*settings, services());
    // Nothing has been chosen yet, and the menu already shows the 5 second text.
    EXPECT_EQ(view.autoStopRow()->menu()->text(), QStringLiteral("After 5 sec"));
    // Menu index and the value expected in the store. The indexes pin the order of the choices,
    // with "never" last as -1.
    const std::pair<int, qint64> items[] = { { 0, 0 }, { 1, 3 }, { 2, 5 }, { 3, 10 }, { 4, -1 } };
    for (const auto& [index, value] : items) {
        view.autoStopRow()->menu()->choose(view.autoStopRow()->menu()->choices().at(index).value);
        EXPECT_EQ(reread().autoStopTimeout.value(), value);
    }
    // The loop ended on index 4, so the stored value is -1 and the subtitle has followed the menu.
    EXPECT_EQ(view.autoStopRow()->subtitleLabel()->text(), QStringLiteral("Keep recording until manually stopped"));

    // Set past the menu, as a value it does not list. The row falls back to the 5 second text, but
    // showing it must not write 5 over the stored 7.
    settings->autoStopTimeout.set(7);
    EXPECT_EQ(view.autoStopRow()->menu()->text(), QStringLiteral("After 5 sec"));
    EXPECT_EQ(view.autoStopRow()->subtitleLabel()->text(), QStringLiteral("Show countdown before auto-stopping"));
    EXPECT_EQ(reread().autoStopTimeout.value(), 7);
}

TEST_F(MeetingsPane, ReminderChipsKeepOneSelected)
{
    // Tapping toggles a chip unless that would empty the set: {15} tapped at 15 stays {15}, while
    // {15, 20} tapped at 15 becomes {20}.
    const struct {
        std::set<qint64> before;
        qint64 tap;
        std::set<qint64> after;
    } cases[] = {
        { { 15 }, 15, { 15 } },
        { { 15 }, 5, { 5, 15 } },
        { { 15, 20 }, 15, { 20 } },
        { { 5, 15 }, 5, { 15 } },
    };
    // One view serves all rows, so each set() below also checks that the chips follow a change
    // they did not make; otherwise the tap would start from the previous row's result.
    MeetingDetectionSettingsView view(*settings, services());
    for (const auto& c : cases) {
        settings->reminderMinutes.set(c.before);
        view.reminderChips()->chip(c.tap)->click();
        EXPECT_EQ(reread().reminderMinutes.value(), c.after) << c.tap;
        // Every chip is compared, not just the tapped one. The chip text has to be the bare number
        // of minutes: toLongLong() gives 0 for a text with a unit in it.
        for (ReminderIntervalChip* chip : view.reminderChips()->chips())
            EXPECT_EQ(chip->isSelected(), c.after.contains(chip->text().toLongLong())) << chip->text().toStdString();
    }
}

TEST_F(MeetingsPane, DefaultsShowEveryGroupAndDetectionOffLeavesThree)
{
    MeetingDetectionSettingsView view(*settings, services());
    view.resize(700, 900);
    // A child widget reports isVisible() as false until its window is shown, so the group checks
    // below need this call.
    view.show();
    // Reads the titles afresh at each call, in the order of groups(), so one comparison covers
    // both which groups show and how they are ordered.
    auto shownTitles = [&view] {
        QStringList titles;
        for (SettingsUI::SettingsGroup* group : view.groups())
            if (group->isVisible())
                titles << group->titleLabel()->text();
        return titles;
    };
    const QStringList all { "Detection", "Calendar Reminders", "Open Meeting Links", "Recording", "When Meeting Ends",
        "Additional Apps", "Excluded Apps", "Built-in Apps" };
    EXPECT_EQ(shownTitles(), all);
    EXPECT_TRUE(view.detectionSwitch()->isChecked());
    EXPECT_TRUE(view.onlyLinksSwitch()->isChecked());
    EXPECT_TRUE(view.remindersSwitch()->isChecked());
    EXPECT_FALSE(view.autoRecordSwitch()->isChecked());
    EXPECT_TRUE(view.reminderChips()->chip(15)->isSelected());
    EXPECT_FALSE(view.reminderChips()->chip(5)->isSelected());

    // Auto-record and a custom app are changed from their defaults before detection goes off.
    // Defaults would look the same whether the hidden values were kept or lost.
    view.autoRecordSwitch()->click();
    settings->customApps.set({ QStringLiteral("Slack") });
    view.detectionSwitch()->click();
    EXPECT_FALSE(reread().detectionEnabled.value());
    EXPECT_EQ(shownTitles(), (QStringList { "Detection", "Calendar Reminders", "Open Meeting Links" }));
    // The groups of switched-off features are hidden, not greyed out, so even the hidden ones stay
    // enabled.
    for (SettingsUI::SettingsGroup* group : view.groups())
        EXPECT_TRUE(group->isEnabled());

    // Changed elsewhere: the pane follows, and the hidden values are kept.
    settings->detectionEnabled.set(true);
    EXPECT_EQ(shownTitles(), all);
    EXPECT_TRUE(view.autoRecordSwitch()->isChecked());
    EXPECT_EQ(view.customAppRows(), QStringList { QStringLiteral("Slack") });

    // A set other than the default {15}, so that switching reminders off and on again shows
    // whether the chosen intervals survive.
    settings->reminderMinutes.set({ 5, 30 });
    view.remindersSwitch()->click();
    EXPECT_FALSE(view.reminderRow()->isVisible());
    EXPECT_EQ(reread().reminderMinutes.value(), (std::set<qint64> { 5, 30 }));
    view.remindersSwitch()->click();
    EXPECT_TRUE(view.reminderRow()->isVisible());
    EXPECT_TRUE(view.reminderChips()->chip(30)->isSelected());
}

TEST_F(MeetingsPane, AppListsAddExactlyAndRemoveEveryCopy)
{
    MeetingDetectionSettingsView view(*settings, services());
    view.show();
    EXPECT_TRUE(view.excludedPlaceholder()->isVisible());

    view.addCustomAppButton()->click();
    // ASSERT stops the test here, because the lines below dereference the picker.
    ASSERT_NE(view.appPicker(), nullptr);
    EXPECT_EQ(view.appPicker()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view.appPicker()->size(), QSize(400, 500));
    EXPECT_EQ(view.appPicker()->windowTitle(), QStringLiteral("Add Meeting App"));
    AppPickerSheet* sheet = view.appPicker();
    // Spaces only keep Add disabled; tabs and spaces are trimmed.
    sheet->manualField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    sheet->manualField()->setText(QStringLiteral("  Zoom\t"));
    // Clicking a disabled button does nothing, so a failure here would otherwise surface later as
    // a missing entry.
    ASSERT_TRUE(sheet->addButton()->isEnabled());
    sheet->addButton()->click();
    // Adding closes the picker, so the sheet pointer is not used after this point.
    EXPECT_FALSE(view.model().showingAppPicker());
    EXPECT_EQ(reread().customApps.value(), QStringList { QStringLiteral("Zoom") });

    // Another letter case is another entry; the same string is not added
    // twice, and the sheet closes either way.
    for (const char* name : { "zoom", "Zoom" }) {
        // Goes straight to the model. The mode given here decides which list addApp() writes to,
        // so it has to be set again for each name: adding ends the picker.
        view.model().showAppPicker(Mode::whitelist);
        view.model().addApp(QString::fromLatin1(name));
        EXPECT_FALSE(view.model().showingAppPicker());
    }
    // "Zoom" came from the sheet, "zoom" was appended, and the second "Zoom" changed nothing.
    EXPECT_EQ(view.customAppRows(), (QStringList { "Zoom", "zoom" }));
    EXPECT_EQ(reread().customApps.value(), (QStringList { "Zoom", "zoom" }));

    // Another writer may store an entry twice: one removal takes both.
    settings->excludedApps.set({ QStringLiteral("Teams"), QStringLiteral("Slack"), QStringLiteral("Teams") });
    EXPECT_FALSE(view.excludedPlaceholder()->isVisible());
    // The row index only picks the string. Rows 0 and 2 both hold "Teams", so removing row 0 drops
    // both and leaves "Slack".
    view.clickRemove(Mode::blacklist, 0);
    EXPECT_EQ(reread().excludedApps.value(), QStringList { QStringLiteral("Slack") });
    EXPECT_EQ(view.excludedAppRows(), QStringList { QStringLiteral("Slack") });

    // Cancel adds nothing.
    view.addExcludedAppButton()->click();
    ASSERT_NE(view.appPicker(), nullptr);
    EXPECT_EQ(view.appPicker()->windowTitle(), QStringLiteral("Exclude App"));
    view.appPicker()->cancelButton()->click();
    EXPECT_FALSE(view.model().showingAppPicker());
    // Once closed, the view reports no picker, rather than a hidden one.
    EXPECT_EQ(view.appPicker(), nullptr);
    EXPECT_EQ(reread().excludedApps.value(), QStringList { QStringLiteral("Slack") });
}

TEST_F(MeetingsPane, RunningAppsAreNamedAsTheDetectorNamesThem)
{
    // Two windows of one process, this application, an unnamed process.
    workspace.add(30, 301);
    workspace.add(30, 302);
    workspace.add(ownPid);
    workspace.add(50);
    workspace.add(10);
    workspace.add(20);
    workspace.add(60);
    processes.name(30, QStringLiteral("zoom"), QStringLiteral("exe:zoom"));
    processes.name(ownPid, QStringLiteral("Corvane"), QStringLiteral("corvane"));
    processes.name(50, std::nullopt, QStringLiteral("exe:helper"));
    processes.name(10, QStringLiteral("Zoom"), QStringLiteral("Zoom.desktop"));
    processes.name(20, QStringLiteral("Slack"), QStringLiteral("com.slack.Slack"));
    processes.name(60, QStringLiteral("Microsoft Teams"));
    // The model is used without a view, since only its list and its sorting are under test.
    MeetingsPaneModel model(*settings, services());
    auto names = [](const QList<MeetingsPaneModel::PickerApp>& apps) {
        QStringList out;
        for (const auto& app : apps)
            out << app.name;
        return out;
    };
    const auto apps = model.runningApps();
    // Seven windows give four names: the two windows of pid 30 count once, and this application
    // and the nameless pid 50 are left out. Pid 60 has no identifier and is still listed. Capitals
    // sort before small letters, which puts "Zoom" ahead of "zoom".
    EXPECT_EQ(names(apps), (QStringList { "Microsoft Teams", "Slack", "Zoom", "zoom" }));
    // Index 2 is pid 10, so its identifier must have stayed with the name through the sorting.
    EXPECT_EQ(apps.at(2).bundleIdentifier, QStringLiteral("Zoom.desktop"));
    EXPECT_EQ(names(MeetingsPaneModel::filteredApps(apps, QStringLiteral("ZO"))), (QStringList { "Zoom", "zoom" }));
    // The query is not trimmed: a single space is searched for, and only one name contains one.
    EXPECT_EQ(names(MeetingsPaneModel::filteredApps(apps, QStringLiteral(" "))), QStringList { "Microsoft Teams" });
    EXPECT_EQ(names(MeetingsPaneModel::filteredApps(apps, QString())), names(apps));

    // Code points, not UTF-16 units, and equal names stay in window order.
    QList<MeetingsPaneModel::PickerApp> odd { { 1, QString::fromUcs4(U"\U0001F600"), {}, {} },
        { 2, QString::fromUcs4(U"\uFF21"), {}, {} }, { 3, QStringLiteral("b"), {}, {} },
        { 4, QStringLiteral("B"), {}, {} }, { 5, QStringLiteral("b"), {}, {} } };
    // Sorts in place. U+1F600 is stored in UTF-16 as a pair starting with 0xD83D, which is below
    // 0xFF21, so comparing units would put pid 1 before pid 2.
    MeetingsPaneModel::sortByName(odd);
    QList<qint64> order;
    for (const auto& app : odd)
        order << app.pid;
    // "B" comes first, then the two "b" entries as pids 3 and 5 in their given order, then U+FF21
    // and last U+1F600.
    EXPECT_EQ(order, (QList<qint64> { 4, 3, 5, 2, 1 }));
}

TEST_F(MeetingsPane, PickerReadsAppsAgainAtEachSearchAndPicksByName)
{
    workspace.add(10);
    workspace.add(20);
    processes.name(10, QStringLiteral("Zoom"), QStringLiteral("Zoom.desktop"));
    processes.name(20, QStringLiteral("Slack"));
    MeetingDetectionSettingsView view(*settings, services());
    view.show();
    view.addExcludedAppButton()->click();
    AppPickerSheet* sheet = view.appPicker();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->list()->count(), 2);
    // Taken after the sheet has filled its list. The check below asks only for more reads than
    // this, so the number of reads per search is left open.
    const int reads = workspace.reads;
    // An app that starts while the sheet is open; it can only turn up if the search reads the
    // windows again.
    workspace.add(30);
    processes.name(30, QStringLiteral("Zulip"));
    sheet->searchField()->setText(QStringLiteral("z"));
    EXPECT_GT(workspace.reads, reads);
    // "z" matches Zoom and the new Zulip but not Slack. ASSERT, because items 0 and 1 are
    // dereferenced next.
    ASSERT_EQ(sheet->list()->count(), 2);
    EXPECT_EQ(sheet->list()->item(0)->text(), QStringLiteral("Zoom"));
    // Emits the list's own signal in place of a mouse click, so the test does not depend on where
    // the row is drawn.
    Q_EMIT sheet->list()->itemClicked(sheet->list()->item(1));
    EXPECT_EQ(reread().excludedApps.value(), QStringList { QStringLiteral("Zulip") });
    EXPECT_FALSE(view.model().showingAppPicker());
}

// Points XDG_DATA_DIRS at a temporary directory with two desktop entries, so the offered apps do
// not depend on what the machine has installed. The base fixture is built before the variable
// changes, so the entries are found only if the lookup reads it later than that.
class MeetingsLinkApps : public MeetingsPane {
protected:
    MeetingsLinkApps()
    {
        const QString folder = dataDirs.path() + QStringLiteral("/applications");
        QDir().mkpath(folder);
        // This entry declares no MIME type, yet the test expects it in the Zoom row; the next one
        // declares the https handler and is expected as a browser.
        writeEntry(folder, QStringLiteral("Zoom.desktop"), QStringLiteral("Zoom"), {});
        writeEntry(folder, QStringLiteral("firefox.desktop"), QStringLiteral("Firefox"),
            QStringLiteral("x-scheme-handler/https;"));
        // Saved before it is overwritten, since the environment belongs to the whole process and
        // later tests share it.
        m_previous = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", dataDirs.path().toUtf8());
    }
    ~MeetingsLinkApps() override { qputenv("XDG_DATA_DIRS", m_previous); }

    // ASSERT_TRUE needs a function returning void and cannot stand in a constructor, which is why
    // the writing has its own function. A failure leaves only this function; the constructor goes
    // on.
    static void writeEntry(const QString& folder, const QString& id, const QString& name, const QString& mime)
    {
        QFile file(folder + QLatin1Char('/') + id);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // %u stands for one URL. The MIME line, if there is one, is appended below and so still
        // belongs to the same group.
        file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=/bin/true %u\n");
        if (!mime.isEmpty())
            file.write("MimeType=" + mime.toUtf8() + "\n");
    }

    QTemporaryDir dataDirs;
    QByteArray m_previous;
};

TEST_F(MeetingsLinkApps, RowsDividerCustomServicesAndSystemDefault)
{
    // Stored before the view is built: a built-in service with an explicit "system", a custom
    // host, and the "generic" key.
    settings->serviceApps.set({ { QStringLiteral("zoom"), QStringLiteral("system") },
        { QStringLiteral("meet.example.org"), QStringLiteral("x") },
        { QStringLiteral("generic"), QStringLiteral("y") } });
    MeetingDetectionSettingsView view(*settings, services());
    view.resize(700, 1400);
    view.show();
    QStringList keys;
    for (MeetingServiceAppRow* row : view.serviceRows())
        keys << row->settingsKey();
    // The built-in services come first in a fixed order, stored or not, and the custom host
    // follows. "generic" is stored too but gets no row.
    EXPECT_EQ(keys, (QStringList { "googleMeet", "zoom", "teams", "webex", "meet.example.org" }));
    EXPECT_TRUE(view.customServicesDivider()->isVisible());
    MeetingServiceAppRow* zoom = view.serviceRows().at(1);
    MeetingServiceAppRow* custom = view.serviceRows().at(4);
    // Only the custom row of these two can be removed. ASSERT, because this button is clicked at
    // the end.
    ASSERT_NE(custom->removeButton(), nullptr);
    EXPECT_EQ(zoom->removeButton(), nullptr);

    // Shown rows have loaded their apps: the native client, then the browsers.
    ASSERT_TRUE(zoom->hasLoadedApps());
    QStringList zoomApps;
    for (const SettingsChoiceMenu::Choice& choice : zoom->menu()->choices())
        zoomApps << choice.value.toString();
    EXPECT_EQ(zoomApps, (QStringList { "system", "Zoom.desktop", "firefox.desktop" }));
    EXPECT_EQ(zoom->menu()->currentValue().toString(), QStringLiteral("system"));
    EXPECT_EQ(zoom->menu()->text(), QStringLiteral("System Default"));
    // Read with the service it is for: every row can say "System Default".
    QSet<QString> names;
    for (MeetingServiceAppRow* row : view.serviceRows())
        names << row->menu()->accessibleName();
    // A set drops duplicates, so the sizes match only when no two rows share an accessible name.
    EXPECT_EQ(names.size(), view.serviceRows().size());
    EXPECT_EQ(zoom->menu()->accessibleName(), QStringLiteral("App for Zoom, System Default"));
    // A stored id of no listed app marks nothing.
    EXPECT_TRUE(custom->menu()->text().isEmpty());

    // Choosing "System Default" forgets the preference.
    zoom->menu()->choose(QStringLiteral("Zoom.desktop"));
    EXPECT_EQ(reread().serviceApps.value().at(QStringLiteral("zoom")), QStringLiteral("Zoom.desktop"));
    zoom->menu()->choose(QStringLiteral("system"));
    // The key is gone from the map, rather than stored again as "system"; both forms show as
    // "System Default".
    EXPECT_FALSE(reread().serviceApps.value().contains(QStringLiteral("zoom")));

    // The apps of one platform are read once for the pane.
    const int loads = view.model().availableAppsLoads();
    zoom->loadApps();
    view.model().availableApps(MeetingPlatform::zoom);
    EXPECT_EQ(view.model().availableAppsLoads(), loads);

    static_cast<QAbstractButton*>(custom->removeButton())->click();
    // Lets work posted by the click finish before the rows are counted. The custom pointer is not
    // used again, as its row is going away.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.serviceRows().size(), 4);
    EXPECT_FALSE(view.customServicesDivider()->isVisible());
    // "zoom" left when "System Default" was chosen and the custom host with its row. "generic"
    // keeps its value although the pane never showed it.
    EXPECT_EQ(reread().serviceApps.value(), (std::map<QString, QString> { { "generic", "y" } }));
}

TEST(MeetingsPaneServiceKeys, CustomKeysByCodePoint)
{
    const std::map<QString, QString> map { { "zoom", "a" }, { "generic", "b" }, { "teams.example", "c" },
        { "Zulu.example", "d" }, { "googleMeet", "e" }, { "webex", "f" }, { "teams", "g" } };
    // The four built-in keys and "generic" are filtered out. "Z" is a lower code point than "t",
    // so "Zulu.example" leads; ignoring case would turn the order round.
    EXPECT_EQ(MeetingsPaneModel::customServiceKeys(map), (QStringList { "Zulu.example", "teams.example" }));
}

} // namespace
} // namespace corvane
