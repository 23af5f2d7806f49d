/*
 * Checks the look of the workspace: colours and button metrics for light and dark, the shared
 * theme that picks between the two, and the icons and badges. Style values are compared with fixed
 * tables, while the icon and badge tests draw into an image and read its pixels back.
 * Theme::shared() is one object for the whole process and also sets the application palette, so
 * the tests that change it put back the system preference and the blue accent at their end.
 */
#include "app/look/WorkspaceStyle.h"
#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/settings/AppearanceSettings.h"
#include "app/ui/shell/WorkspaceViews.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The tolerance of 0.004 is just above one step of an 8-bit channel, 1/255 or about 0.0039, so
// rounding to 8 bits does not fail a comparison. Alpha is compared too, which matters for the
// translucent fills.
void expectNear(const QColor& actual, const QColor& expected, const char* what)
{
    EXPECT_NEAR(actual.redF(), expected.redF(), 0.004) << what;
    EXPECT_NEAR(actual.greenF(), expected.greenF(), 0.004) << what;
    EXPECT_NEAR(actual.blueF(), expected.blueF(), 0.004) << what;
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 0.004) << what;
}

TEST(WorkspaceStyle, ToneColoursPerScheme)
{
    struct Row {
        WorkspaceIconTone tone;
        QColor light, dark, fill;
    };
    // Each tone has a single fill because badgeFill takes no scheme, unlike toneColor.
    const Row rows[] = {
        { WorkspaceIconTone::teal, rgb(0.02, 0.52, 0.45), rgb(0.33, 0.85, 0.74), rgb(0.02, 0.56, 0.49) },
        { WorkspaceIconTone::blue, rgb(0.16, 0.43, 0.83), rgb(0.40, 0.66, 1.0), rgb(0.04, 0.46, 0.91) },
        { WorkspaceIconTone::plum, rgb(0.43, 0.31, 0.78), rgb(0.72, 0.61, 1.0), rgb(0.47, 0.34, 0.87) },
        { WorkspaceIconTone::amber, rgb(0.66, 0.41, 0.02), rgb(1.0, 0.77, 0.36), rgb(0.88, 0.49, 0.06) },
        { WorkspaceIconTone::rose, rgb(0.80, 0.24, 0.35), rgb(1.0, 0.49, 0.58), rgb(0.91, 0.22, 0.34) },
    };
    for (const Row& row : rows) {
        expectNear(toneColor(row.tone, ColorScheme::light), row.light, "light");
        expectNear(toneColor(row.tone, ColorScheme::dark), row.dark, "dark");
        expectNear(badgeFill(row.tone), row.fill, "fill");
    }
    expectNear(badgeFill(std::nullopt), rgb(0.53, 0.54, 0.58), "neutral");
    // For a badge of 28 the radius is a quarter of the size and the symbol takes 0.56 of it: 28 *
    // 0.56 = 15.68.
    EXPECT_DOUBLE_EQ(WorkspaceIconBadge::cornerRadius(28), 7.0);
    EXPECT_DOUBLE_EQ(WorkspaceIconBadge::symbolSize(28), 15.68);
}

// An overlay contrasts with the scheme: under dark it is a light panel with black text, under
// light a dark panel with white text.
TEST(WorkspaceStyle, OverlaysInvertTheAppearance)
{
    const OverlayTheme dark { ColorScheme::dark };
    const OverlayTheme light { ColorScheme::light };
    expectNear(dark.primaryText(), Qt::black, "dark text");
    expectNear(light.primaryText(), Qt::white, "light text");
    expectNear(dark.secondaryText(), QColor::fromRgbF(0, 0, 0, 0.6f), "dark secondary");
    expectNear(light.controlFill(), QColor::fromRgbF(1, 1, 1, 0.1f), "light control");
    expectNear(dark.panelBackground(), QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.92f), "dark panel");
    expectNear(light.panelBackground(), QColor::fromRgbF(0.12f, 0.12f, 0.12f, 0.88f), "light panel");
    expectNear(workspaceChromeTint(ColorScheme::dark), rgb(0.095, 0.1, 0.115), "chrome dark");
    expectNear(WorkspaceSurfaceLook::forScheme(ColorScheme::light).border, QColor::fromRgbF(0, 0, 0, 0.07f), "border");
    expectNear(brandPurple(), rgb(0.42, 0.13, 0.91), "purple");
    // Comparing addresses checks that repeated calls return a reference to one lasting object and
    // not to a new colour.
    EXPECT_EQ(&brandBlue(), &brandBlue());
}

