/*
 * Stacks a spinner over a control button in one grid cell and swaps title for spinner while busy.
 */
#include "app/ui/team/TeamBusyButton.h"

#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/settings/WorkspaceControlButton.h"

#include <QGridLayout>

namespace corvane {

TeamBusyButton::TeamBusyButton(const QString& title, SettingsUI::WorkspaceControlButtonStyle::Variant variant, int minimumWidth, QWidget* parent)
    : QWidget(parent)
    , m_button(new SettingsUI::WorkspaceControlButton(
          title, variant))
    , m_spinner(new ActivitySpinner(11, 14))
    , m_title(title)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_button->setMinimumWidth(minimumWidth);
    grid->addWidget(m_button, 0, 0);
    // Over the button's face, where the title was.
    grid->addWidget(m_spinner, 0, 0, Qt::AlignCenter);
    m_spinner->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QAbstractButton::clicked, this, &TeamBusyButton::clicked);
}

void TeamBusyButton::setBusy(bool busy)
{
    // The title lives on in m_title because the button's own text is emptied; the minimum width
    // keeps the empty button from collapsing.
    m_button->setText(busy ? QString() : m_title);
    m_spinner->setVisible(busy);
    if (busy)
        m_spinner->raise();
}

// Asks for the explicit hidden flag, so the answer also holds while the parent is not on screen.
bool TeamBusyButton::isBusy() const { return !m_spinner->isHidden(); }

} // namespace corvane
