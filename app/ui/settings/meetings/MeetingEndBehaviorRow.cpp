#include "app/ui/settings/meetings/MeetingEndBehaviorRow.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/meetings/MeetingsPaneModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

namespace {

// The stop symbol on its circle; decoration only.
class MeetingEndBadge : public QWidget {
public:
    explicit MeetingEndBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(36, 36);
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = primaryLabel(Theme::shared().colorScheme());
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primary, 0.12));
        painter.drawEllipse(QRectF(rect()));
        IconRegistry::paint(painter, QRectF(12, 12, 12, 12), QStringLiteral("stop.fill"), withOpacity(primary, 0.9));
    }
};

} // namespace

MeetingEndBehaviorRow::MeetingEndBehaviorRow(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 14, 16, 14);
    line->setSpacing(14);
    line->addWidget(new MeetingEndBadge(this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLabel = new SettingsLabel(title, 15, QFont::DemiBold, SettingsLabel::Tone::primary, this);
    titleLabel->setObjectName(QStringLiteral("settings.row.title"));
    texts->addWidget(titleLabel);
    m_subtitle = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::secondary, this);
    m_subtitle->setObjectName(QStringLiteral("settings.row.subtitle"));
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
    line->addLayout(texts, 1);
    line->addSpacing(16);
    m_menu = new SettingsChoiceMenu(142, this);
    m_menu->setObjectName(QStringLiteral("settings.meetings.autoStop"));
    QList<SettingsChoiceMenu::Choice> choices;
    for (const MeetingsPaneModel::AutoStopChoice& choice : MeetingsPaneModel::autoStopChoices())
        choices.append({ choice.title, QVariant(choice.value), {}, {} });
    m_menu->setChoices(choices);
    line->addWidget(m_menu, 0, Qt::AlignVCenter);
    connect(m_menu, &SettingsChoiceMenu::chosen, this, [this](const QVariant& value) {
        Q_EMIT chosen(value.toLongLong());
    });
}

void MeetingEndBehaviorRow::setSelection(qint64 timeout)
{
    m_menu->setCurrentValue(QVariant(timeout));
    // A value of no item still reads as the default's label.
    const QString label = MeetingsPaneModel::autoStopLabel(timeout);
    m_menu->setText(label);
    m_menu->setAccessibleName(label);
    m_subtitle->setText(MeetingsPaneModel::autoStopSubtitle(timeout));
}

} // namespace corvane::SettingsUI
