#pragma once

#include <QString>
#include <QWidget>

namespace corvane {

// The capsule of a role or status in the team views: the text in the primary
// label colour on a faint capsule of it, the tone saying only how faint.
class RoleBadge : public QWidget {
    Q_OBJECT
public:
    enum class Tone { success, accent, neutral, warning };

    // `text` is shown as it is.
    RoleBadge(const QString& text, Tone tone, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    Tone tone() const { return m_tone; }
    void set(const QString& text, Tone tone);

    // The fill's opacity over the primary label colour.
    static qreal fillOpacity(Tone tone);
    QColor foreground() const;
    QColor fill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont badgeFont() const;

    QString m_text;
    Tone m_tone;
};

} // namespace corvane
