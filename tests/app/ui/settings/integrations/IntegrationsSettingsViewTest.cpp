// The Integrations pane as a widget, and its entry starting the built server.

#include "app/ui/settings/integrations/IntegrationsSettingsView.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsPanes.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "core/json/JSONCodec.h"
#include "core/util/Localized.h"
#include "tests/app/ui/settings/integrations/MCPFixture.h"
#include "tests/mcp/McpProcess.h"
#include "tests/support/FakeClock.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace SettingsUI;
using test::MCPFixture;

// Exercises the Integrations pane through its widgets, then follows a written entry to a running
// process. The options point a view at the fixture's places and a fake clock; the clock is passed
// by address and has to outlive the view. The first test works switches, alerts and the copy
// button in one sequence, so later steps depend on earlier alerts being closed. The last one needs
// no view: it writes an entry with MCPConfiguration, reads the command back from the JSON and runs
// it.
IntegrationsViewModel::Options integrationsViewOptions(const MCPFixture& fixture, Clock& clock)
{
    IntegrationsViewModel::Options o;
    o.places = fixture.places;
    o.clock = &clock;
    return o;
}

TEST(IntegrationsSettingsView, SwitchesWriteTheFilesAndAlertsReportTheResult)
{
    MCPFixture fixture;
    test::FakeClock clock;
    IntegrationsSettingsView view(integrationsViewOptions(fixture, clock));
    auto* cursor = view.findChild<QWidget*>(QStringLiteral("settings.mcp.client.cursor"));
    auto* codex = view.findChild<QWidget*>(QStringLiteral("settings.mcp.client.codex"));
    ASSERT_TRUE(cursor && codex);
    auto* stack = cursor->findChild<QStackedWidget*>();
    auto* toggle = cursor->findChild<SettingsSwitch*>();
    // The row holds a spinner until the view is shown, and show() must swap in the switch without
    // any further wait.
    EXPECT_TRUE(qobject_cast<ActivitySpinner*>(stack->currentWidget()));

    view.resize(640, 900);
    view.show();
    EXPECT_EQ(stack->currentWidget(), toggle);
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    // Looks at the file itself, so a switch that merely looks checked would not pass.
    EXPECT_TRUE(MCPConfiguration::isConfigured(fixture.client(QStringLiteral("cursor")), fixture.places));
    auto* subtitle = cursor->findChild<SettingsLabel*>(QStringLiteral("settings.row.subtitle"));
    EXPECT_EQ(subtitle->text(), localized("settings.label_mcp_connected_short", "Connected"));
    ASSERT_TRUE(view.alert());
    EXPECT_TRUE(view.alert()->informativeText().contains(QStringLiteral("Cursor")));
    // Pressing the alert's button has to clear both the view's alert and the model's flag, or the
    // next alert could not be told from this one.
    view.alert()->buttons().front()->click();
    EXPECT_FALSE(view.alert());
    EXPECT_FALSE(view.model().showAlert());

    // Without the executable the switch does not stay on.
    QFile::remove(fixture.bundleExecutable());
    auto* codexToggle = codex->findChild<SettingsSwitch*>();
    codexToggle->click();
    EXPECT_FALSE(codexToggle->isChecked());
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->text(), localized("settings.alert_mcp_error_title", "Could Not Connect"));
    view.alert()->buttons().front()->click();

    auto* copy = view.findChild<WorkspaceControlButton*>(QStringLiteral("settings.mcp.copy.gemini"));
    ASSERT_TRUE(copy);
    copy->click();
    EXPECT_EQ(copy->text(), localized("settings.button_copied", "Copied"));
    EXPECT_EQ(copy->symbol(), QStringLiteral("checkmark"));
    // The mark follows the fake clock, so advancing by exactly copiedMarkMs restores label and
    // symbol with no real waiting.
    clock.advance(IntegrationsViewModel::copiedMarkMs);
    EXPECT_EQ(copy->text(), localized("settings.button_copy_config", "Copy Config"));
    EXPECT_EQ(copy->symbol(), QStringLiteral("doc.on.doc"));
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("settings.mcp.macos-requirement")));
}

TEST(IntegrationsSettingsView, TheSettingsWindowBuildsThePane)
{
    const SettingsPaneHost::Factories factories = SettingsPanes::factories();
    QWidget parent;
    QWidget* pane = factories.at(SettingsSection::integrations)(SettingsEnvironment {}, &parent);
    // qobject_cast gives null for a null pointer as well as for another type, so this also fails
    // if the factory returns nothing.
    EXPECT_TRUE(qobject_cast<IntegrationsSettingsView*>(pane));
}

// What the pane writes is a command an assistant can start: the built
// corvane-mcp answers "initialize".
TEST(IntegrationsEndToEnd, ACursorEntryStartsTheBuiltServer)
{
    MCPFixture fixture;
    QString bundle = QStringLiteral(CORVANE_TEST_BUNDLE_BIN);
    // Cuts 15 characters: /b/X.app/Contents/MacOS becomes /b/X.app. chop does not look at what it
    // removes, so the macro must end in exactly this suffix.
    bundle.chop(QStringLiteral("/Contents/MacOS").size());
    fixture.places.bundlePath = bundle;
    const MCPClient cursor = fixture.client(QStringLiteral("cursor"));
    // The bundle path has to be replaced before this call, because the server path written to the
    // file is derived from it.
    MCPConfiguration::configure(cursor, MCPConfiguration::serverExecutablePath(fixture.places));
    ASSERT_TRUE(MCPConfiguration::isConfigured(cursor, fixture.places));

    const std::optional<JSONValue> file = parseJSON(MCPFixture::read(cursor.configPath));
    ASSERT_TRUE(file);
    // Taken from the written file and not from serverExecutablePath, so the process started below
    // is the one an assistant would find there.
    const QString command = file->toObject()
                                .at(QStringLiteral("mcpServers"))
                                .toObject()
                                .at(QStringLiteral("corvane"))
                                .toObject()
                                .at(QStringLiteral("command"))
                                .toString();
    test::McpHome home;
    home.createStore();
    // The request is a single line closed by a newline, and the answer is likewise read from the
    // first line of output.
    const test::McpRun run = test::runMcpIn(home,
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"Cursor","version":"1"}}})"
        "\n",
        command);
    ASSERT_FALSE(run.crashed) << run.err.constData();
    // split returns at least one part, so front() is valid even for empty output; the id then
    // reads as 0 and the check below fails.
    const QJsonObject answer = QJsonDocument::fromJson(run.out.split('\n').front()).object();
    EXPECT_EQ(answer.value(QStringLiteral("id")).toInt(), 1);
    // Missing keys read as empty objects, so an error reply, which has no result, fails here too.
    EXPECT_FALSE(
        answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("serverInfo")).toObject().isEmpty())
        << run.out.constData();
}

} // namespace
} // namespace corvane
