/*
 * Builds and paints the panel for choosing a new note's template: a header with a close button, a
 * grid of cards, one per template, and a footer with a key hint. The hovered template and whether
 * the panel has appeared are kept in the TemplatePickerView; cards and panel report to it, and
 * repaint or change opacity when it emits changed. Card clicks, the close button and the panel's
 * keys all end in calls on that picker, so it must outlive both widgets.
 */
#include "app/ui/library/TemplatePickerPanel.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The raw value doubles as the key for the translated title. The temporary byte array lives until
// the call returns, so its pointer is valid for the look-up.
QString templateTitle(NoteTemplate t) { return localized(toRaw(t).toUtf8().constData()); }

} // namespace

TemplateCard::TemplateCard(TemplatePickerView& picker, NoteTemplate noteTemplate, QWidget* parent)
    : QAbstractButton(parent)
    , m_picker(picker)
    , m_template(noteTemplate)
{
    setObjectName(QStringLiteral("template.") + toRaw(noteTemplate));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab and the arrow keys; a click picks at once.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
    setAccessibleName(templateTitle(noteTemplate));
    setAccessibleDescription(TemplatePickerView::description(noteTemplate));
    setToolTip(TemplatePickerView::description(noteTemplate));
    connect(this, &QAbstractButton::clicked, this, [this] { m_picker.selectTemplate(m_template); });
    // Every card repaints on each change, which is how a card that is no longer hovered loses its
    // highlight. qOverload picks the update() without arguments.
    connect(&picker, &TemplatePickerView::changed, this, qOverload<>(&QWidget::update));
}

// The height has to hold the fixed layout in paintEvent: the tile runs from 19 to 75, the title
// starts at 89, and the description runs from 110 to 126, which leaves 10 px below.
QSize TemplateCard::sizeHint() const { return { 150, 136 }; }

