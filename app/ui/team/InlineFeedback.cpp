/*
 * Shows one message beside a symbol that follows its kind. The constructor lays out both parts;
 * afterwards a new message or a theme change leads to recolour, which renders the symbol again
 * from the stored kind and the present scheme.
 */
#include "app/ui/team/InlineFeedback.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/settings/SettingsLabel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvane {

InlineFeedback::InlineFeedback(QWidget* parent)
    : SettingsPanel(12, parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(10);
    auto* symbol = new QLabel;
    symbol->setFixedSize(16, 16);
    // Held as a plain QWidget, but recolour casts it back to QLabel, so it has to stay a label.
    m_symbol = symbol;
    line->addWidget(symbol, 0, Qt::AlignVCenter);
    m_message = new SettingsUI::SettingsLabel(QString(), 12, QFont::Normal, SettingsUI::SettingsLabel::Tone::primary);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setObjectName(QStringLiteral("team.feedback.message"));
    line->addWidget(m_message, 1);
    connect(&Theme::shared(), &Theme::changed, this, &InlineFeedback::recolour);
    recolour();
}

void InlineFeedback::set(Kind kind, const QString& message)
{
    m_kind = kind;
    m_message->setText(message);
    // The symbol depends on the kind just stored, so it is rendered after m_kind is set.
    recolour();
}

QString InlineFeedback::message() const { return m_message->text(); }

QString InlineFeedback::symbol() const
{
    return m_kind == Kind::error ? QStringLiteral("exclamationmark.triangle.fill")
                                 : QStringLiteral("checkmark.circle.fill");
}

void InlineFeedback::recolour()
{
    // Error and success differ by their symbol alone.
    const QColor colour = primaryLabel(Theme::shared().colorScheme());
    static_cast<QLabel*>(m_symbol)->setPixmap(IconRegistry::pixmap(symbol(), colour, 16, devicePixelRatioF()));
}

} // namespace corvane
