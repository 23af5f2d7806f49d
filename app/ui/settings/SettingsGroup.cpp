/*
 * Stacks an optional caption over a panel. The rows' layout is installed on the panel, so a row
 * added later becomes the panel's child and is deleted with it.
 */
#include "app/ui/settings/SettingsGroup.h"

#include "app/ui/common/SettingsPanel.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsStyle.h"
#include "core/util/Localized.h"

#include <QVBoxLayout>

namespace corvane::SettingsUI {

SettingsGroup::SettingsGroup(std::optional<QString> titleKey, QWidget* parent)
    : QWidget(parent)
{
    using namespace SettingsStyle;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(groupSpacing));
    // Only a missing key leaves the caption out; an empty string would still create the label and
    // take up its spacing.
    if (titleKey) {
        // The UTF-8 bytes are a temporary that lives until the end of this statement, long enough
        // for the lookup.
        m_title = new SettingsLabel(localized(titleKey->toUtf8().constData()), groupTitleSize, QFont::Medium,
            SettingsLabel::Tone::secondary, this);
        m_title->setObjectName(QStringLiteral("settings.group.title"));
        m_title->setContentsMargins(int(groupTitleInset), 0, 0, 0);
        column->addWidget(m_title);
    }
    m_panel = new SettingsPanel(groupCornerRadius, this);
    m_rows = new QVBoxLayout(m_panel);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_panel);
}

void SettingsGroup::addRow(QWidget* row) { m_rows->addWidget(row); }

} // namespace corvane::SettingsUI
