/*
 * Builds a symbol beside a title and a wrapping subtitle, and returns them as one widget with no
 * outer margins, so the caller's layout decides the inset.
 */
#include "app/ui/settings/developer/DeveloperToolHeader.h"

#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSymbol.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

QWidget* developerToolHeader(const QString& symbol, const QString& title, const QString& subtitle)
{
    // Created without a parent: the caller owns it until it is added to a layout that sits on a
    // widget, which then adopts it.
    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new SettingsSymbol(symbol, 16, QSize(24, 24), SettingsLabel::Tone::primary), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new SettingsLabel(title, 13, QFont::Normal, SettingsLabel::Tone::primary);
    titleLabel->setObjectName(QStringLiteral("settings.row.title"));
    texts->addWidget(titleLabel);
    auto* subtitleLabel = new SettingsLabel(subtitle, 11, QFont::Normal, SettingsLabel::Tone::secondary);
    subtitleLabel->setObjectName(QStringLiteral("settings.row.subtitle"));
    subtitleLabel->setWordWrap(true);
    texts->addWidget(subtitleLabel);
    // Stretch 1 against the symbol's 0 gives all spare width to the texts.
    line->addLayout(texts, 1);
    return header;
}

} // namespace corvane::SettingsUI
