#pragma once

#include "app/look/Theme.h"

#include <QColor>
#include <QFont>

#include <optional>

class QLabel;
class QWidget;

namespace corvane {

// The colours of the floating overlays, which invert the appearance: a light
// panel with black text in dark appearance, a near-black one in light.
struct OverlayTheme {
    ColorScheme colorScheme = ColorScheme::light;

    QColor primaryText() const;
    QColor secondaryText() const;
    QColor controlFill() const; // small round controls on the panel
    QColor panelBackground() const;
};

// Shared brand colours, made once.
const QColor& brandPurple();
const QColor& brandPurpleLight();
const QColor& successGreen();
const QColor& brandBlue();
// The Google sign-in button's blue.
const QColor& googleBlue();
// The floating meeting cards' green accent and the fill of their take-notes
// controls.
const QColor& overlayGreen();
// The purple accent of the link input sheets.
const QColor& accentPurple();

// The window chrome drawn opaque.
QColor workspaceChromeTint(ColorScheme scheme);
// Text that sets no colour of its own, and the dimmer secondary text.
QColor primaryLabel(ColorScheme scheme);
QColor secondaryLabel(ColorScheme scheme);
// `color` at `opacity` times its own alpha.
QColor withOpacity(QColor color, qreal opacity);

enum class WorkspaceIconTone { teal, blue, plum, amber, rose };

// The tone as a foreground or accent colour: darker in light appearance,
// lighter in dark.
QColor toneColor(WorkspaceIconTone tone, ColorScheme scheme);
// An icon badge's saturated fill, the same in both appearances; neutral grey
// without a tone.
QColor badgeFill(std::optional<WorkspaceIconTone> tone);

// A rounded card: its fill and its one-point border drawn inside the edge.
struct WorkspaceSurfaceLook {
    QColor fill;
    QColor border;
    static WorkspaceSurfaceLook forScheme(ColorScheme scheme);
};

// What a capsule button looks like for its flags and state.
struct WorkspaceCapsuleButtonLook {
    QColor foreground;
    QColor fill;
    qreal fontSize = 13;
    qreal horizontalPadding = 14;
    qreal verticalPadding = 9;
    qreal opacity = 1;

    static WorkspaceCapsuleButtonLook resolve(
        bool primary, bool selected, bool compact, ColorScheme scheme, bool enabled, bool pressed);
};

// The blue text button of list headers.
struct TopActionButtonLook {
    QColor foreground;
    QColor fill;
    qreal opacity = 1;
    static constexpr qreal fontSize = 13;
    static constexpr qreal horizontalPadding = 14;
    static constexpr qreal verticalPadding = 8;
    static constexpr qreal cornerRadius = 8;

    static TopActionButtonLook resolve(bool pressed, ColorScheme scheme);
};

// The desktop's named colours, one place for every view: the system blue of
// buttons and links, and the red, orange and green of recording, warning and
// confirming controls. Each is a little brighter in dark appearance.
QColor systemBlue(ColorScheme scheme);
QColor systemRed(ColorScheme scheme);
QColor systemOrange(ColorScheme scheme);
QColor systemGreen(ColorScheme scheme);
// The team workspaces' mint.
QColor systemMint(ColorScheme scheme);

// The interface font at a size in points (one point is one logical pixel)
// and weight.
QFont uiFont(qreal size, QFont::Weight weight = QFont::Normal);

// A label of user or interface text shown as plain text (never as markup),
// in the interface font and a colour.
QLabel* plainTextLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent);

} // namespace corvane
