#pragma once

#include <QWidget>

namespace corvane {

// The card the sidebar's account popover floats on: a rounded panel with a
// hairline and a soft shadow, its arrow pointing down at the account area
// from near the bottom-leading corner. It keeps itself at the bottom-leading
// corner of the layer it lies on.
class WorkspacePopoverFrame : public QWidget {
    Q_OBJECT
public:
    // `content` becomes the frame's child.
    WorkspacePopoverFrame(QWidget* content, QWidget* layer);

    // Where the card lies in the frame; the rest is shadow and arrow.
    QRect cardRect() const;
    QWidget* content() const { return m_content; }

    static constexpr int leadingInset = 14;
    static constexpr int bottomInset = 58;
    static constexpr qreal cornerRadius = 14;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QWidget* m_content;
};

} // namespace corvane