TEST(WorkspaceStyle, CapsuleButtonLooks)
{
    struct Row {
        bool primary, selected;
        ColorScheme scheme;
        QColor foreground, fill;
    };
    const QColor black = Qt::black, white = Qt::white;
    // A primary button is filled with the opposite of its text colour. The others get a faint fill
    // whose alpha marks selection: 0.14 against 0.06 in the dark scheme.
    const Row rows[] = {
        { true, false, ColorScheme::dark, black, white },
        { true, true, ColorScheme::light, white, black },
        { false, true, ColorScheme::dark, white, QColor::fromRgbF(1, 1, 1, 0.14f) },
        { false, true, ColorScheme::light, black, QColor::fromRgbF(0, 0, 0, 0.10f) },
        { false, false, ColorScheme::dark, white, QColor::fromRgbF(1, 1, 1, 0.06f) },
    };
    for (const Row& row : rows) {
        // The arguments are primary, selected, compact, scheme, enabled and pressed, in that
        // order. Five of them are plain bools, so a swapped pair would still compile.
        const auto look
            = WorkspaceCapsuleButtonLook::resolve(row.primary, row.selected, false, row.scheme, true, false);
        expectNear(look.foreground, row.foreground, "foreground");
        expectNear(look.fill, row.fill, "fill");
    }
    // Opacity: disabled wins over pressed.
    EXPECT_DOUBLE_EQ(
        WorkspaceCapsuleButtonLook::resolve(false, false, false, ColorScheme::light, false, true).opacity, 0.45);
    EXPECT_DOUBLE_EQ(
        WorkspaceCapsuleButtonLook::resolve(false, false, false, ColorScheme::light, false, false).opacity, 0.45);
    // The pressed opacity of 0.75 shows only while the button is enabled.
    EXPECT_DOUBLE_EQ(
        WorkspaceCapsuleButtonLook::resolve(false, false, false, ColorScheme::light, true, true).opacity, 0.75);
    const auto compact = WorkspaceCapsuleButtonLook::resolve(false, false, true, ColorScheme::light, true, false);
    EXPECT_EQ(compact.fontSize, 12);
    EXPECT_EQ(compact.horizontalPadding, 10);
    EXPECT_EQ(compact.verticalPadding, 6);
    EXPECT_DOUBLE_EQ(TopActionButtonLook::resolve(true, ColorScheme::light).opacity, 0.6);
}

TEST(Theme, SchemeFromSettingLaunchSwitchAndPalette)
{
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(240, 240, 240));
    // With the system setting and no launch switch the window colour decides: 30 reads as dark,
    // 240 as light.
    EXPECT_EQ(Theme::resolve(AppTheme::system, std::nullopt, darkPalette), ColorScheme::dark);
    EXPECT_EQ(Theme::resolve(AppTheme::system, std::nullopt, lightPalette), ColorScheme::light);
    EXPECT_EQ(Theme::resolve(AppTheme::dark, std::nullopt, lightPalette), ColorScheme::dark);
    // The launch switch wins over both a dark setting and a dark palette.
    EXPECT_EQ(Theme::resolve(AppTheme::dark, AppTheme::light, darkPalette), ColorScheme::light);

    Theme& theme = Theme::shared();
    // Kept to show at the end that going back to system restores the palette exactly.
    const QPalette before = QApplication::palette();
    QSignalSpy changed(&theme, &Theme::changed);
    theme.setPreference(AppTheme::dark);
    EXPECT_TRUE(theme.isDark());
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    theme.setPreference(AppTheme::light);
    EXPECT_EQ(theme.colorScheme(), ColorScheme::light);
    // Two real changes, dark and light. The count relies on the shared theme not starting out with
    // the dark preference, since setting the same value again emits nothing.
    EXPECT_EQ(changed.count(), 2);
    theme.setPreference(AppTheme::light);
    EXPECT_EQ(changed.count(), 2);
    theme.setAccentColor(AppAccentColor::green);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(theme.accentColor(), Theme::accentColor(AppAccentColor::green));
    theme.setAccentColor(AppAccentColor::blue);
    theme.setPreference(AppTheme::system);
    EXPECT_EQ(QApplication::palette(), before);
}

