#pragma once

#include <QAbstractButton>
#include <QWidget>

class QVariantAnimation;

namespace corvane {

// A disclosure group drawn plainly: its label and a chevron on one row that
// takes clicks across its whole width, the chevron turned a quarter while
// open, and the content below, not indented, only while open.
class PlainDisclosureStyle : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationMs = 200;
    static constexpr int chevronSize = 10;

    // Takes both widgets.
    PlainDisclosureStyle(QWidget* label, QWidget* content, int contentSpacing, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QAbstractButton* toggleButton() const { return m_row; }
    QWidget* content() const { return m_content; }
    // 0 closed, 90 open; in between while turning.
    qreal chevronAngle() const { return m_angle; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    class Row;

    QAbstractButton* m_row = nullptr;
    QWidget* m_content = nullptr;
    QVariantAnimation* m_turn = nullptr;
    bool m_expanded = false;
    qreal m_angle = 0;
};

} // namespace corvane
