/*
 * Implements hand-painted Qt widgets: rows that slide in and out, a filled button with a spinner,
 * and a text field with a masked variant. Setters, animation ticks and focus events store new
 * state and ask for a repaint, and the paint events derive the picture from that state. The
 * carousel keeps its rows as cached images, so a turn only moves and fades two pictures. The text
 * field leaves editing to an inner QLineEdit and paints the box around it.
 */
#include "app/ui/onboarding/AuthViewParts.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/shell/FocusRing.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimeLine>
#include <QVariantAnimation>

namespace corvane {

namespace {

void authPartsDrawSpinner(QPainter& painter, const QRectF& square, qreal angle)
{
    // The small spinner scaled to 0.7: a three-quarter arc that turns.
    const qreal side = square.width() * 0.7;
    const QRectF arc(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    QPen pen(Qt::white, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    // QPainter counts arc angles counter-clockwise in sixteenths of a degree, so the negated angle
    // turns the arc clockwise: 90 degrees starts it at -1440. The inset is half the pen's width
    // and keeps the stroke inside the square.
    painter.drawArc(arc.adjusted(1, 1, -1, -1), int(-angle * 16), 270 * 16);
    painter.restore();
}

} // namespace

void BenefitRow::paint(QPainter& painter, const QRectF& rect, const QColor& textColor) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content = rect.adjusted(4, 0, -4, 0);
    // The circle is as tall as the row. In a rect 300 wide it runs from 4 to 30, the icon gets the
    // 12-point square inside it, and the text has 42 to 296.
    const QRectF circle(content.left(), content.center().y() - 13, 26, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(brandColor, 0.1));
    painter.drawEllipse(circle);
    IconRegistry::paint(painter, circle.adjusted(7, 7, -7, -7), icon, brandColor);
    painter.setFont(uiFont(13, QFont::Medium));
    painter.setPen(withOpacity(textColor, 0.8));
    const QRectF textRect(circle.right() + 12, content.top(), content.right() - circle.right() - 12, content.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(text, Qt::ElideRight, int(textRect.width())));
    painter.restore();
}

AuthBenefitCarousel::AuthBenefitCarousel(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(100);
    // Thirty frames a second: a turn slides two images, which the animation
    // clock's sixty would draw twice as often for no smoother a slide.
    m_animation = new QTimeLine(600, this);
    m_animation->setUpdateInterval(1000 / 30);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QTimeLine::valueChanged, this, [this](qreal value) {
        m_progress = value;
        update();
    });
}

void AuthBenefitCarousel::setRows(const QList<BenefitRow>& rows, bool animated)
{
    m_animation->stop();
    // The old rows and their image must move to the leaving side before m_rows is overwritten.
    // m_rowsDrawn is emptied by hand because drawn() compares size, pixel ratio and text colour
    // but not the rows, and would go on returning the previous image.
    m_leaving = animated ? m_rows : QList<BenefitRow>();
    m_leavingDrawn = animated ? m_rowsDrawn : Drawn();
    m_rows = rows;
    m_rowsDrawn = Drawn();
    m_progress = animated ? 0 : 1;
    if (animated)
        m_animation->start();
    update();
}

// Reuses the image while size, pixel ratio and text colour still fit, so a resize or a new colour
// scheme redraws it at the next paint. The returned reference points into the given cache.
const QPixmap& AuthBenefitCarousel::drawn(const QList<BenefitRow>& rows, Drawn& cache)
{
    const QColor text = primaryLabel(currentColorScheme());
    const qreal ratio = devicePixelRatioF();
    if (!cache.image.isNull() && cache.size == size() && qFuzzyCompare(cache.ratio, ratio) && cache.text == text.rgba())
        return cache.image;
    cache.size = size();
    cache.ratio = ratio;
    cache.text = text.rgba();
    // Allocated in device pixels but painted in widget coordinates: at ratio 2, a 300 by 100
    // widget gets 600 by 200 pixels.
    cache.image = QPixmap(size() * ratio);
    cache.image.setDevicePixelRatio(ratio);
    cache.image.fill(Qt::transparent);
    QPainter painter(&cache.image);
    const qreal rowStep = BenefitRow::height + 8;
    // Room is reckoned for three rows whatever the list holds: 3 * 26 + 2 * 8 is 94, so in a
    // height of 100 the rows start at 3, 37 and 71.
    const qreal top = (height() - (3 * BenefitRow::height + 2 * 8)) / 2.0;
    for (int k = 0; k < rows.size(); ++k)
        rows[k].paint(painter, QRectF(0, top + k * rowStep, width(), BenefitRow::height), text);
    return cache.image;
}

void AuthBenefitCarousel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    // At progress 0.25 the old image stands 25 points up at opacity 0.75 and the new one 75 points
    // down at 0.25. m_leaving keeps its rows after the turn; the progress test is what stops them
    // being painted.
    if (m_progress < 1 && !m_leaving.isEmpty()) {
        painter.setOpacity(1 - m_progress);
        painter.drawPixmap(QPointF(0, -m_progress * height()), drawn(m_leaving, m_leavingDrawn));
    }
    painter.setOpacity(m_progress);
    painter.drawPixmap(QPointF(0, (1 - m_progress) * height()), drawn(m_rows, m_rowsDrawn));
}