TEST(Theme, FollowsTheAppearanceSettings)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    {
        // The settings live only in this block, while the shared theme that follows them lives on,
        // so the followed object goes away first.
        AppearanceSettings appearance(defaults);
        appearance.theme = AppTheme::dark;
        // follow takes over the current value at once; later assignments to the settings reach the
        // theme without another call.
        Theme::shared().follow(appearance);
        EXPECT_TRUE(Theme::shared().isDark());
        appearance.theme = AppTheme::light;
        EXPECT_EQ(Theme::shared().colorScheme(), ColorScheme::light);
        appearance.accentColor = AppAccentColor::orange;
        EXPECT_EQ(Theme::shared().accentColor(), Theme::accentColor(AppAccentColor::orange));
    }
    // The settings are gone: the theme keeps what it had and stays usable.
    Theme::shared().setAccentColor(AppAccentColor::blue);
    Theme::shared().setPreference(AppTheme::system);
    EXPECT_EQ(Theme::shared().preference(), AppTheme::system);
}

TEST(IconRegistry, EveryMappedSymbolDrawsAndUnknownNamesFallBack)
{
    const QStringList symbols { "note.text", "star.fill", "waveform", "house.fill", "person.2.fill", "magnifyingglass",
        "record.circle", "mic.fill", "play.rectangle.fill", "checklist", "rectangle.dashed.badge.record",
        "chevron.right", "folder", "folder.fill", "folder.badge.plus", "pencil", "trash", "gearshape.fill",
        "exclamationmark.bubble", "stop.fill" };
    for (const QString& symbol : symbols) {
        ASSERT_TRUE(IconRegistry::contains(symbol)) << symbol.toStdString();
        EXPECT_TRUE(QFile::exists(IconRegistry::resourcePath(symbol))) << symbol.toStdString();
        // Drawn in red so that painted pixels can be told from empty ones. A file can exist and
        // still render nothing, which the count below would catch.
        const QImage image = IconRegistry::pixmap(symbol, Qt::red, 24).toImage();
        int red = 0;
        // A pixel counts when it is more than half opaque and strongly red, so faint edges are
        // left out.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += qAlpha(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) > 200 ? 1 : 0;
        EXPECT_GT(red, 10) << symbol.toStdString();
    }
    EXPECT_FALSE(IconRegistry::contains("no.such.symbol"));
    const QImage unknown = IconRegistry::pixmap("no.such.symbol", Qt::black, 24).toImage();
    // An unknown name is not an error and not a blank: it draws the question mark icon, pixel for
    // pixel.
    EXPECT_EQ(unknown, IconRegistry::pixmap("questionmark.circle", Qt::black, 24).toImage());
}

TEST(WorkspaceViews, BadgeFillIsTheSameInBothSchemesAndTheBackdropTakesNoClicks)
{
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this the corner check below would mean
    // nothing.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        WorkspaceIconBadge::paint(painter, QPointF(0, 0), 28, "folder", WorkspaceIconTone::teal);
    }
    // Rounded corners leave the very corner clear; the edge's middle is the fill.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The symbol takes 15.68 of the 28, which leaves about 6 on either side when centred, so x = 2
    // meets plain fill.
    const QColor side = image.pixelColor(2, 14);
    EXPECT_NEAR(side.red(), badgeFill(WorkspaceIconTone::teal).red(), 24);
    EXPECT_NEAR(side.green(), badgeFill(WorkspaceIconTone::teal).green(), 24);

    WorkspaceSidebarBackdrop backdrop;
    // With this attribute mouse events go to the widgets beneath the backdrop.
    EXPECT_TRUE(backdrop.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(WorkspaceSidebarBackdrop::fill(ColorScheme::light), workspaceChromeTint(ColorScheme::light));
}

} // namespace
} // namespace corvane
