#pragma once

#include "app/settings/SettingsEnums.h"
#include "app/ui/shell/SidebarRowSurface.h"

namespace corvane::SettingsUI {

// What one entry of the settings list shows: the section's toned badge and
// its title, semibold when selected.
struct SettingsSidebarItem {
    SettingsSection section = SettingsSection::account;
    bool isSelected = false;

    static constexpr qreal badgeSize = 24;
    static constexpr qreal titleSize = 13;

    QFont titleFont() const;
    QSizeF sizeHint() const;
    void paint(QPainter& painter, const QRectF& rect, ColorScheme scheme) const;
};

// One entry of the settings list on the shared sidebar row surface. Its
// object name is "settings.section." and the section's raw value; assistive
// technology reads the localized title and the selected state.
class SettingsSidebarButton : public SidebarRow {
    Q_OBJECT
public:
    explicit SettingsSidebarButton(SettingsSection section, QWidget* parent = nullptr);

    SettingsSection section() const { return m_item.section; }
    const SettingsSidebarItem& item() const { return m_item; }
    // Whether the row draws the focus ring of the list it is the current
    // row of (the rows take no focus of their own).
    void setShowsListFocus(bool shows);
    bool showsListFocus() const { return m_showsListFocus; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSizeF contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& content, ColorScheme scheme) override;
    void selectionChanged() override;

private:
    SettingsSidebarItem m_item;
    bool m_showsListFocus = false;
};

} // namespace corvane::SettingsUI
