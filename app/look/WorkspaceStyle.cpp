#include "app/look/WorkspaceStyle.h"

#include <QLabel>

namespace corvane {

namespace {

QColor rgb(float r, float g, float b) { return QColor::fromRgbF(r, g, b); }

QColor gray(float white, float opacity) { return QColor::fromRgbF(white, white, white, opacity); }

bool dark(ColorScheme scheme) { return scheme == ColorScheme::dark; }

} // namespace

QColor OverlayTheme::primaryText() const { return dark(colorScheme) ? gray(0, 1) : gray(1, 1); }

QColor OverlayTheme::secondaryText() const { return dark(colorScheme) ? gray(0, 0.6f) : gray(1, 0.7f); }

QColor OverlayTheme::controlFill() const { return dark(colorScheme) ? gray(0, 0.08f) : gray(1, 0.1f); }

QColor OverlayTheme::panelBackground() const { return dark(colorScheme) ? gray(0.95f, 0.92f) : gray(0.12f, 0.88f); }

const QColor& brandPurple()
{
    static const QColor color = rgb(0.42f, 0.13f, 0.91f);
    return color;
}

const QColor& brandPurpleLight()
{
    static const QColor color = rgb(0.55f, 0.33f, 0.95f);
    return color;
}

const QColor& successGreen()
{
    static const QColor color = rgb(0.2f, 0.8f, 0.4f);
    return color;
}

const QColor& brandBlue()
{
    static const QColor color = rgb(0.26f, 0.52f, 0.96f);
    return color;
}

const QColor& googleBlue()
{
    static const QColor color = rgb(0.26f, 0.52f, 0.96f);
    return color;
}

const QColor& overlayGreen()
{
    static const QColor color = rgb(0.2f, 0.8f, 0.4f);
    return color;
}

const QColor& accentPurple()
{
    static const QColor color = rgb(0.42f, 0.13f, 0.91f);
    return color;
}

QColor workspaceChromeTint(ColorScheme scheme)
{
    return dark(scheme) ? rgb(0.095f, 0.1f, 0.115f) : rgb(0.99f, 0.99f, 0.995f);
}

QColor primaryLabel(ColorScheme scheme) { return dark(scheme) ? gray(1, 1) : gray(0, 1); }

QColor secondaryLabel(ColorScheme scheme) { return dark(scheme) ? gray(1, 0.55f) : gray(0, 0.5f); }

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor toneColor(WorkspaceIconTone tone, ColorScheme scheme)
{
    const bool d = dark(scheme);
    switch (tone) {
    case WorkspaceIconTone::teal:
        return d ? rgb(0.33f, 0.85f, 0.74f) : rgb(0.02f, 0.52f, 0.45f);
    case WorkspaceIconTone::blue:
        return d ? rgb(0.40f, 0.66f, 1.0f) : rgb(0.16f, 0.43f, 0.83f);
    case WorkspaceIconTone::plum:
        return d ? rgb(0.72f, 0.61f, 1.0f) : rgb(0.43f, 0.31f, 0.78f);
    case WorkspaceIconTone::amber:
        return d ? rgb(1.0f, 0.77f, 0.36f) : rgb(0.66f, 0.41f, 0.02f);
    case WorkspaceIconTone::rose:
        return d ? rgb(1.0f, 0.49f, 0.58f) : rgb(0.80f, 0.24f, 0.35f);
    }
    return {};
}

QColor badgeFill(std::optional<WorkspaceIconTone> tone)
{
    if (!tone)
        return rgb(0.53f, 0.54f, 0.58f);
    switch (*tone) {
    case WorkspaceIconTone::teal:
        return rgb(0.02f, 0.56f, 0.49f);
    case WorkspaceIconTone::blue:
        return rgb(0.04f, 0.46f, 0.91f);
    case WorkspaceIconTone::plum:
        return rgb(0.47f, 0.34f, 0.87f);
    case WorkspaceIconTone::amber:
        return rgb(0.88f, 0.49f, 0.06f);
    case WorkspaceIconTone::rose:
        return rgb(0.91f, 0.22f, 0.34f);
    }
    return {};
}

WorkspaceSurfaceLook WorkspaceSurfaceLook::forScheme(ColorScheme scheme)
{
    if (dark(scheme))
        return { rgb(0.12f, 0.125f, 0.14f), gray(1, 0.09f) };
    return { gray(1, 1), gray(0, 0.07f) };
}

WorkspaceCapsuleButtonLook WorkspaceCapsuleButtonLook::resolve(
    bool primary, bool selected, bool compact, ColorScheme scheme, bool enabled, bool pressed)
{
    WorkspaceCapsuleButtonLook look;
    const QColor label = primaryLabel(scheme);
    if (primary) {
        look.foreground = dark(scheme) ? gray(0, 1) : gray(1, 1);
        look.fill = dark(scheme) ? gray(1, 1) : gray(0, 1);
    } else {
        look.foreground = label;
        look.fill = withOpacity(label, selected ? (dark(scheme) ? 0.14 : 0.10) : 0.06);
    }
    look.fontSize = compact ? 12 : 13;
    look.horizontalPadding = compact ? 10 : 14;
    look.verticalPadding = compact ? 6 : 9;
    look.opacity = !enabled ? 0.45 : pressed ? 0.75 : 1.0;
    return look;
}

QColor systemBlue(ColorScheme scheme) { return dark(scheme) ? rgb(0.04f, 0.52f, 1.0f) : rgb(0.0f, 0.48f, 1.0f); }

QColor systemRed(ColorScheme scheme) { return dark(scheme) ? QColor(255, 69, 58) : QColor(255, 59, 48); }

QColor systemOrange(ColorScheme scheme) { return dark(scheme) ? QColor(255, 159, 10) : QColor(255, 149, 0); }

QColor systemGreen(ColorScheme scheme) { return dark(scheme) ? QColor(48, 209, 88) : QColor(52, 199, 89); }

QColor systemMint(ColorScheme scheme) { return dark(scheme) ? QColor(99, 230, 226) : QColor(0, 199, 190); }

TopActionButtonLook TopActionButtonLook::resolve(bool pressed, ColorScheme scheme)
{
    return { systemBlue(scheme), withOpacity(systemBlue(scheme), 0.1), pressed ? 0.6 : 1.0 };
}

QFont uiFont(qreal size, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

QLabel* plainTextLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

} // namespace corvane
