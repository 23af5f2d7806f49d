/*
 * Builds a settings group with a reset button for each of four services and an output line beneath
 * them. A click hands the button's service name to the model, which does the work through the
 * given runner. The model's `changed` signal then runs `refresh()`, which reads the output back
 * and redraws the box. The view keeps no copy of the result, so the model alone decides what is
 * shown.
 */
#include "app/ui/settings/developer/PermissionTestingView.h"

#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/SettingsPanel.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/developer/DeveloperToolHeader.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

PermissionTestingView::PermissionTestingView(std::unique_ptr<ProcessRunner> runner, QWidget* parent)
    : SettingsGroup(localized("Permission Testing"), parent)
    , m_model(new PermissionTestingModel(std::move(runner), std::nullopt, this))
{
    setObjectName(QStringLiteral("settings.developer.permissionTesting"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(12);
    column->addWidget(developerToolHeader(QStringLiteral("lock.shield"), localized("Reset Permissions"),
        localized("Use tccutil to reset permissions for testing onboarding")));
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    struct Entry {
        const char* title;
        const char* service;
        WorkspaceControlButton::Variant variant;
    };
    // Title and service are separate because they can differ: the "Screen" button resets
    // "ScreenCapture". The title goes through `localized`, while the service name stays
    // untranslated since it is passed to the model and ends the object name.
    for (const Entry& entry : { Entry { "Reset All", "All", WorkspaceControlButton::Variant::primary },
             Entry { "Microphone", "Microphone", WorkspaceControlButton::Variant::secondary },
             Entry { "Screen", "ScreenCapture", WorkspaceControlButton::Variant::secondary },
             Entry { "Calendar", "Calendar", WorkspaceControlButton::Variant::secondary } }) {
        auto* button = new WorkspaceControlButton(localized(entry.title), entry.variant);
        const QString service = QString::fromLatin1(entry.service);
        button->setObjectName(QStringLiteral("settings.developer.tcc.") + service);
        // `service` is captured by value because the loop's entry is gone by the time a click
        // arrives.
        connect(button, &QAbstractButton::clicked, this, [this, service] { m_model->resetPermission(service); });
        line->addWidget(button);
        m_buttons << button;
    }
    line->addStretch(1);
    column->addLayout(line);

    auto* panel = new SettingsPanel(8);
    panel->setObjectName(QStringLiteral("settings.developer.tccOutput"));
    auto* inside = new QHBoxLayout(panel);
    inside->setContentsMargins(8, 8, 8, 8);
    m_output = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::secondary);
    QFont mono = uiFont(11);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_output->setFont(mono);
    m_output->setWordWrap(true);
    m_output->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    inside->addWidget(m_output, 1);
    m_outputBox = panel;
    column->addWidget(panel);
    column->addWidget(new SettingsLabel(localized("After reset, quit and reopen app to test onboarding"), 11,
        QFont::Normal, SettingsLabel::Tone::secondary));
    addRow(body);

    connect(m_model, &PermissionTestingModel::changed, this, &PermissionTestingView::refresh);
    // Run once by hand so that the box matches the model before the first `changed`.
    refresh();
}

// Matches the whole object name, so "ScreenCapture" finds the Screen button, while "Screen" gives
// null. Callers must expect null for a service without a button.
WorkspaceControlButton* PermissionTestingView::button(const QString& service) const
{
    for (WorkspaceControlButton* button : m_buttons)
        if (button->objectName() == QStringLiteral("settings.developer.tcc.") + service)
            return button;
    return nullptr;
}

// An empty output hides the whole box, so no blank panel is left under the buttons. The tone is
// chosen from the raw output, not from the display text.
void PermissionTestingView::refresh()
{
    const QString output = m_model->resetOutput();
    m_outputBox->setVisible(!output.isEmpty());
    m_output->setText(PermissionTestingModel::displayText(output));
    m_output->setTone(
        PermissionTestingModel::isSuccess(output) ? SettingsLabel::Tone::primary : SettingsLabel::Tone::secondary);
}

} // namespace corvane::SettingsUI
