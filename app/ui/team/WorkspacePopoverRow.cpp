/*
 * Paints a selectable space row and exposes it to assistive technology as a button that can be
 * selected. The first row built registers an accessibility factory, which from then on wraps rows
 * in the adapter below; the adapter keeps no state and asks the row each time. Text measuring and
 * drawing are static so that other rows can use them, and textsHeight has to agree with what
 * paintTexts draws, because sizeHint relies on the one and paintEvent on the other.
 */
#include "app/ui/team/WorkspacePopoverRow.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/settings/SettingsStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// A space row as one button for assistive technology, with the selected state.
class WorkspacePopoverRowAccessible : public QAccessibleWidget {
public:
    explicit WorkspacePopoverRowAccessible(WorkspacePopoverRow* row)
        : QAccessibleWidget(row, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        // Starts from the widget's own state so that flags such as focused or disabled are kept.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->isSelected();
        return s;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString& actionName) override
    {
        // Goes through click(), so the row's clicked signal fires as for a mouse click, and a
        // disabled row ignores it.
        if (actionName == pressAction())
            row()->click();
    }

private:
    // The cast holds because the constructor accepts nothing but a WorkspacePopoverRow.
    WorkspacePopoverRow* row() const { return static_cast<WorkspacePopoverRow*>(widget()); }
};

QAccessibleInterface* workspacePopoverRowAccessible(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<WorkspacePopoverRow*>(object))
        return new WorkspacePopoverRowAccessible(row);
    // Null tells Qt that this factory does not handle the object, so other factories get their
    // turn.
    return nullptr;
}

} // namespace

WorkspacePopoverRow::WorkspacePopoverRow(
    QString title, std::optional<QString> subtitle, IconPainter icon, bool isSelected, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_icon(std::move(icon))
    , m_selected(isSelected)
{
    // The static initialiser runs once per process, at the first row, and before that row's
    // accessible name is set.
    static const bool installed = [] {
        QAccessible::installFactory(workspacePopoverRowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setText(m_title);
    setAccessibleName(m_subtitle ? m_title + QStringLiteral(", ") + *m_subtitle : m_title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void WorkspacePopoverRow::paintInitialsSquare(
    QPainter& painter, const QRectF& square, qreal cornerRadius, const QColor& fill, const QString& initials)
{
    // Saved and restored because the caller goes on painting with the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(square, cornerRadius, cornerRadius);
    // A square 22 wide gets the size 10 font and 22 - 4 = 18 of width for the initials, 2 free on
    // either side.
    const QFont font = uiFont(square.width() > 32 ? 18 : 10, QFont::DemiBold);
    const auto line = SettingsUI::FittedLine::fit(initials, font, square.width() - 4, 0.6);
    line.draw(painter, square, font, Qt::white, Qt::AlignCenter);
    painter.restore();
}

// With a title 16 high and a subtitle 12 high this gives 16 + 1 + 12 = 29. The gap of 1 is
// repeated in paintTexts, and both must change together.
qreal WorkspacePopoverRow::textsHeight(const std::optional<QString>& subtitle)
{
    const qreal title = QFontMetricsF(uiFont(titleSize, QFont::Medium)).height();
    if (!subtitle)
        return title;
    return title + 1 + QFontMetricsF(uiFont(subtitleSize)).height();
}

void WorkspacePopoverRow::paintTexts(QPainter& painter, const QRectF& rect, const QString& title,
    const std::optional<QString>& subtitle, ColorScheme scheme)
{
    const QFont titleFont = uiFont(titleSize, QFont::Medium);
    const QFont subtitleFont = uiFont(subtitleSize);
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    // Texts 29 high in a rect 40 high start 5.5 below its top; in a rect that is too low they
    // overflow evenly above and below.
    qreal y = rect.top() + (rect.height() - textsHeight(subtitle)) / 2;
    // One line each, cut with an ellipsis; drawn as plain text.
    auto line = [&](const QString& text, const QFont& font, const QColor& color, qreal height) {
        const QString cut = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(rect.left(), y, rect.width(), height), Qt::AlignLeft | Qt::AlignVCenter, cut);
        // y is captured by reference, so each call moves the next line down and the calls must run
        // from top to bottom.
        y += height;
    };
    line(title, titleFont, primaryLabel(scheme), titleHeight);
    if (subtitle) {
        y += 1;
        line(*subtitle, subtitleFont, secondaryLabel(scheme), QFontMetricsF(subtitleFont).height());
    }
}

QSize WorkspacePopoverRow::sizeHint() const
{
    const qreal content = std::max(iconSide, textsHeight(m_subtitle));
    return QSize(200, int(std::ceil(content + 2 * verticalPadding)));
}

void WorkspacePopoverRow::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    if (m_selected || isDown()) {
        painter.setPen(Qt::NoPen);
        // Selection wins over pressing: a selected row stays at 0.08 while held down, an
        // unselected one shows 0.05 only while pressed.
        painter.setBrush(withOpacity(primaryLabel(scheme), isDown() && !m_selected ? 0.05 : 0.08));
        painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(Theme::shared().accentColor(), 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius, cornerRadius);
    }
    const QRectF content = bounds.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QRectF icon(content.left(), content.center().y() - iconSide / 2, iconSide, iconSide);
    // Calling an empty std::function would throw; without a painter the icon's space simply stays
    // blank.
    if (m_icon)
        m_icon(painter, icon, scheme);
    qreal right = content.right();
    if (m_selected) {
        const QRectF check(
            right - checkmarkSize, content.center().y() - checkmarkSize / 2, checkmarkSize, checkmarkSize);
        IconRegistry::paint(painter, check, QStringLiteral("checkmark"), secondaryLabel(scheme));
        // The checkmark takes its room from the texts. In a row 200 wide they begin at 39 and get
        // 154, or 133 when selected, since the right limit moves from 193 to 172.
        right = check.left() - spacing;
    }
    const QRectF texts(
        icon.right() + spacing, content.top(), std::max<qreal>(0, right - icon.right() - spacing), content.height());
    paintTexts(painter, texts, m_title, m_subtitle, scheme);
}

} // namespace corvane
