/*
 * Connects assistants to Corvane's MCP server by writing or removing their configuration entries,
 * or by copying a snippet to the clipboard. MCPConfiguration does the file work; this class keeps
 * the resulting connection states, the alert and the copied mark, and logs the outcome as usage
 * events. Each action updates that state first and emits changed() afterwards, so a view reading
 * it in the signal sees the finished result. Actions run synchronously, apart from the timer that
 * removes the copied mark.
 */
#include "app/ui/settings/integrations/IntegrationsViewModel.h"

#include "app/diagnostics/AppLogs.h"
#include "app/runmode/LaunchSwitches.h"
#include "app/ui/settings/integrations/MCPConfigError.h"
#include "core/async/Clock.h"
#include "core/telemetry/FeatureUsageEvent.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QUuid>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcIntegrations, "ui.Integrations")

QString errorTitle() { return localized("settings.alert_mcp_error_title", "Could Not Connect"); }

} // namespace

// Sets just the two run-mode flags. Places, clock and log sink keep their defaults, which the
// constructor replaces with the real ones when they are empty.
IntegrationsViewModel::Options IntegrationsViewModel::Options::standard()
{
    Options options;
    options.underTests = isRunningUnderTests();
    options.screenshotMode = isScreenshotMode();
    return options;
}

