/*
 * Builds the Integrations pane from four groups and keeps its rows in step with an
 * IntegrationsViewModel that it owns. Clicks go to the model, which does the work and emits
 * changed(); refresh() then rewrites the switches, subtitles, copy buttons and the alert from the
 * model's state. The rows are built once from the model's client lists and matched to its state by
 * client id. Showing the pane makes the model look at the configurations again.
 */
#include "app/ui/settings/integrations/IntegrationsSettingsView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsRow.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

namespace {

// Used both when the button is built and when its mark goes away, so the two texts cannot drift
// apart.
QString copyLabel() { return localized("settings.button_copy_config", "Copy Config"); }
QString copiedLabel() { return localized("settings.button_copied", "Copied"); }

} // namespace

// The model is made before the body runs, because the group builders read its client lists. The
// closing refresh() comes after them, since it walks the rows they have recorded.
IntegrationsSettingsView::IntegrationsSettingsView(IntegrationsViewModel::Options options, QWidget* parent)
    : SettingsSectionContainer(localized("settings.section_integrations", "Integrations"),
        QStringLiteral("puzzlepiece.extension.fill"), WorkspaceIconTone::teal, parent)
    , m_model(new IntegrationsViewModel(std::move(options), this))
{
    setObjectName(QStringLiteral("settings.pane.Integrations"));
    addContent(buildRequirementGroup());
    addContent(buildOneClickGroup());
    addContent(buildManualGroup());
    addContent(buildStepsGroup());
    connect(m_model, &IntegrationsViewModel::changed, this, &IntegrationsSettingsView::refresh);
    refresh();
}

QWidget* IntegrationsSettingsView::buildRequirementGroup()
{
    auto* group = new SettingsGroup(std::nullopt);
    const QString title = localized("settings.info_mcp_macos_requirement", "Works with assistants on this computer");
    const QString subtitle = localized("settings.info_mcp_app_macos_support",
        "Assistants that run on this Linux desktop and speak MCP can search, read and edit your notes while Corvane "
        "is installed.");
    auto* row = new SettingsRow(title, subtitle, QStringLiteral("info.circle"), nullptr);
    // Read as one element: the title and why.
    row->setObjectName(QStringLiteral("settings.mcp.macos-requirement"));
    row->setAccessibleName(title);
    row->setAccessibleDescription(subtitle);
    // The row has no control that could take the focus, so it takes it itself; otherwise the Tab
    // key would pass over this information.
    row->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(row, 8);
    group->addRow(row);
    return group;
}

// Makes one row per client and keeps the widgets that change later in m_clientRows, where
// refresh() finds them by id.
QWidget* IntegrationsSettingsView::buildOneClickGroup()
{
    auto* group = new SettingsGroup(localized("settings.group_one_click_setup", "One-Click Setup"));
    for (const MCPClient& client : m_model->clients()) {
        ClientRow entry;
        entry.id = client.id;
        // The spinner and the switch share one place in the row; refresh() chooses which of them
        // is on top.
        entry.control = new QStackedWidget;
        entry.spinner = new ActivitySpinner(12, 16, entry.control);
        entry.toggle = new SettingsSwitch(entry.control);
        entry.toggle->setCheckable(true);
        // The client's name serves as the lookup key. The temporary UTF-8 bytes live until the end
        // of the full expression, so the pointer is valid during the call but must not be stored.
        entry.toggle->setAccessibleName(localized(client.name.toUtf8().constData()));
        entry.control->addWidget(entry.spinner);
        entry.control->addWidget(entry.toggle);
        // Fixed to the switch's size, so the row does not shift when the spinner gives way to the
        // switch.
        entry.control->setFixedSize(entry.toggle->sizeHint());
        auto* row = new SettingsRow(localized(client.name.toUtf8().constData()),
            localized("settings.subtitle_mcp_integration", "Let it search and edit your notes"), client.icon,
            entry.control);
        row->setObjectName(QStringLiteral("settings.mcp.client.") + client.id);
        entry.subtitle = row->subtitleLabel();
        // clicked comes from a user's action and not from setChecked(), so a refresh cannot write
        // or remove a configuration. The client is captured by value, which keeps the handler
        // independent of the loop's reference.
        connect(entry.toggle, &QAbstractButton::clicked, this, [this, client](bool on) {
            if (on)
                m_model->configure(client);
            else
                m_model->removeConfiguration(client);
        });
        m_clientRows << entry;
        group->addRow(row);
    }
    return group;
}

QWidget* IntegrationsSettingsView::buildManualGroup()
{
    auto* group = new SettingsGroup(localized("settings.group_manual_setup", "Manual Setup"));
    for (const ManualMCPClient& client : m_model->manualClients()) {
        ManualRow entry;
        entry.id = client.id;
        entry.copy = new WorkspaceControlButton(copyLabel(), WorkspaceControlButtonStyle::Variant::secondary);
        entry.copy->setObjectName(QStringLiteral("settings.mcp.copy.") + client.id);
        // The file name is filled in after the lookup, so the translation can place it freely: a
        // configFile of "settings.json" gives "Add to settings.json" in English.
        const QString subtitle
            = fillPlaceholders(localized("settings.subtitle_add_to %@", "Add to %@"), { client.configFile });
        auto* row = new SettingsRow(localized(client.name.toUtf8().constData()), subtitle, client.icon, entry.copy);
        row->setObjectName(QStringLiteral("settings.mcp.manual.") + client.id);
        connect(entry.copy, &QAbstractButton::clicked, this, [this, client] { m_model->copyConfiguration(client); });
        m_manualRows << entry;
        group->addRow(row);
    }
    return group;
}

