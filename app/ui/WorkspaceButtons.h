#pragma once

#include "app/ui/WorkspaceStyle.h"

#include <QAbstractButton>

namespace corvane {

// The capsule buttons of the sidebar and toolbars: a one-line label on a
// capsule fill; the whole capsule takes the click.
class WorkspaceCapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceCapsuleButton(const QString& text, bool primary, bool selected, bool compact, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    WorkspaceCapsuleButtonLook look() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool m_primary;
    bool m_selected;
    bool m_compact;
};

// The blue text button of a list screen's header.
class TopActionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TopActionButton(const QString& text, QWidget* parent = nullptr);

    TopActionButtonLook look() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