// The later initialisers read m_options and not the parameter, which has been moved from by then.
// The client list in turn needs m_places, so the members must stay declared in this order.
IntegrationsViewModel::IntegrationsViewModel(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_places(m_options.places.value_or(MCPPlaces::current()))
    , m_clients(MCPConfiguration::clients(m_places))
    , m_clock(m_options.clock ? m_options.clock : &Clock::system())
    , m_usageRunID(uuidString(QUuid::createUuid()))
{
    if (!m_options.remoteLog.log)
        m_options.remoteLog = RemoteLogSink::shared();
}

const QList<ManualMCPClient>& IntegrationsViewModel::manualClients() const { return MCPConfiguration::manualClients(); }

// Every usage event goes through here, so this one check keeps test and screenshot runs out of the
// log. clientId is null for events about the pane as a whole; otherwise the client's reporting
// name and its raw id are both added to the fields.
void IntegrationsViewModel::record(
    const QString& event, std::optional<QString> result, QMap<QString, QString> fields, const QString* clientId)
{
    if (m_options.underTests || m_options.screenshotMode)
        return;
    if (clientId) {
        fields.insert(QStringLiteral("client"), FeatureUsageEvent::mcpClientName(*clientId));
        fields.insert(QStringLiteral("config_target"), *clientId);
    }
    const FeatureUsageEvent usage(FeatureUsageEvent::Feature::mcp, event, m_usageRunID,
        QStringLiteral("integrations_settings"), QStringLiteral("configuration"), std::move(result), std::nullopt,
        fields);
    m_options.remoteLog.write(
        QStringLiteral("Feature usage"), usage.logLevel(), RemoteLogger::Category::general, usage.logFields());
}

void IntegrationsViewModel::recordForClient(
    const QString& event, const QString& clientId, std::optional<QString> result, QMap<QString, QString> fields)
{
    record(event, std::move(result), std::move(fields), &clientId);
}

// Stores the alert without emitting changed(). The caller does that once its other state is set
// too.
void IntegrationsViewModel::presentAlert(const QString& title, const QString& message)
{
    m_alertTitle = title;
    m_alertMessage = message;
    m_showAlert = true;
}

void IntegrationsViewModel::dismissAlert()
{
    // Without this check, a second dismissal would emit changed() and refresh the view for
    // nothing.
    if (!m_showAlert)
        return;
    m_showAlert = false;
    Q_EMIT changed();
}

void IntegrationsViewModel::detectConfigurations()
{
    // A new id for each look at the files, so the events of one showing of the pane can be told
    // from those of the next.
    m_usageRunID = uuidString(QUuid::createUuid());
    record(QStringLiteral("settings_opened"));
    for (const MCPClient& client : m_clients) {
        const bool configured = MCPConfiguration::isConfigured(client, m_places);
        m_connectionStates.insert(client.id, configured);
        recordForClient(QStringLiteral("configuration_detected"), client.id, std::nullopt,
            { { QStringLiteral("configured"), configured ? QStringLiteral("true") : QStringLiteral("false") } });
    }
    // Lowered after the loop has stored every client's state, and announced once, so the switches
    // do not appear with states still to be read.
    m_isChecking = false;
    Q_EMIT changed();
}

// Checks the server, writes the entry, then reads it back before claiming success. The early exits
// leave the stored connection state as it was, and still emit changed() so that the switch the
// user has flipped returns to it.
void IntegrationsViewModel::configure(const MCPClient& client)
{
    recordForClient(QStringLiteral("configuration_requested"), client.id);
    const QString executable = MCPConfiguration::serverExecutablePath(m_places);
    // An entry naming a file the assistant cannot run would only fail later,
    // in the assistant.
    if (!MCPConfiguration::isRunnable(executable)) {
        qCWarning(lcIntegrations) << "corvane-mcp is missing or not executable; nothing written for" << client.id;
        recordForClient(QStringLiteral("configuration_failed"), client.id, QStringLiteral("blocked"),
            { { QStringLiteral("reason"), QStringLiteral("helper_missing") } });
        presentAlert(errorTitle(),
            localized("settings.alert_mcp_binary_missing",
                "Corvane's MCP server was not found next to the application. Reinstall Corvane, then try again."));
        Q_EMIT changed();
        return;
    }
    try {
        MCPConfiguration::configure(client, executable);
    } catch (const std::exception& error) {
        qCWarning(lcIntegrations) << "Connecting" << client.id << "failed:" << error.what();
        recordForClient(QStringLiteral("configuration_failed"), client.id, QStringLiteral("failure"),
            FeatureUsageEvent::errorFields(error));
        presentAlert(errorTitle(), mcpErrorDescription(error));
        Q_EMIT changed();
        return;
    }
    m_connectionStates.insert(client.id, true);
    // Writing without an exception is not taken as proof: the file is read again, and that answer
    // decides the logged result, the alert and the final state. The value true stored above is not
    // announced before this is settled.
    const bool configured = MCPConfiguration::isConfigured(client, m_places);
    recordForClient(QStringLiteral("configuration_saved"), client.id,
        configured ? QStringLiteral("success") : QStringLiteral("failure"));
    if (configured) {
        presentAlert(localized("settings.alert_mcp_connected_title", "Connected"),
            fillPlaceholders(localized("settings.alert_mcp_restart_app %@",
                                 "Restart %@ so it starts Corvane's MCP server and can reach your notes."),
                { localized(client.name.toUtf8().constData()) }));
    } else {
        // Written, yet the file does not read back as starting this server:
        // saying "connected" would be wrong.
        m_connectionStates.insert(client.id, false);
        presentAlert(errorTitle(), MCPConfigError::invalidConfiguration().message());
    }
    Q_EMIT changed();
}

// An outcome of removed or absent raises no alert, as the switch going off says enough. An
// exception or an unreadable file does raise one.
void IntegrationsViewModel::removeConfiguration(const MCPClient& client)
{
    recordForClient(QStringLiteral("configuration_remove_requested"), client.id);
    MCPConfiguration::RemovalOutcome outcome;
    try {
        outcome = MCPConfiguration::removeConfiguration(client);
    } catch (const std::exception& error) {
        qCWarning(lcIntegrations) << "Disconnecting" << client.id << "failed:" << error.what();
        recordForClient(QStringLiteral("configuration_remove_failed"), client.id, QStringLiteral("failure"),
            FeatureUsageEvent::errorFields(error));
        presentAlert(errorTitle(), mcpErrorDescription(error));
        Q_EMIT changed();
        return;
    }
    // Reached only when nothing was thrown. After an exception the former state stays, so a switch
    // that was on goes back to on.
    m_connectionStates.insert(client.id, false);
    switch (outcome) {
    case MCPConfiguration::RemovalOutcome::removed: {
        // The logged result comes from reading the configuration again and not from the outcome
        // alone: if the client still counts as configured, the event says "failure".
        const bool configured = MCPConfiguration::isConfigured(client, m_places);
        recordForClient(QStringLiteral("configuration_removed"), client.id,
            configured ? QStringLiteral("failure") : QStringLiteral("success"));
        break;
    }
    // Nothing was there to remove, which is what the user wanted, so it counts as a success; the
    // reason field tells it from a real removal.
    case MCPConfiguration::RemovalOutcome::absent:
        recordForClient(QStringLiteral("configuration_removed"), client.id, QStringLiteral("success"),
            { { QStringLiteral("reason"), QStringLiteral("already_absent") } });
        break;
    case MCPConfiguration::RemovalOutcome::unreadable:
        // The file is left as it is, and may still start corvane-mcp: the
        // user has to know.
        qCWarning(lcIntegrations) << "The configuration of" << client.id << "could not be read; left unchanged";
        recordForClient(QStringLiteral("configuration_remove_failed"), client.id, QStringLiteral("failure"),
            { { QStringLiteral("reason"), QStringLiteral("configuration_unreadable") } });
        presentAlert(errorTitle(), MCPConfigError::invalidConfiguration().message());
        break;
    }
    Q_EMIT changed();
}

// Returns whether the text arrived. A copyText option replaces the system clipboard entirely, and
// its own answer is passed on.
bool IntegrationsViewModel::copyToClipboard(const QString& text) const
{
    if (m_options.copyText)
        return m_options.copyText(text);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // setText() reports no failure, so the text is read back. Clearing first keeps an equal text
    // from an earlier copy from passing as this one.
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

void IntegrationsViewModel::copyConfiguration(const ManualMCPClient& client)
{
    const QString snippet = client.snippetBuilder(MCPConfiguration::serverExecutablePath(m_places));
    const bool copied = copyToClipboard(snippet);
    if (!copied)
        qCWarning(lcIntegrations) << "The clipboard did not take the snippet for" << client.id;
    recordForClient(QStringLiteral("configuration_copied"), client.id,
        copied ? QStringLiteral("success") : QStringLiteral("failure"));
    // A failed copy also removes a mark left by an earlier one, so no button claims a copy that
    // the clipboard did not take.
    m_copiedClientId = copied ? std::optional<QString>(client.id) : std::nullopt;
    Q_EMIT changed();
    // The timer fires after this call has returned, when the client reference may no longer be
    // valid, so it gets its own copy of the id.
    const QString id = client.id;
    m_clock->schedule(copiedMarkMs, this, [this, id] {
        // The mark may have moved on: after copying for A and then for B, A's timer finds B's id
        // and leaves it alone. After a failed copy there is no id to match, and nothing is
        // emitted.
        if (m_copiedClientId == id) {
            m_copiedClientId.reset();
            Q_EMIT changed();
        }
    });
}

} // namespace corvane
