#pragma once

#include "app/models/NavigationItem.h"
#include "app/ui/shell/SidebarRowSurface.h"

#include <optional>

namespace corvane {

// One destination row of the sidebar: the destination's tinted badge, its
// title, then at the right end an optional shortcut text and a count from 1.
class SidebarNavItem : public SidebarRow {
    Q_OBJECT
public:
    explicit SidebarNavItem(NavigationItem item, QWidget* parent = nullptr);

    NavigationItem item() const { return m_item; }
    int badge() const { return m_badge; }
    void setBadge(int badge);
    const std::optional<QString>& shortcutText() const { return m_shortcutText; }
    void setShortcutText(std::optional<QString> text);
    // Carried for the sidebar; the badge keeps its tone in every state.
    bool alwaysShowColor() const { return m_alwaysShowColor; }
    void setAlwaysShowColor(bool value) { m_alwaysShowColor = value; }

    // The badge's tone per destination; none is the neutral grey.
    static std::optional<WorkspaceIconTone> iconTone(NavigationItem item);
    static constexpr qreal badgeSize = 24;
    static constexpr qreal spacing = 10;

    // Where each part goes in a content rectangle: the title gets what the
    // badge and the full-size trailing texts leave.
    struct Layout {
        QRectF badge;
        QRectF title;
        std::optional<QRectF> shortcut;
        std::optional<QRectF> count;
    };
    Layout layout(const QRectF& content) const;
    // The count as shown; none below 1.
    std::optional<QString> countText() const;
    QString accessibleValueText() const override;

protected:
    QSizeF contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& content, ColorScheme scheme) override;
    void selectionChanged() override;

private:
    QFont titleFont() const;
    void updateAccessibility();

    NavigationItem m_item;
    int m_badge = 0;
    std::optional<QString> m_shortcutText;
    bool m_alwaysShowColor = false;
};

} // namespace corvane
