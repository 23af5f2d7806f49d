#pragma once

#include "app/look/WorkspaceStyle.h"
#include "app/settings/SettingsEnums.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvane::SettingsUI {

// The one look of every settings pane, as plain values: sizes, the two tone
// tables and the capsule buttons' colours per variant and state.
namespace SettingsStyle {

// A row badge's tone follows its symbol; unlisted symbols stay neutral.
std::optional<WorkspaceIconTone> rowIconTone(const QString& symbolName);
// The tone of a section's badge in the settings list.
std::optional<WorkspaceIconTone> sidebarTone(SettingsSection section);

// Behind a pane and the settings window: opaque in both schemes.
QColor paneBackground(ColorScheme scheme);

// The section's title in the current language (its raw value is the key).
QString sectionTitle(SettingsSection section);

constexpr qreal sectionPadding = 28;
constexpr qreal sectionSpacing = 28;
constexpr qreal headerBadgeSize = 36;
constexpr qreal headerSpacing = 10;
constexpr qreal headerExtraBottom = 4;
constexpr qreal titleSize = 22;
constexpr qreal groupSpacing = 12;
constexpr qreal groupTitleSize = 12;
constexpr qreal groupTitleInset = 4;
constexpr qreal groupCornerRadius = 18;
constexpr qreal rowBadgeSize = 24;
constexpr qreal rowSpacing = 12;
constexpr qreal rowHorizontalPadding = 16;
constexpr qreal rowVerticalPadding = 12;
constexpr qreal rowTitleSize = 13;
constexpr qreal rowSubtitleSize = 11;
constexpr qreal rowTextSpacing = 2;
constexpr qreal controlHeight = 30;
constexpr qreal controlCornerRadius = 7;
constexpr qreal controlFontSize = 13;
constexpr qreal minimumLabelScale = 0.85;
constexpr qreal dividerInset = 48;
constexpr qreal sidebarItemSpacing = 10;
constexpr qreal sidebarRowPadding = 6;

} // namespace SettingsStyle

// A one-line label that first shrinks, down to `minimumScale`, and only then
// cuts its text with an ellipsis.
struct FittedLine {
    QString text;
    qreal scale = 1;

    static FittedLine fit(
        const QString& text, const QFont& font, qreal width, qreal minimumScale = SettingsStyle::minimumLabelScale);
    // Draws the line into `rect` at its scale, aligned as asked.
    void draw(
        QPainter& painter, const QRectF& rect, const QFont& font, const QColor& color, Qt::Alignment alignment) const;
};

// The capsule buttons of the settings panes in four variants. Colours are
// resolved for the scheme, the enabled state and whether the button is held.
struct WorkspaceControlButtonStyle {
    enum class Variant { primary, secondary, subtle, link };

    struct Look {
        QColor label;
        // Transparent when the variant draws none.
        QColor fill;
        QColor stroke;
        qreal opacity = 1;
        qreal horizontalInset = 12;
    };

    static constexpr qreal fontSize = 13;
    static constexpr qreal minimumHeight = 30;
    static constexpr qreal strokeWidth = 0.5;
    static constexpr qreal disabledOpacity = 0.6;

    static Look resolve(Variant variant, ColorScheme scheme, bool enabled, bool pressed);
};

} // namespace corvane::SettingsUI