void TemplateCard::keyPressEvent(QKeyEvent* event)
{
    // Return on a card picks that card; on the panel it is the blank note.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // click() goes through the clicked signal, so the key and the mouse take the same path.
        // Returning here keeps the key from the panel, whose own handling would otherwise get it.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TemplateCard::enterEvent(QEnterEvent* event)
{
    m_picker.setHoveredTemplate(m_template);
    QAbstractButton::enterEvent(event);
}

void TemplateCard::leaveEvent(QEvent* event)
{
    // Cleared only while this card is still the hovered one; if another card has already taken
    // over, its highlight must stay.
    if (m_picker.hoveredTemplate() == m_template)
        m_picker.setHoveredTemplate(std::nullopt);
    QAbstractButton::leaveEvent(event);
}

void TemplateCard::paintEvent(QPaintEvent*)
{
    const bool hovered = m_picker.hoveredTemplate() == m_template;
    const QColor primary = primaryLabel(currentColorScheme());
    // A template without an accent of its own is drawn in the neutral label colours, with the tile
    // fill and symbol toned separately below.
    const QColor accent = TemplatePickerView::accent(m_template).value_or(secondaryLabel(currentColorScheme()));
    const bool neutral = !TemplatePickerView::accent(m_template);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hovered) {
        // Grown a little about its centre.
        const QPointF c = bounds.center();
        // Moves the origin to the centre, scales, and moves back, so the centre stays put while
        // the card grows by 2 percent. Everything drawn until resetTransform is scaled with it.
        p.translate(c);
        p.scale(1.02, 1.02);
        p.translate(-c);
    }
    QPainterPath card;
    card.addRoundedRect(bounds, 14, 14);
    p.fillPath(card, withOpacity(primary, hovered ? 0.06 : 0.02));
    p.setPen(QPen(hovered ? withOpacity(accent, 0.4) : withOpacity(primary, 0.06), 1));
    p.drawPath(card);

    const QRectF tile(bounds.center().x() - 28, bounds.top() + 18, 56, 56);
    if (hovered) {
        // Fades to nothing at the radius of the ellipse drawn below, so the glow shows no rim. It
        // is painted before the tile and so lies behind it.
        QRadialGradient glow(tile.center(), 56);
        glow.setColorAt(0, withOpacity(accent, 0.3));
        glow.setColorAt(1, withOpacity(accent, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(tile.center(), 56, 56);
    }
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    const QColor base = neutral ? primary : accent;
    fill.setColorAt(0, withOpacity(base, neutral ? 0.08 : 0.2));
    fill.setColorAt(1, withOpacity(base, neutral ? 0.04 : 0.1));
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 14, 14);
    p.fillPath(tileShape, fill);
    QLinearGradient border(tile.topLeft(), tile.bottomRight());
    border.setColorAt(0, withOpacity(accent, hovered ? 0.5 : 0.2));
    border.setColorAt(1, withOpacity(accent, hovered ? 0.3 : 0.1));
    p.setPen(QPen(QBrush(border), 1));
    // On a hovered card the glow is still the brush, and drawRoundedRect would fill the tile with
    // it.
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1 px line inside the tile, and the radius shrinks with it,
    // from 14 to 13.5, to follow the same curve.
    p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    const QColor symbolColour = neutral ? withOpacity(primary, 0.6) : accent;
    IconRegistry::paint(p, QRectF(tile.center().x() - 12, tile.center().y() - 12, 24, 24),
        TemplatePickerView::symbol(m_template), symbolColour);

    const qreal textTop = tile.bottom() + 14;
    p.setPen(primary);
    p.setFont(uiFont(13, QFont::DemiBold));
    p.drawText(QRectF(bounds.left() + 8, textTop, bounds.width() - 16, 18), Qt::AlignHCenter | Qt::AlignTop,
        templateTitle(m_template));
    p.setPen(secondaryLabel(currentColorScheme()));
    p.setFont(uiFont(11));
    p.drawText(QRectF(bounds.left() + 8, textTop + 21, bounds.width() - 16, 16), Qt::AlignHCenter | Qt::AlignTop,
        shownDescription());
    // The focus ring follows the widget's own edge, so the hover scaling must be off. Its radius
    // of 15 is the card's 14 plus the 1 px inset.
    p.resetTransform();
    FocusRing::paint(p, this, QRectF(rect()), 15);
}

// Must use the same font and width as the description in paintEvent. At a width of 150 both give
// 132: 150 - 2 - 16 here, and there 148 - 16. It is worked out at each paint, so it follows the
// width the grid gives the card.
QString TemplateCard::shownDescription() const
{
    // One line inside the card's 8 px insets (and its 1 px edge).
    return QFontMetrics(uiFont(11))
        .elidedText(TemplatePickerView::description(m_template), Qt::ElideRight, width() - 2 - 16);
}

TemplatePickerPanel::TemplatePickerPanel(TemplatePickerView& picker, QWidget* parent)
    : QWidget(parent)
    , m_picker(picker)
{
    setObjectName(QStringLiteral("templatePicker"));
    setFixedWidth(cardWidth);
    // Holds the focus while it opens, for its keys, but is no Tab stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(localized("New Note"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 20);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    // Label colours are read once, while the panel is built; the card and panel paint code reads
    // the colour scheme at each paint.
    titles->addWidget(
        plainTextLabel(localized("New Note"), 20, QFont::DemiBold, primaryLabel(currentColorScheme()), this));
    titles->addWidget(plainTextLabel(
        localized("Choose a template to get started"), 13, QFont::Normal, secondaryLabel(currentColorScheme()), this));
    header->addLayout(titles);
    header->addStretch();
    // Created before the cards, so it precedes them in the Tab order, which by default follows
    // creation.
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("templatePicker.close"));
    close->setIcon(IconRegistry::icon(QStringLiteral("xmark"), secondaryLabel(currentColorScheme())));
    close->setIconSize(QSize(12, 12));
    // 28 px square with the 14 px radius set below makes a circle.
    close->setFixedSize(28, 28);
    close->setAccessibleName(localized("Close"));
    close->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(close, FocusRing::capsule);
    const QColor fill = withOpacity(primaryLabel(currentColorScheme()), 0.06);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 14px; background: rgba(%1,%2,%3,%4); }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha()));
    connect(close, &QToolButton::clicked, &picker, &TemplatePickerView::close);
    header->addWidget(close, 0, Qt::AlignTop);
    root->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 0, 24, 24);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(16);
    int index = 0;
    for (NoteTemplate t : allCases<NoteTemplate>()) {
        // The panel owns the cards as their parent; m_cards only keeps them at hand.
        auto* card = new TemplateCard(picker, t, this);
        m_cards << card;
        // Fills rows of three: the fifth card has index 4 and lands in row 1, column 1. The column
        // stretch loop below uses the same three, so both must change together.
        grid->addWidget(card, index / 3, index % 3);
        ++index;
    }
    // Equal stretch shares the spare width evenly between the three columns.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    root->addLayout(grid);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("templatePicker.footer"));
    footer->setAttribute(Qt::WA_StyledBackground);
    const QColor footerFill = withOpacity(primaryLabel(currentColorScheme()), 0.03);
    // The dot in the object name is escaped, since a bare dot in a selector starts a class match
    // and the rule would miss the footer. The 16 px lower corners match the panel's radius in
    // paintEvent; square ones would stick out past its rounded shape.
    footer->setStyleSheet(QStringLiteral("#templatePicker\\.footer { background: rgba(%1,%2,%3,%4); "
                                         "border-bottom-left-radius: 16px; border-bottom-right-radius: 16px; }")
                              .arg(footerFill.red())
                              .arg(footerFill.green())
                              .arg(footerFill.blue())
                              .arg(footerFill.alpha()));
    auto* fl = new QHBoxLayout(footer);
    fl->setContentsMargins(24, 14, 24, 14);
    fl->setSpacing(6);
    const QColor tertiary = withOpacity(secondaryLabel(currentColorScheme()), 0.7);
    fl->addWidget(plainTextLabel(localized("Press"), 12, QFont::Normal, tertiary, footer));
    auto* key = new QLabel(footer);
    key->setPixmap(IconRegistry::pixmap(QStringLiteral("return"), secondaryLabel(currentColorScheme()), 11));
    const QColor keyFill = withOpacity(primaryLabel(currentColorScheme()), 0.08);
    key->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 5px; padding: 4px 6px; }")
                           .arg(keyFill.red())
                           .arg(keyFill.green())
                           .arg(keyFill.blue())
                           .arg(keyFill.alpha()));
    fl->addWidget(key);
    fl->addWidget(plainTextLabel(localized("for blank note"), 12, QFont::Normal, tertiary, footer));
    fl->addStretch();
    auto* sparkles = new QLabel(footer);
    sparkles->setPixmap(IconRegistry::pixmap(QStringLiteral("sparkles"), tertiary, 10));
    fl->addWidget(sparkles);
    fl->addWidget(
        plainTextLabel(localized("Templates include markdown structure"), 11, QFont::Normal, tertiary, footer));
    root->addWidget(footer);

    // The panel starts fully transparent and shows only when the picker emits changed with
    // appeared() true; there is no animation here, the opacity jumps between 0 and 1. The panel
    // owns the effect once it is set. Setting another effect would delete this one while the
    // lambda below still points to it.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    connect(
        &picker, &TemplatePickerView::changed, this, [this, fade] { fade->setOpacity(m_picker.appeared() ? 1 : 0); });
}

void TemplatePickerPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An explicit setFocus works despite the NoFocus policy, which only rules out Tab and clicks.
    // Without it the keys would not reach keyPressEvent when the panel opens.
    setFocus();
    m_picker.appear();
}

void TemplatePickerPanel::keyPressEvent(QKeyEvent* event)
{
    // Also receives keys that a focused card leaves unhandled. What the picker does not take goes
    // on to the base class.
    if (m_picker.handleKey(event->key(), event->modifiers()))
        return;
    QWidget::keyPressEvent(event);
}

void TemplatePickerPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Paints only the rounded shape and leaves the corners outside it untouched. The half-pixel
    // inset keeps the 1 px outline within the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const bool dark = currentColorScheme() == ColorScheme::dark;
    p.fillPath(shape, dark ? QColor(38, 38, 42) : QColor(250, 250, 252));
    p.setPen(QPen(dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20), 1));
    p.drawPath(shape);
}

} // namespace corvane
