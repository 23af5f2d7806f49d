#include "app/ui/lists/TaskGroupCard.h"

#include "app/ui/lists/TaskRowView.h"
#include "app/ui/shell/Theme.h"
#include "app/ui/shell/WorkspaceStyle.h"
#include "core/model/Note.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

TaskGroupCard::TaskGroupCard(const NoteTaskGroup& group, const QString& progress, const QString& changed,
    std::function<void()> onSelect, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tasks.card"));
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor tertiary = withOpacity(primary, 0.3);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    m_header = new QPushButton(this);
    m_header->setObjectName(QStringLiteral("tasks.cardHeader"));
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString title = group.note->title().isEmpty() ? QStringLiteral("Untitled") : group.note->title();
    m_title = plainTextLabel(title, 13, QFont::DemiBold, primary, m_header);
    m_title->setObjectName(QStringLiteral("tasks.cardTitle"));
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progress = plainTextLabel(progress, 11, QFont::Normal, tertiary, m_header);
    m_progress->setObjectName(QStringLiteral("tasks.cardProgress"));
    m_date = plainTextLabel(changed, 11, QFont::Normal, tertiary, m_header);
    m_date->setObjectName(QStringLiteral("tasks.cardDate"));
    for (QLabel* label : { m_title, m_progress, m_date })
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title, 1);
    row->addWidget(m_progress);
    row->addWidget(m_date);
    m_header->setMinimumHeight(m_title->sizeHint().height());
    m_header->setAccessibleName(title);
    connect(m_header, &QPushButton::clicked, this, onSelect);
    column->addWidget(m_header);

    for (const ParsedTask& task : group.tasks) {
        auto* taskRow = new TaskRowView(task, this);
        taskRow->setObjectName(QStringLiteral("tasks.row"));
        connect(taskRow, &QAbstractButton::clicked, this, onSelect);
        column->addWidget(taskRow);
        m_rows << taskRow;
    }
}

void TaskGroupCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(fill, withOpacity(primaryLabel(currentColorScheme()), 0.03));
}

} // namespace corvane
