// The Integrations pane's sequences: detection, connect, disconnect and copy,
// with their alerts and usage records, over real files in a private home.

#include "app/ui/settings/integrations/IntegrationsViewModel.h"
#include "app/ui/settings/integrations/MCPConfigError.h"
#include "core/util/Localized.h"
#include "tests/app/ui/settings/integrations/MCPFixture.h"
#include "tests/support/FakeClock.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using test::MCPFixture;

// Drives IntegrationsViewModel without widgets and compares its state, the configuration files and
// the log records after each step. The options route the model's log callback into one records
// vector that outlives any single model, so tests clear it before a new case. The loops also
// replace the fixture for each case, and must do so before fetching a client or building a model,
// since both take their paths from it. Time is moved by hand through the fake clock.
struct IntegrationsRecord {
    QString message;
    RemoteLogger::Level level;
    RemoteLogger::Category category;
    RemoteLogger::Metadata metadata;

    QString event() const { return metadata.value(QStringLiteral("event")); }
    // A missing key reads as an empty string, so comparing with QString() checks that the field is
    // absent or empty.
    QString field(const char* key) const { return metadata.value(QString::fromLatin1(key)); }
};

class IntegrationsPane : public ::testing::Test {
protected:
    // Reads the fixture's places at the moment of the call, so options made before the fixture is
    // replaced still point to the old home. With both flags false, records are expected.
    IntegrationsViewModel::Options options(bool underTests = false, bool screenshotMode = false)
    {
        IntegrationsViewModel::Options o;
        o.places = fixture->places;
        o.clock = &clock;
        o.underTests = underTests;
        o.screenshotMode = screenshotMode;
        // The callback captures the test object, so a model using these options must not outlive
        // the test; the models here are locals of the test bodies.
        o.remoteLog.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                              const RemoteLogger::Metadata& metadata) {
            records.push_back({ message, level, category, metadata });
        };
        return o;
    }
    QStringList events() const
    {
        QStringList out;
        for (const IntegrationsRecord& r : records)
            out << r.event();
        return out;
    }
    MCPClient client(const char* id) const { return fixture->client(QString::fromLatin1(id)); }
    const ManualMCPClient& manual(const char* id) const
    {
        for (const ManualMCPClient& c : MCPConfiguration::manualClients())
            if (c.id == QLatin1String(id))
                return c;
        // An id that is not in the list yields the first client instead of a failure, and front()
        // needs the list to hold at least one.
        return MCPConfiguration::manualClients().front();
    }

    // Held by pointer so that a loop can give each case a fresh home; the new fixture is built
    // before the old one is destroyed.
    std::unique_ptr<MCPFixture> fixture = std::make_unique<MCPFixture>();
    test::FakeClock clock;
    std::vector<IntegrationsRecord> records;
};

TEST_F(IntegrationsPane, DetectionWithNothingInstalledRecordsEachClient)
{
    IntegrationsViewModel model(options());
    // A new model counts as checking until its first detection, which finishes within the call
    // below.
    EXPECT_TRUE(model.isChecking());
    const QString firstRun = model.usageRunID();
    model.detectConfigurations();
    EXPECT_FALSE(model.isChecking());
    EXPECT_NE(model.usageRunID(), firstRun);
    // Equal to its own upper-case form, so the id may contain no lower-case letters.
    EXPECT_EQ(model.usageRunID(), model.usageRunID().toUpper());
    // One record for the opening, then one for each client, in the order of the two lists below.
    EXPECT_EQ(events(),
        QStringList({ "mcp.settings_opened", "mcp.configuration_detected", "mcp.configuration_detected",
            "mcp.configuration_detected" }));
    const QStringList clients = { "claude", "cursor", "codex" };
    // Only the first client differs between the two fields: it is logged as client "claude" but
    // with the target "claude-desktop".
    const QStringList targets = { "claude-desktop", "cursor", "codex" };
    for (int i = 0; i < 3; ++i) {
        // The opening record takes index 0, so client 0 is found at record 1 and client 2 at
        // record 3.
        const IntegrationsRecord& r = records[size_t(i + 1)];
        EXPECT_EQ(r.field("configured"), QStringLiteral("false"));
        EXPECT_EQ(r.field("client"), clients[i]);
        EXPECT_EQ(r.field("config_target"), targets[i]);
        EXPECT_EQ(r.field("source"), QStringLiteral("integrations_settings"));
        EXPECT_EQ(r.field("stage"), QStringLiteral("configuration"));
        // The records carry the id the model holds after the call, so the new run must begin
        // before the detections are logged.
        EXPECT_EQ(r.field("usage_run_id"), model.usageRunID());
        EXPECT_EQ(r.message, QStringLiteral("Feature usage"));
        EXPECT_EQ(r.category, RemoteLogger::Category::general);
        EXPECT_FALSE(model.isConnected(targets[i]));
    }
    // Each showing is a run of its own; the spinner never returns.
    const QString secondRun = model.usageRunID();
    model.detectConfigurations();
    EXPECT_NE(model.usageRunID(), secondRun);
    EXPECT_FALSE(model.isChecking());
}

