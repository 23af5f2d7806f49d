/*
 * Draws a flat push button by hand from a small style value and answers screen readers for it. The
 * style turns its primary flag and the pressed and enabled states into a font, colours and an
 * opacity, and paint() lays them down from the fill up to the text. The button keeps one style,
 * measures itself with the font and spacing that paint() uses, and remembers the last measurement.
 * An accessibility factory, installed when the first button is made, wraps a button so that its
 * text, value and press action can be read. Measuring and drawing have to stay in step, or text
 * and symbol no longer fit.
 */
#include "app/ui/screen-recording/ScreenRecordingEditorButtonStyle.h"

#include "app/look/IconRegistry.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

constexpr double symbolSide = 15;
constexpr double symbolGap = 6;

QColor withAlpha(Qt::GlobalColor base, double alpha)
{
    QColor c(base);
    c.setAlphaF(float(alpha));
    return c;
}

// A button named by its text, with a value of its own and a press action.
class EditorButtonInterface : public QAccessibleWidget {
public:
    explicit EditorButtonInterface(ScreenRecordingEditorButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QString text(QAccessible::Text t) const override
    {
        auto* button = static_cast<ScreenRecordingEditorButton*>(widget());
        // A name set on the widget wins over the button's text; that case falls through to the
        // base class, as do the other kinds of text.
        if (t == QAccessible::Name && button->accessibleName().isEmpty())
            return button->text();
        if (t == QAccessible::Value)
            return button->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            static_cast<ScreenRecordingEditorButton*>(widget())->click();
    }
};

QAccessibleInterface* editorButtonAccessible(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<ScreenRecordingEditorButton*>(object))
        return new EditorButtonInterface(button);
    // Null tells Qt that this factory has nothing for the object, so it goes on to other
    // factories.
    return nullptr;
}

} // namespace

QFont ScreenRecordingEditorButtonStyle::font() const
{
    QFont f;
    f.setPixelSize(14);
    f.setWeight(primary ? QFont::DemiBold : QFont::Medium);
    return f;
}

QColor ScreenRecordingEditorButtonStyle::textColor() const
{
    return primary ? QColor(Qt::black) : withAlpha(Qt::white, 0.9);
}

QColor ScreenRecordingEditorButtonStyle::fill(bool pressed) const
{
    if (primary)
        return Qt::white;
    return withAlpha(Qt::white, pressed ? 0.10 : 0.04);
}

QColor ScreenRecordingEditorButtonStyle::border() const
{
    return primary ? QColor(Qt::transparent) : withAlpha(Qt::white, 0.15);
}

void ScreenRecordingEditorButtonStyle::paint(QPainter& p, const QRectF& rect, const QString& text,
    const QString& symbol, bool pressed, bool enabled) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity(enabled));
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    p.fillPath(shape, fill(pressed));
    if (border().alpha() > 0) {
        // The 1-wide pen is centred on its path, so the path sits half a unit inside the rectangle
        // and the line stays within the fill; the radius shrinks by the same half to keep the
        // corners parallel.
        QPainterPath inner;
        inner.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        p.setPen(QPen(border(), 1));
        p.drawPath(inner);
    }
    // fill() returns plain white for a primary button in either state, so its pressed look comes
    // from this shade over it.
    if (primary && pressed)
        p.fillPath(shape, withAlpha(Qt::black, 0.10));
    const QFont f = font();
    const double textWidth = QFontMetricsF(f).horizontalAdvance(text);
    const double contentWidth = textWidth + (symbol.isEmpty() ? 0 : symbolSide + symbolGap);
    // Symbol and text are centred as one block. In a rectangle 113 wide with 60 of text and a
    // symbol, the content is 60 + 15 + 6 = 81, so x starts at 56.5 - 40.5 = 16 and the text at 37.
    double x = rect.center().x() - contentWidth / 2;
    if (!symbol.isEmpty()) {
        IconRegistry::paint(p, QRectF(x, rect.center().y() - symbolSide / 2, symbolSide, symbolSide), symbol,
            textColor());
        x += symbolSide + symbolGap;
    }
    p.setFont(f);
    p.setPen(textColor());
    // One unit more than measured, so rounding does not clip the last glyph.
    p.drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    p.restore();
}

ScreenRecordingEditorButton::ScreenRecordingEditorButton(const QString& text, bool primary, QWidget* parent)
    : QAbstractButton(parent)
{
    // A function-local static runs its initialiser once per process, however many buttons are
    // made.
    static const bool installed = [] {
        QAccessible::installFactory(editorButtonAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    m_style.primary = primary;
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ScreenRecordingEditorButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return; // the editor sets it again on every refresh; a repaint draws SVG
    m_symbol = symbol;
    updateGeometry();
    update();
}

// For 60 of text with a symbol, a quiet button gives 60 + 21 + 2 * 16 = 113 by 40. The style is
// set only in the constructor, so text and symbol are enough to tell whether the remembered size
// still fits.
QSize ScreenRecordingEditorButton::sizeHint() const
{
    // Measured again only for another text or symbol: the editor lays its
    // buttons out on every refresh, and shaping the text is most of that.
    if (m_sizeHint && m_sizeHint->text == text() && m_sizeHint->symbol == m_symbol)
        return m_sizeHint->size;
    const double textWidth = QFontMetricsF(m_style.font()).horizontalAdvance(text());
    const double content = textWidth + (m_symbol.isEmpty() ? 0 : symbolSide + symbolGap);
    const QSize size(int(std::ceil(content + 2 * m_style.horizontalInset())), int(ScreenRecordingEditorButtonStyle::height));
    m_sizeHint = SizeHint {text(), m_symbol, size};
    return size;
}

bool ScreenRecordingEditorButton::event(QEvent* event)
{
    // The style's font follows the application's.
    if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange)
        m_sizeHint.reset();
    return QAbstractButton::event(event);
}

void ScreenRecordingEditorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_style.paint(p, QRectF(rect()), text(), m_symbol, isDown(), isEnabled());
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 140), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

} // namespace corvane
