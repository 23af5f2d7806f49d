#pragma once

#include <QAbstractButton>

#include <optional>

namespace corvane {

// The review editor's button look: 40 pt high, radius 8; primary is filled
// white with black text, quiet is a faint fill with a thin border; a disabled
// button is drawn at 42 % opacity.
struct ScreenRecordingEditorButtonStyle {
    bool primary = false;

    static constexpr double height = 40;
    static constexpr double radius = 8;
    static constexpr double disabledOpacity = 0.42;

    double horizontalInset() const { return primary ? 18 : 16; }
    QFont font() const;
    QColor textColor() const;
    QColor fill(bool pressed) const;
    QColor border() const;
    double opacity(bool enabled) const { return enabled ? 1.0 : disabledOpacity; }
    void paint(QPainter& painter, const QRectF& rect, const QString& text, const QString& symbol, bool pressed,
        bool enabled) const;
};

// A push button drawn in that style, with an optional symbol before its text.
class ScreenRecordingEditorButton : public QAbstractButton {
    Q_OBJECT
public:
    ScreenRecordingEditorButton(const QString& text, bool primary, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    // What assistive technology reads as the button's value.
    void setAccessibleValue(const QString& value) { m_accessibleValue = value; }
    const QString& accessibleValue() const { return m_accessibleValue; }
    const ScreenRecordingEditorButtonStyle& style() const { return m_style; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct SizeHint {
        QString text;
        QString symbol;
        QSize size;
    };
    ScreenRecordingEditorButtonStyle m_style;
    QString m_symbol;
    mutable std::optional<SizeHint> m_sizeHint; // what sizeHint() measured last
    QString m_accessibleValue;
};

} // namespace corvane
