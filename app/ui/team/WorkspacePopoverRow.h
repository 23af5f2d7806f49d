#pragma once

#include "app/look/Theme.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace corvane {

// A space to switch to in the account popover: its icon, title and
// subtitle, and a checkmark on a faint fill when it is the selected one. The
// whole rounded row takes the click. Read by assistive technology as one
// button with its selected state.
class WorkspacePopoverRow : public QAbstractButton {
    Q_OBJECT
public:
    // Draws the row's icon into its square.
    using IconPainter = std::function<void(QPainter& painter, const QRectF& square, ColorScheme scheme)>;

    WorkspacePopoverRow(
        QString title, std::optional<QString> subtitle, IconPainter icon, bool isSelected, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const std::optional<QString>& subtitle() const { return m_subtitle; }
    bool isSelected() const { return m_selected; }

    static constexpr qreal iconSide = 22;
    static constexpr qreal spacing = 10;
    static constexpr qreal horizontalPadding = 7;
    static constexpr qreal verticalPadding = 6;
    static constexpr qreal cornerRadius = 7;
    static constexpr qreal titleSize = 13;
    static constexpr qreal subtitleSize = 10;
    static constexpr qreal checkmarkSize = 11;

    // A rounded square in `fill` with white initials over it: 18 points on a
    // square larger than 32 points, else 10, shrinking to 60 % when tight.
    static void paintInitialsSquare(
        QPainter& painter, const QRectF& square, qreal cornerRadius, const QColor& fill, const QString& initials);
    // The title over the optional subtitle, one line each, centred on the
    // rect's height; shared with the command rows.
    static void paintTexts(QPainter& painter, const QRectF& rect, const QString& title,
        const std::optional<QString>& subtitle, ColorScheme scheme);
    static qreal textsHeight(const std::optional<QString>& subtitle);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::optional<QString> m_subtitle;
    IconPainter m_icon;
    bool m_selected;
};

} // namespace corvane