TEST_F(IntegrationsPane, ConnectSequences)
{
    // One connect attempt: arrange prepares the fresh home, and the other fields state what must
    // follow. lastResult also selects the expected log level and whether an error domain is
    // checked.
    struct Case {
        const char* name;
        const char* client;
        std::function<void(MCPFixture&, const MCPClient&)> arrange;
        QStringList events;
        QString lastResult;
        QString reason;
        QString alertTitle;
        QString alertMessagePart;
        bool connected;
    };
    const QString errorTitle = localized("settings.alert_mcp_error_title", "Could Not Connect");
    const QString invalid = MCPConfigError::invalidConfiguration().message();
    // A helper that is missing and one that lacks the executable bit end alike, as "blocked" with
    // the reason helper_missing. The Cursor case prepares nothing and must still succeed, while
    // the broken Claude Desktop file is a "failure" with no reason field.
    const Case cases[] = {
        { "executable missing", "cursor", [](MCPFixture& f, const MCPClient&) { QFile::remove(f.bundleExecutable()); },
            { "mcp.configuration_requested", "mcp.configuration_failed" }, "blocked", "helper_missing", errorTitle,
            QString(), false },
        { "executable not executable", "codex",
            [](MCPFixture& f, const MCPClient&) { MCPFixture::writeExecutable(f.bundleExecutable(), false); },
            { "mcp.configuration_requested", "mcp.configuration_failed" }, "blocked", "helper_missing", errorTitle,
            QString(), false },
        { "Cursor without its folder", "cursor", [](MCPFixture&, const MCPClient&) {},
            { "mcp.configuration_requested", "mcp.configuration_saved" }, "success", QString(),
            localized("settings.alert_mcp_connected_title", "Connected"), "Cursor", true },
        { "Claude Desktop with an invalid file", "claude-desktop",
            [](MCPFixture&, const MCPClient& c) { MCPFixture::write(c.configPath, "{ not json"); },
            { "mcp.configuration_requested", "mcp.configuration_failed" }, "failure", QString(), errorTitle, invalid,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        fixture = std::make_unique<MCPFixture>();
        const MCPClient target = client(c.client);
        c.arrange(*fixture, target);
        // Read after arrange, so the broken text of the last case is what the file must still
        // contain after the failed attempt.
        const QByteArray before = MCPFixture::read(target.configPath);
        IntegrationsViewModel model(options());
        int changes = 0;
        QObject::connect(&model, &IntegrationsViewModel::changed, [&] { ++changes; });
        model.configure(target);
        // How often the model signals is left open; it has to do so at least once.
        EXPECT_GE(changes, 1);
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(records.back().field("result"), c.lastResult);
        EXPECT_EQ(records.back().field("reason"), c.reason);
        EXPECT_EQ(records.back().field("config_target"), QString::fromLatin1(c.client));
        // Blocked is logged as a warning, failure as an error and success as info, so the missing
        // helper expects a warning and the invalid file an error.
        EXPECT_EQ(records.back().level,
            c.lastResult == QLatin1String("blocked")       ? RemoteLogger::Level::warning
                : c.lastResult == QLatin1String("failure") ? RemoteLogger::Level::error
                                                           : RemoteLogger::Level::info);
        EXPECT_TRUE(model.showAlert());
        EXPECT_EQ(model.alertTitle(), c.alertTitle);
        // An empty part is contained in every string, so the blocked cases check only the alert's
        // title.
        EXPECT_TRUE(model.alertMessage().contains(c.alertMessagePart)) << qPrintable(model.alertMessage());
        EXPECT_EQ(model.isConnected(target.id), c.connected);
        if (!c.connected) {
            // A failed connect must leave the user's file byte for byte as it was.
            EXPECT_EQ(MCPFixture::read(target.configPath), before);
        }
        if (c.lastResult == QLatin1String("failure")) {
            EXPECT_EQ(records.back().field("error_domain"), QStringLiteral("corvane.MCPConfigError"));
        }
        model.dismissAlert();
        EXPECT_FALSE(model.showAlert());
    }
}

TEST_F(IntegrationsPane, DisconnectSequences)
{
    // One removal: file is text put in place beforehand, with nullopt for none, and connectFirst
    // makes a real entry to remove.
    struct Case {
        const char* name;
        const char* client;
        std::optional<QByteArray> file;
        bool connectFirst;
        QString event;
        QString result;
        QString reason;
        bool alert;
    };
    // Removing what is not there is a success with the reason already_absent and no alert. A file
    // that cannot be parsed is a failure with an alert, because the model cannot tell what to take
    // out.
    const Case cases[] = {
        { "Codex without a file", "codex", std::nullopt, false, "mcp.configuration_removed", "success",
            "already_absent", false },
        { "Cursor connected", "cursor", std::nullopt, true, "mcp.configuration_removed", "success", QString(), false },
        { "Claude Desktop unreadable", "claude-desktop", "[1, 2", false, "mcp.configuration_remove_failed", "failure",
            "configuration_unreadable", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        fixture = std::make_unique<MCPFixture>();
        const MCPClient target = client(c.client);
        if (c.file)
            MCPFixture::write(target.configPath, *c.file);
        IntegrationsViewModel model(options());
        if (c.connectFirst) {
            model.configure(target);
            // Connecting raises its own alert; left open, it would make the check for no alert
            // after the removal fail.
            model.dismissAlert();
            ASSERT_TRUE(model.isConnected(target.id));
            // Drops the two records of the connect, so that the list compared below holds the
            // removal alone.
            records.clear();
        }
        model.removeConfiguration(target);
        EXPECT_EQ(events(), QStringList({ "mcp.configuration_remove_requested", c.event }));
        EXPECT_EQ(records.back().field("result"), c.result);
        EXPECT_EQ(records.back().field("reason"), c.reason);
        EXPECT_FALSE(model.isConnected(target.id));
        EXPECT_EQ(model.showAlert(), c.alert);
        if (c.alert) {
            EXPECT_EQ(model.alertMessage(), MCPConfigError::invalidConfiguration().message());
        }
        if (c.file) {
            // The unreadable text must survive the failed removal unchanged.
            EXPECT_EQ(MCPFixture::read(target.configPath), *c.file);
        }
        // Asks the file and not the model, so the two cannot disagree unnoticed.
        EXPECT_FALSE(MCPConfiguration::isConfigured(target, fixture->places));
    }
}

TEST_F(IntegrationsPane, CopiedMarkClearsTwoSecondsAfterTheFirstCopy)
{
    IntegrationsViewModel model(options());
    model.copyConfiguration(manual("claude-code"));
    EXPECT_EQ(model.copiedClientId(), QStringLiteral("claude-code"));
    // These options set no copyText, so the snippet is expected on the application's own
    // clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
        MCPConfiguration::manualSnippet(MCPConfiguration::serverExecutablePath(fixture->places)));
    clock.advance(1000);
    // Copying the same client again does not extend the mark. With the first copy at 0 and this
    // one at 1000 ms, the mark is still there at 1999 and gone at 2000.
    model.copyConfiguration(manual("claude-code"));
    clock.advance(999);
    EXPECT_EQ(model.copiedClientId(), QStringLiteral("claude-code"));
    clock.advance(1);
    EXPECT_EQ(model.copiedClientId(), std::nullopt);
    // A copy of another client outlives the first one's timer.
    model.copyConfiguration(manual("claude-code"));
    clock.advance(500);
    model.copyConfiguration(manual("gemini"));
    // Counting from the Claude copy at 0, Gemini was copied at 500. At 2000 the first timer is due
    // but must leave Gemini's mark alone; at 2500 Gemini's own time is up.
    clock.advance(1500);
    EXPECT_EQ(model.copiedClientId(), QStringLiteral("gemini"));
    clock.advance(500);
    EXPECT_EQ(model.copiedClientId(), std::nullopt);

    // Four copies give four records, so the repeated copy is logged although it did not renew the
    // mark. The size is asserted because index 3 is read below.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].event(), QStringLiteral("mcp.configuration_copied"));
    EXPECT_EQ(records[0].field("result"), QStringLiteral("success"));
    // The manual client claude-code is logged under the shorter name "claude".
    EXPECT_EQ(records[0].field("client"), QStringLiteral("claude"));
    EXPECT_EQ(records[3].field("client"), QStringLiteral("gemini"));

    records.clear();
    IntegrationsViewModel::Options refusing = options();
    // Stands in for a clipboard that refuses the text: the model sets no mark and shows no alert,
    // and the failure appears only in the record.
    refusing.copyText = [](const QString&) { return false; };
    IntegrationsViewModel failing(refusing);
    failing.copyConfiguration(manual("gemini"));
    EXPECT_EQ(failing.copiedClientId(), std::nullopt);
    EXPECT_FALSE(failing.showAlert());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].field("result"), QStringLiteral("failure"));
}

TEST_F(IntegrationsPane, NoRecordsInScreenshotModeOrUnderTestsWhileFilesStillChange)
{
    // The pairs are underTests, then screenshot mode. Each round sets just one of them, so either
    // flag alone must silence the log.
    for (const auto& [underTests, screenshot] : { std::pair { false, true }, std::pair { true, false } }) {
        records.clear();
        fixture = std::make_unique<MCPFixture>();
        IntegrationsViewModel model(options(underTests, screenshot));
        model.detectConfigurations();
        model.configure(client("cursor"));
        model.copyConfiguration(manual("gemini"));
        // Connection state and file are both checked, since the flags may stop the records but not
        // the work.
        EXPECT_TRUE(model.isConnected(QStringLiteral("cursor")));
        EXPECT_TRUE(MCPConfiguration::isConfigured(client("cursor"), fixture->places));
        // Detecting, connecting and copying each leave records in the tests above, so an empty
        // list here comes from the flag.
        EXPECT_TRUE(records.empty());
    }
}

} // namespace
} // namespace corvane
