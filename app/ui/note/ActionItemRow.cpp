/*
 * Shows an action item as a painted card and lets a click tick it off. The click reaches
 * toggleCompletion(), which flips the row's own flag, and refresh() then passes that flag on to
 * the tick box and to the text's font and colour. The row's flag decides and the box follows it.
 * The stored item is not touched, so its isCompleted keeps the value it came with.
 */
#include "app/ui/note/ActionItemRow.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "core/util/Localized.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

namespace {

QColor actionRowMuted() { return withOpacity(secondaryLabel(currentColorScheme()), 0.6); }

// A symbol and a text at 12 points; the text part is handed back.
QWidget* actionRowDetail(
    const QString& symbol, const QString& value, const QColor& color, QWidget* parent, QLabel** textOut)
{
    // The box is the parent of both labels and so owns them; `textOut` must point to a valid
    // pointer, as it is written without a check.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(box);
    icon->setPixmap(IconRegistry::pixmap(symbol, color, 12, parent ? parent->devicePixelRatioF() : 1.0));
    row->addWidget(icon);
    QLabel* label = plainTextLabel(value, 12, QFont::Normal, color, box);
    row->addWidget(label);
    *textOut = label;
    return box;
}

} // namespace

// ---- ActionItemCheckBox

ActionItemCheckBox::ActionItemCheckBox(bool completed, QWidget* parent)
    : QAbstractButton(parent)
    , m_completed(completed)
    , m_progress(completed ? 1.0 : 0.0)
    , m_animation(new QVariantAnimation(this))
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(true);
    // The progress already starts at its end value, so a completed item appears ticked at once,
    // without easing.
    setChecked(completed);
    m_animation->setDuration(animationMs);
    m_animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ActionItemCheckBox::setCompleted(bool completed)
{
    // Compares with m_completed and not isChecked(): a click has flipped the checked state before
    // this runs, and testing that would skip the animation.
    if (completed == m_completed)
        return;
    m_completed = completed;
    setChecked(completed);
    m_animation->stop();
    // Starts from the look of the moment, so a change of mind halfway does not jump: unticked at
    // 0.6, the box eases from 0.6 to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(completed ? 1.0 : 0.0);
    m_animation->start();
}

void ActionItemCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the drawn box in the larger click area: (44 - 22) / 2 leaves 11 points on each side.
    const QRectF box((width() - boxSide) / 2.0, (height() - boxSide) / 2.0, boxSide, boxSide);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    // The outline fades out as the fill comes in.
    QColor outline = withOpacity(secondaryLabel(currentColorScheme()), 0.4);
    outline.setAlphaF(outline.alphaF() * float(1 - m_progress));
    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (m_progress > 0) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, systemBlue(currentColorScheme()));
        gradient.setColorAt(1, QColor(0x32, 0xAD, 0xE6));
        painter.setOpacity(m_progress);
        painter.fillPath(shape, gradient);
        // The tick grows from 6 to 12 points with the progress; at 0.5 it is 12 * 0.75 = 9 points
        // wide.
        const qreal tick = 12 * (0.5 + 0.5 * m_progress);
        IconRegistry::paint(painter, QRectF(box.center().x() - tick / 2, box.center().y() - tick / 2, tick, tick),
            QStringLiteral("checkmark"), Qt::white);
        // Back to full opacity, or the focus ring below would fade along with the fill.
        painter.setOpacity(1);
    }
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(systemBlue(currentColorScheme()), 0.6), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 8, 8);
    }
}

// ---- ActionItemRow

ActionItemRow::ActionItemRow(ActionItem item, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_isCompleted(m_item.isCompleted)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    m_check = new ActionItemCheckBox(m_isCompleted, this);
    m_check->setAccessibleName(m_item.text);
    // Uses clicked and not toggled: setCompleted() calls setChecked(), which emits toggled too,
    // and the row would then be toggled a second time.
    connect(m_check, &QAbstractButton::clicked, this, &ActionItemRow::toggleCompletion);
    row->addWidget(m_check, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_text = plainTextLabel(m_item.text, 14, QFont::Normal, primaryLabel(currentColorScheme()), this);
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    auto* details = new QHBoxLayout;
    details->setSpacing(12);
    if (m_item.dueDate) {
        // Taken once, so the colour and the text judge the due date by the same day even around
        // midnight.
        const QDateTime now = clock.now();
        const QColor color = isDueSoon(*m_item.dueDate, now) ? systemOrange(currentColorScheme()) : actionRowMuted();
        details->addWidget(
            actionRowDetail(QStringLiteral("calendar"), dueDateText(*m_item.dueDate, now), color, this, &m_due));
    }
    // Shown even when empty: the symbol stands alone then.
    details->addWidget(actionRowDetail(QStringLiteral("person"), m_item.assignee, actionRowMuted(), this, &m_assignee));
    details->addStretch(1);
    column->addLayout(details);
    row->addLayout(column, 1);
    // Gives an item that starts completed its struck-through text; the tick box already has the
    // right state and returns early.
    refresh();
}

bool ActionItemRow::isDueSoon(const QDateTime& due, const QDateTime& now)
{
    const QDate day = due.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    // Counts calendar days, not hours: at 23:50, something due at 00:30 that night is already
    // tomorrow's. Past days do not count as soon.
    return day == today || day == today.addDays(1);
}

QString ActionItemRow::dueDateText(const QDateTime& due, const QDateTime& now)
{
    const QDate day = due.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return localized("component.today", "Today");
    if (day == today.addDays(1))
        return localized("component.tomorrow", "Tomorrow");
    // Past days end up here as well, and the year is not shown.
    return QLocale().toString(day, QStringLiteral("MMM d"));
}

void ActionItemRow::toggleCompletion()
{
    m_isCompleted = !m_isCompleted;
    refresh();
}

void ActionItemRow::refresh()
{
    m_check->setCompleted(m_isCompleted);
    QFont font = m_text->font();
    font.setStrikeOut(m_isCompleted);
    m_text->setFont(font);
    QPalette palette = m_text->palette();
    const ColorScheme scheme = currentColorScheme();
    palette.setColor(QPalette::WindowText, m_isCompleted ? secondaryLabel(scheme) : primaryLabel(scheme));
    m_text->setPalette(palette);
}

void ActionItemRow::paintEvent(QPaintEvent*)
{
    // The card: the panel material and a faint white border drawn over it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border's pen is 1 wide and centred on its path, so the half-pixel inset keeps its outer
    // half inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(WorkspaceSurfaceLook::forScheme(currentColorScheme()).fill);
    painter.drawRoundedRect(card, 12, 12);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.08 * 255)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card, 12, 12);
}

} // namespace corvane
