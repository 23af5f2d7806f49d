#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace corvane {

// Plain text for the floating cards (never markup), in one font and colour.
// It asks for its natural width up to `preferredMaxWidth` and wraps beyond
// it, within `maxLines` lines (0: any), the last one cut short with an
// ellipsis; its height always fits the lines it shows.
class OverlayTextLabel final : public QWidget {
    Q_OBJECT
public:
    explicit OverlayTextLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextFont(const QFont& font);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    void setMaxLines(int lines);
    void setPreferredMaxWidth(int width);

    // The lines as shown at `width`.
    QStringList linesAt(qreal width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    int m_maxLines = 0;
    int m_preferredMaxWidth = QWIDGETSIZE_MAX;
};

} // namespace corvane