AuthFilledButton::AuthFilledButton(QColor fill, int height, QWidget* parent)
    : QAbstractButton(parent)
    , m_fill(std::move(fill))
    , m_height(height)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(uiFont(14, QFont::DemiBold));
    FocusRing::track(this);
    m_spinner = new QVariantAnimation(this);
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(360.0);
    m_spinner->setDuration(900);
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_spin = value.toReal();
        update();
    });
}

void AuthFilledButton::setFill(const QColor& fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

// Changes the drawing alone and leaves the button's enabled state to the caller. The animation
// runs only while busy, so an idle button is not repainted for it.
void AuthFilledButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        m_spinner->start();
    else
        m_spinner->stop();
    update();
}

void AuthFilledButton::setDrawnOpacity(qreal opacity)
{
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    update();
}

QSize AuthFilledButton::sizeHint() const { return { 272, m_height }; }

void AuthFilledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, isDown() ? m_fill.darker(112) : m_fill);

    const QFontMetricsF metrics(font());
    const bool hasMark = m_busy || m_mark;
    const qreal markSide = 20;
    // The gap follows m_mark and not m_busy, so the title stays put when the spinner takes the
    // mark's place. With a mark and a 100-point title in a width of 272 the total is 130: the mark
    // starts at 71, the title at 101.
    const qreal spacing = m_mark ? 10 : 8;
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal total = textWidth + (hasMark ? markSide + spacing : 0);
    qreal x = (width() - total) / 2;
    if (hasMark) {
        const QRectF square(x, (height() - markSide) / 2, markSide, markSide);
        if (m_busy)
            authPartsDrawSpinner(painter, square, m_spin);
        else
            m_mark(painter, square);
        x += markSide + spacing;
    }
    // Set after the mark, whose painter may leave its own font and pen behind.
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    FocusRing::paint(painter, this, QRectF(rect()), 10);
}

CustomTextField::CustomTextField(const QString& placeholder, const QString& icon, QWidget* parent)
    : QFrame(parent)
    , m_icon(icon)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(20, 16);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(m_iconLabel);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(placeholder);
    m_edit->setFont(uiFont(13));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // Keyboard focus lands on the inner edit and not on this frame, so the filter is how the frame
    // learns of it.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    connect(m_edit, &QLineEdit::textChanged, this, &CustomTextField::textChanged);
    connect(&Theme::shared(), &Theme::changed, this, &CustomTextField::refreshIcon);
    refreshIcon();
}

QString CustomTextField::text() const { return m_edit->text(); }

void CustomTextField::setText(const QString& text)
{
    if (m_edit->text() != text)
        m_edit->setText(text);
}

bool CustomTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        refreshIcon();
        update();
    }
    return QFrame::eventFilter(watched, event);
}

void CustomTextField::refreshIcon()
{
    // The colour is baked into the pixmap, so a change of focus or theme has to run this again.
    const ColorScheme scheme = currentColorScheme();
    const QColor color = m_focused ? primaryLabel(scheme) : secondaryLabel(scheme);
    m_iconLabel->setPixmap(IconRegistry::pixmap(m_icon, color, 14, devicePixelRatioF()));
}

void CustomTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 1.5-point pen, so the focus border is not cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    const bool dark = currentColorScheme() == ColorScheme::dark;
    painter.fillPath(shape, dark ? QColor(255, 255, 255, 20) : QColor(255, 255, 255));
    if (m_focused) {
        painter.setPen(QPen(Theme::shared().accentColor(), 1.5));
        painter.drawPath(shape);
    }
}

CustomSecureField::CustomSecureField(const QString& placeholder, const QString& icon, QWidget* parent)
    : CustomTextField(placeholder, icon, parent)
{
    // Masks the display alone; text() still returns what was typed.
    edit()->setEchoMode(QLineEdit::Password);
}

} // namespace corvane
