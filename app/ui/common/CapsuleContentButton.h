#pragma once

#include "app/ui/shell/WorkspaceButtons.h"

#include <QPainter>

#include <functional>

namespace corvane {

// A capsule button whose content is drawn by its owner (symbols, a meter,
// several texts) in the capsule's foreground colour.
class CapsuleContentButton : public WorkspaceCapsuleButton {
    Q_OBJECT
public:
    // Draws into the capsule's padded content rectangle.
    using ContentPainter = std::function<void(QPainter&, const QRectF& content, const QColor& foreground)>;
    // The content's width and height.
    using ContentSize = std::function<QSizeF()>;

    CapsuleContentButton(
        bool primary, bool compact, ContentPainter painter, ContentSize size, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ContentPainter m_painter;
    ContentSize m_size;
};

} // namespace corvane
