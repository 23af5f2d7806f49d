#pragma once

#include "app/look/WorkspaceStyle.h"

#include <QAbstractButton>

#include <optional>

namespace corvane {

// The capsule buttons of the sidebar and toolbars: a one-line label on a
// capsule fill; the whole capsule takes the click.
class WorkspaceCapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceCapsuleButton(const QString& text, bool primary, bool selected, bool compact, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // A symbol before the label, in the label's colour unless one is given.
    void setSymbol(const QString& symbol, qreal size, std::optional<QColor> color = std::nullopt);
    // Draws the label or the symbol alone (the other stays for accessibility).
    void setShowsTitle(bool shows);
    void setShowsSymbol(bool shows);
    // Label weight: semibold when given, else medium.
    void setBoldLabel(bool bold);
    WorkspaceCapsuleButtonLook look() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool m_primary;
    bool m_selected;
    bool m_compact;
    QString m_symbol;
    qreal m_symbolSize = 0;
    std::optional<QColor> m_symbolColor;
    bool m_showsTitle = true;
    bool m_showsSymbol = true;
    bool m_bold = false;
};

// The blue text button of a list screen's header.
class TopActionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TopActionButton(const QString& text, QWidget* parent = nullptr);

    TopActionButtonLook look() const;
    QSize sizeHint() const override;
    // A symbol drawn before the text; none when empty.
    void setSymbol(const QString& symbolName);
    const QString& symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

} // namespace corvane