QWidget* IntegrationsSettingsView::buildStepsGroup()
{
    auto* group = new SettingsGroup(localized("settings.group_how_it_works", "How It Works"));
    auto* steps = new QWidget;
    steps->setObjectName(QStringLiteral("settings.mcp.steps"));
    auto* column = new QVBoxLayout(steps);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    const std::pair<const char*, QString> entries[] = {
        { "1.circle.fill",
            localized("settings.info_mcp_step1_generic",
                "Turn on an assistant above, or copy the configuration into one that is not listed.") },
        { "2.circle.fill",
            localized("settings.info_mcp_step2_generic",
                "Restart the assistant so it starts Corvane's MCP server, corvane-mcp.") },
        { "3.circle.fill",
            localized(
                "settings.info_mcp_step3", "Ask the assistant about your notes: it can search, read and edit them.") },
    };
    // Symbols are aligned to the top, so the number stays beside the first line when a step's text
    // wraps.
    for (const auto& [symbol, text] : entries) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(
            new SettingsSymbol(QString::fromLatin1(symbol), 12, QSize(16, 16), SettingsLabel::Tone::secondary, steps),
            0, Qt::AlignTop);
        auto* label = new SettingsLabel(text, 12, QFont::Normal, SettingsLabel::Tone::secondary, steps);
        label->setWordWrap(true);
        line->addWidget(label, 1);
        column->addLayout(line);
    }
    group->addRow(steps);
    return group;
}

void IntegrationsSettingsView::showEvent(QShowEvent* event)
{
    SettingsSectionContainer::showEvent(event);
    // Only a showing from within the application starts a new look at the files. A spontaneous
    // one, such as the window coming back from being minimised, keeps the states already held.
    if (!event->spontaneous())
        m_model->detectConfigurations();
}

// Runs on every changed() of the model and sets each row in full, so it does not matter which
// action caused the change.
void IntegrationsSettingsView::refresh()
{
    for (const ClientRow& row : std::as_const(m_clientRows)) {
        const bool connected = m_model->isConnected(row.id);
        row.subtitle->setText(connected
                ? localized("settings.label_mcp_connected_short", "Connected")
                : localized("settings.subtitle_mcp_integration", "Let it search and edit your notes"));
        // The cast gives both branches of the conditional one type, as the spinner and the switch
        // are different classes.
        row.control->setCurrentWidget(m_model->isChecking() ? static_cast<QWidget*>(row.spinner) : row.toggle);
        // A refused or failed switch returns to the state held.
        const QSignalBlocker block(row.toggle);
        // The button has already flipped itself when clicked is emitted. If the user turns a
        // client on and the model refuses, connected is still false here and the switch goes back
        // to off.
        row.toggle->setChecked(connected);
    }
    for (const ManualRow& row : std::as_const(m_manualRows)) {
        // The model holds at most one copied id, so copying for a second client takes the mark off
        // the first one's button.
        const bool copied = m_model->copiedClientId() == row.id;
        row.copy->setText(copied ? copiedLabel() : copyLabel());
        row.copy->setAccessibleName(row.copy->text());
        row.copy->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    }
    refreshAlert();
}

// Brings the message box in line with the model's flag: closes a box that is no longer wanted,
// leaves an open one alone, or opens a new one.
void IntegrationsSettingsView::refreshAlert()
{
    if (!m_model->showAlert()) {
        if (m_alert) {
            QMessageBox* box = m_alert;
            m_alert = nullptr;
            // Disconnected before close(), because close() makes the box emit finished, and that
            // handler would call dismissAlert() for an alert the model has already withdrawn.
            box->disconnect(this);
            box->close();
            box->deleteLater();
        }
        return;
    }
    // A refresh for another reason, such as the copied mark running out, must not put a second box
    // over the first.
    if (m_alert)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("settings.mcp.alert"));
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(m_model->alertTitle());
    box->setText(m_model->alertTitle());
    // Error texts can carry a file's path and what the system said.
    PlainText::setInformativeText(box, m_model->alertMessage());
    box->addButton(localized("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] {
        // Cleared first, because dismissAlert() emits changed() and leads straight back into
        // refreshAlert(). With the flag down and no box held, that call does nothing; otherwise it
        // would close the box that is just finishing.
        m_alert = nullptr;
        m_model->dismissAlert();
    });
    m_alert = box;
    // open() returns at once, unlike exec(), so no nested event loop runs inside the model's
    // changed() signal.
    box->open();
}

} // namespace corvane::SettingsUI
