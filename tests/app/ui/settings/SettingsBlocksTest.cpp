/*
 * Checks the settings building blocks in two ways: style tables and resolve functions are compared
 * with expected values, and real widgets are laid out so that their geometry, fitted text and
 * drawn pixels can be read. Pixel tests mostly go through renderSettingsBlock, which hosts a
 * widget for a moment and hands it back to the caller, and colours are compared in
 * expectSettingsColour. The theme is shared state that some tests switch, so the fixture sets it
 * to light before and after each test. The last test draws a gallery of the blocks and saves one
 * picture per theme.
 */
#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/ui/common/SettingsPanel.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsRow.h"
#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/SettingsSidebarButton.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/settings/WorkspaceSoftTextFieldStyle.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::SettingsUI {
namespace {

using Tone = std::optional<WorkspaceIconTone>;
using Variant = WorkspaceControlButtonStyle::Variant;

QColor settingsRgba(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Compares channel by channel. The default tolerance is just over one 8-bit step (1/255 is about
// 0.0039), so a colour rounded to the next step still passes. Drawn pixels are checked more
// loosely: 0.01 allows two steps and 0.02 allows five.
void expectSettingsColour(
    const QColor& actual, const QColor& expected, const std::string& what, double tolerance = 0.004)
{
    EXPECT_NEAR(actual.redF(), expected.redF(), tolerance) << what;
    EXPECT_NEAR(actual.greenF(), expected.greenF(), tolerance) << what;
    EXPECT_NEAR(actual.blueF(), expected.blueF(), tolerance) << what;
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), tolerance) << what;
}

// Lays the widget out on an opaque background and draws it, as on screen.
QImage renderSettingsBlock(QWidget* widget, const QColor& background, QSize size = {})
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette p = host.palette();
    p.setColor(QPalette::Window, background);
    host.setPalette(p);
    // Without margins the widget starts at the image's origin, so at a device pixel ratio of 1
    // callers can use widget coordinates as pixel positions.
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setParent(&host);
    layout->addWidget(widget);
    // A default QSize is invalid, which selects the size the layout asks for.
    host.resize(size.isValid() ? size : host.sizeHint());
    host.show();
    // Lets the pending show and layout events run before the grab.
    QApplication::processEvents();
    const QImage image = host.grab().toImage();
    // The host would delete its children when it leaves scope. Taking the widget out first keeps
    // it alive, and the caller still has to delete it.
    widget->setParent(nullptr);
    return image;
}

class SettingsBlocks : public ::testing::Test {
protected:
    // The preference outlives a single test, so it is set on both sides: a test that ends in dark,
    // or stops early at a failed ASSERT, cannot pass that on to the next one.
    SettingsBlocks() { Theme::shared().setPreference(AppTheme::light); }
    ~SettingsBlocks() override { Theme::shared().setPreference(AppTheme::light); }

    test::TestHome home;
};

TEST_F(SettingsBlocks, ToneTablesOfRowsAndSections)
{
    // An empty tone is an expected result in its own right: the symbol gets the neutral look.
    const std::pair<const char*, Tone> rows[] = {
        { "speaker.wave.1.fill", WorkspaceIconTone::rose },
        { "globe", WorkspaceIconTone::blue },
        { "gear", std::nullopt },
        { "person.2.fill", WorkspaceIconTone::blue },
        { "waveform.badge.plus", WorkspaceIconTone::teal },
        { "testtube.2", WorkspaceIconTone::plum },
        { "note.text", WorkspaceIconTone::amber },
        { "bell.fill", WorkspaceIconTone::rose },
        // Names match whole, never by prefix.
        { "speaker.wave.2.fill", std::nullopt },
    };
    for (const auto& [name, tone] : rows)
        EXPECT_EQ(SettingsStyle::rowIconTone(QString::fromLatin1(name)), tone) << name;

    // The table is written by hand, so a section is covered once it has a line here.
    const std::pair<SettingsSection, Tone> sections[] = {
        { SettingsSection::account, WorkspaceIconTone::blue },
        { SettingsSection::team, WorkspaceIconTone::teal },
        { SettingsSection::appearance, WorkspaceIconTone::plum },
        { SettingsSection::permissions, std::nullopt },
        { SettingsSection::calendars, WorkspaceIconTone::amber },
        { SettingsSection::meetings, WorkspaceIconTone::teal },
        { SettingsSection::transcription, WorkspaceIconTone::plum },
        { SettingsSection::hotkeys, WorkspaceIconTone::blue },
        { SettingsSection::audio, WorkspaceIconTone::rose },
        { SettingsSection::storage, WorkspaceIconTone::teal },
        { SettingsSection::integrations, WorkspaceIconTone::teal },
        { SettingsSection::developer, WorkspaceIconTone::rose },
        { SettingsSection::about, std::nullopt },
    };
    for (const auto& [section, tone] : sections) {
        EXPECT_EQ(SettingsStyle::sidebarTone(section), tone) << toRaw(section).toStdString();
        // Every section's symbol has an icon of its own, not the fallback.
        EXPECT_TRUE(IconRegistry::contains(icon(section))) << icon(section).toStdString();
    }
}

TEST_F(SettingsBlocks, ButtonVariantsAtRestPressedAndDisabled)
{
    // Qt::transparent is black with zero alpha, and the comparison looks at red, green and blue
    // too. A clear fill or stroke therefore has to come back as transparent black, in dark
    // appearance as well.
    const QColor black = Qt::black, white = Qt::white, clear = Qt::transparent;
    // Opacity is kept apart from the colours. A disabled primary button expects a fill with full
    // alpha and an opacity of 0.6, not a fill already thinned to 0.6.
    struct Case {
        Variant variant;
        ColorScheme scheme;
        bool enabled, pressed;
        QColor label, fill, stroke;
        double opacity, inset;
    };
    const QColor darkSecondary = secondaryLabel(ColorScheme::dark);
    const QColor lightSecondary = secondaryLabel(ColorScheme::light);
    // Some cases are disabled and pressed at once, to pin that disabled wins. The light secondary
    // button then expects a fill of 0.025, not the pressed 0.08. Primary and secondary labels are
    // inset by 12, subtle and link labels by 9.
    const Case cases[] = {
        { Variant::primary, ColorScheme::light, true, false, white, black, clear, 1, 12 },
        { Variant::primary, ColorScheme::dark, true, false, black, white, clear, 1, 12 },
        { Variant::primary, ColorScheme::light, true, true, white, settingsRgba(0, 0, 0, 0.75), clear, 1, 12 },
        // Disabled: the full fill, drawn whole at 0.6, with a faint outline.
        { Variant::primary, ColorScheme::light, false, false, white, black, settingsRgba(0, 0, 0, 0.04), 0.6, 12 },
        { Variant::primary, ColorScheme::dark, false, true, black, white, settingsRgba(1, 1, 1, 0.04), 0.6, 12 },
        { Variant::secondary, ColorScheme::dark, true, false, white, settingsRgba(1, 1, 1, 0.055),
            settingsRgba(1, 1, 1, 0.09), 1, 12 },
        { Variant::secondary, ColorScheme::light, true, true, black, settingsRgba(0, 0, 0, 0.08),
            settingsRgba(0, 0, 0, 0.09), 1, 12 },
        { Variant::secondary, ColorScheme::light, false, true, black, settingsRgba(0, 0, 0, 0.025),
            settingsRgba(0, 0, 0, 0.04), 0.6, 12 },
        { Variant::subtle, ColorScheme::light, true, false, lightSecondary, settingsRgba(0, 0, 0, 0.035),
            settingsRgba(0, 0, 0, 0.06), 1, 9 },
        { Variant::subtle, ColorScheme::dark, true, true, darkSecondary, settingsRgba(1, 1, 1, 0.06),
            settingsRgba(1, 1, 1, 0.06), 1, 9 },
        { Variant::subtle, ColorScheme::dark, false, false, darkSecondary, settingsRgba(1, 1, 1, 0.025),
            settingsRgba(1, 1, 1, 0.04), 0.6, 9 },
        // A link never fills or strokes, pressed or disabled.
        { Variant::link, ColorScheme::light, true, true, lightSecondary, clear, clear, 1, 9 },
        { Variant::link, ColorScheme::dark, false, false, darkSecondary, clear, clear, 0.6, 9 },
    };
    for (const Case& c : cases) {
        const auto look = WorkspaceControlButtonStyle::resolve(c.variant, c.scheme, c.enabled, c.pressed);
        // The case number comes from the element's address, which works only while the loop takes
        // each case by reference.
        const std::string what = "case " + std::to_string(&c - cases);
        expectSettingsColour(look.label, c.label, what + " label");
        expectSettingsColour(look.fill, c.fill, what + " fill");
        expectSettingsColour(look.stroke, c.stroke, what + " stroke");
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << what;
        EXPECT_DOUBLE_EQ(look.horizontalInset, c.inset) << what;
    }
}

TEST_F(SettingsBlocks, DrawnButtonsShowTheirFillAndOpacity)
{
    // A disabled primary button on white: black at 0.6 over white.
    auto* disabled = new WorkspaceControlButton(QStringLiteral("Save"), Variant::primary);
    disabled->setEnabled(false);
    disabled->setFixedSize(120, 30);
    QImage image = renderSettingsBlock(disabled, Qt::white);
    // The sample lies at half height and 8 points in, before the label's inset of 12, so it hits
    // the fill and no text. Black at 0.6 over white leaves 0.4 of the white.
    expectSettingsColour(image.pixelColor(8, 15), settingsRgba(0.4, 0.4, 0.4), "disabled primary", 0.01);
    delete disabled;

    // A link in dark appearance leaves the background as it is.
    Theme::shared().setPreference(AppTheme::dark);
    // The background is near black rather than black or white so that even a faint fill would
    // show. White at 0.025 would lift 20 to about 26, a change of 0.023 against a tolerance of
    // 0.01.
    auto* link = new WorkspaceControlButton(QStringLiteral("Learn more"), Variant::link);
    link->setFixedSize(120, 30);
    image = renderSettingsBlock(link, QColor(20, 20, 20));
    expectSettingsColour(image.pixelColor(4, 15), QColor(20, 20, 20), "link", 0.01);
    delete link;

    // An enabled primary button in dark appearance is solid white.
    auto* done = new WorkspaceControlButton(QStringLiteral("Done"), Variant::primary);
    done->setFixedSize(100, 30);
    image = renderSettingsBlock(done, QColor(20, 20, 20));
    expectSettingsColour(image.pixelColor(8, 15), Qt::white, "primary dark", 0.01);
    EXPECT_GE(done->sizeHint().height(), 30);
    delete done;
}

TEST_F(SettingsBlocks, LongLabelsShrinkFirstThenAreCut)
{
    const QFont font = uiFont(13, QFont::Medium);
    const QString text = QStringLiteral("Download the on-device model");
    // The widths below are fractions of the measured text, so the cases hold whatever font the
    // machine supplies.
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    struct Case {
        qreal width;
        bool whole;
        qreal minScale, maxScale;
    };
    // Scaling stops at 0.85, and only then is text cut. If the text were 200 wide, 202 keeps it at
    // full size, 184 needs about 0.92, and 170.5 still fits whole just above the limit. At 120 the
    // limit leaves room for about 141 unscaled points, so the end is cut.
    const Case cases[] = {
        { natural + 2, true, 1, 1 },
        { natural * 0.92, true, 0.9, 0.94 },
        { natural * 0.85 + 0.5, true, 0.85, 0.87 },
        { natural * 0.6, false, 0.85, 0.85 },
    };
    for (const Case& c : cases) {
        const FittedLine line = FittedLine::fit(text, font, c.width);
        const std::string what = "width " + std::to_string(c.width);
        EXPECT_EQ(line.text == text, c.whole) << what;
        EXPECT_GE(line.scale, c.minScale - 1e-9) << what;
        EXPECT_LE(line.scale, c.maxScale + 1e-9) << what;
        if (!c.whole) {
            // U+2026 is the single ellipsis character, not three dots.
            EXPECT_TRUE(line.text.endsWith(QChar(0x2026))) << what;
            // The cut text is measured at full size and then scaled, which is the width it takes
            // up when drawn. Half a point is left for rounding.
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line.text) * line.scale, c.width + 0.5) << what;
        }
    }

    // Through the button itself: its insets leave the label less room.
    WorkspaceControlButton button(text, Variant::secondary);
    // The 24 is the secondary button's inset of 12 on both sides, so the label itself gets about
    // 0.6 of its natural width, as in the last case above.
    button.setFixedWidth(int(natural * 0.6) + 24);
    EXPECT_FALSE(button.fittedLabel().text == text);
    EXPECT_DOUBLE_EQ(button.fittedLabel().scale, 0.85);
    // After the insets 6 points remain over the truncated width, enough to make up for the
    // fraction that int() drops.
    button.setFixedWidth(int(natural) + 30);
    EXPECT_EQ(button.fittedLabel().text, text);
    EXPECT_DOUBLE_EQ(button.fittedLabel().scale, 1.0);

    // A menu label keeps a given width and cuts its title to it; without one
    // it is as wide as its content.
    WorkspaceMenuLabel fixed(QStringLiteral("Automatic (System Default Microphone)"), 140.0);
    // No layout manages this label, so it is given its size by hand before its fitted title is
    // read.
    fixed.resize(fixed.sizeHint());
    EXPECT_EQ(fixed.sizeHint().width(), 140);
    EXPECT_EQ(fixed.height(), 30);
    EXPECT_TRUE(fixed.fittedTitle().text.endsWith(QChar(0x2026)));
    WorkspaceMenuLabel free(QStringLiteral("English"));
    free.resize(free.sizeHint());
    EXPECT_EQ(free.fittedTitle().text, QStringLiteral("English"));
    EXPECT_GT(free.sizeHint().width(), 60);
}

TEST_F(SettingsBlocks, GroupsAndRowsLeaveNoSpaceForWhatTheyLack)
{
    // An untitled group is its card alone.
    auto* untitled = new SettingsGroup;
    untitled->addRow(
        new SettingsRow(QStringLiteral("Launch at login"), std::nullopt, std::nullopt, new SettingsSwitch));
    // Both groups become children of this host through its layout, so they are deleted with it.
    QWidget hostA;
    auto* la = new QVBoxLayout(&hostA);
    la->setContentsMargins(0, 0, 0, 0);
    la->addWidget(untitled);
    // The host is exactly as high as its content asks for. Any spare height could stretch the
    // group and blur the comparison with its card.
    hostA.resize(480, hostA.sizeHint().height());
    hostA.show();
    QApplication::processEvents();
    EXPECT_EQ(untitled->titleLabel(), nullptr);
    EXPECT_EQ(untitled->panel()->y(), 0);
    EXPECT_EQ(untitled->height(), untitled->panel()->height());
    EXPECT_EQ(untitled->panel()->cornerRadius(), 18);

    // A titled one puts its caption, 12 points apart, over the card.
    auto* titled = new SettingsGroup(QStringLiteral("Startup"));
    titled->addRow(new SettingsRow(QStringLiteral("Launch at login"), std::nullopt, std::nullopt, new SettingsSwitch));
    la->addWidget(titled);
    hostA.resize(480, hostA.sizeHint().height());
    // The host is already visible, so the added group gets its place only once the pending layout
    // events have run.
    QApplication::processEvents();
    ASSERT_NE(titled->titleLabel(), nullptr);
    EXPECT_EQ(titled->panel()->y(), titled->titleLabel()->height() + 12);
    EXPECT_EQ(titled->titleLabel()->contentsMargins().left(), 4);
    EXPECT_EQ(titled->titleLabel()->font().pixelSize(), 12);

    // Rows: no badge and no subtitle start with the title at the padding.
    struct Case {
        std::optional<QString> icon;
        std::optional<QString> subtitle;
        int titleX;
    };
    // The badge case adds up the padding of 16, the badge of 24 and the gap of 12, so the title
    // starts at 52. A subtitle does not move the title sideways.
    const Case cases[] = {
        { std::nullopt, std::nullopt, 16 },
        { QStringLiteral("globe"), std::nullopt, 16 + 24 + 12 },
        { std::nullopt, QStringLiteral("Starts when you log in"), 16 },
    };
    for (const Case& c : cases) {
        SettingsRow row(QStringLiteral("Launch at login"), c.subtitle, c.icon, new SettingsSwitch);
        row.resize(480, row.sizeHint().height());
        row.show();
        QApplication::processEvents();
        EXPECT_EQ(row.titleLabel()->x(), c.titleX) << &c - cases;
        // Parts a row lacks are not created at all, so their accessors return null and callers
        // have to check.
        EXPECT_EQ(row.badge() != nullptr, c.icon.has_value());
        EXPECT_EQ(row.subtitleLabel() != nullptr, c.subtitle.has_value());
        EXPECT_EQ(row.titleLabel()->font().pixelSize(), 13);
        if (!c.subtitle) {
            // The height is the padding of 12 above and below the taller of title and control. A
            // subtitle adds to the text, so the formula is checked only without one.
            EXPECT_EQ(row.height(), 12 + std::max(row.titleLabel()->height(), row.control()->height()) + 12);
        }
        // The control sits at the trailing edge.
        EXPECT_EQ(row.control()->geometry().right(), 480 - 16 - 1);
    }
}

TEST_F(SettingsBlocks, DrawnColoursOfPanesBadgesAndSidebarEntries)
{
    for (auto [theme, scheme] :
        { std::pair { AppTheme::light, ColorScheme::light }, std::pair { AppTheme::dark, ColorScheme::dark } }) {
        // Set before the widgets are built, so that building and drawing both happen under the
        // theme being checked.
        Theme::shared().setPreference(theme);
        auto* pane = new SettingsSectionContainer(
            QStringLiteral("Audio"), QStringLiteral("speaker.wave.2.fill"), std::nullopt);
        auto* group = new SettingsGroup;
        group->addRow(new SettingsRow(
            QStringLiteral("Ducking"), std::nullopt, QStringLiteral("speaker.wave.1.fill"), new SettingsSwitch));
        group->addRow(new SettingsRow(QStringLiteral("Advanced"), std::nullopt, QStringLiteral("gear"), nullptr));
        pane->addContent(group);
        // Magenta stands behind the pane so that any part the pane fails to paint shows up
        // clearly. The fixed size keeps the sample points below in place.
        const QImage image = renderSettingsBlock(pane, Qt::magenta, QSize(600, 400));
        const std::string what = scheme == ColorScheme::dark ? "dark" : "light";
        // The pane's own background, near the bottom right.
        expectSettingsColour(
            image.pixelColor(590, 390), SettingsStyle::paneBackground(scheme), what + " background", 0.01);
        // The header badge is 36 points at the padding, neutral without a tone.
        expectSettingsColour(image.pixelColor(28 + 3, 28 + 18), badgeFill(std::nullopt), what + " header badge", 0.02);
        // The rows' badges: the left edge at mid-height is the plain fill.
        const QList<SettingsRow*> rows = pane->findChildren<SettingsRow*>();
        // Stops here on a wrong count, since the loop would otherwise pass without having checked
        // both badges.
        ASSERT_EQ(rows.size(), 2);
        for (SettingsRow* row : rows) {
            // The pane fills the whole image, so a point mapped to the pane is also a pixel
            // position. The 12 is half the badge's height of 24.
            const QPoint at = row->badge()->mapTo(pane, QPoint(3, 12));
            // The expected symbol is chosen by the row's title, so the check does not depend on
            // the order in which the rows are found.
            const QColor expected = badgeFill(SettingsStyle::rowIconTone(row->titleLabel()->text() == "Ducking"
                    ? QStringLiteral("speaker.wave.1.fill")
                    : QStringLiteral("gear")));
            expectSettingsColour(image.pixelColor(at), expected, what + " row badge", 0.02);
        }
        // This deletes the group and the rows too, so the pointers in the list are not to be used
        // afterwards.
        delete pane;

        // A selected sidebar entry: its capsule at 0.14 (dark) or 0.10 (light).
        auto* entry = new SettingsUI::SettingsSidebarButton(SettingsSection::hotkeys);
        entry->setSelected(true);
        const QColor base = scheme == ColorScheme::dark ? QColor(Qt::black) : QColor(Qt::white);
        const QImage row = renderSettingsBlock(entry, base, QSize(220, entry->sizeHint().height()));
        const double a = scheme == ColorScheme::dark ? 0.14 : 0.10;
        // The capsule is white over black in dark appearance, giving 0.14, and black over white in
        // light, giving 1 - 0.10 = 0.90. The sample at 200 of 220 lies near the trailing end, away
        // from the title.
        const double v = scheme == ColorScheme::dark ? a : 1 - a;
        expectSettingsColour(
            row.pixelColor(200, row.height() / 2), settingsRgba(v, v, v), what + " selected entry", 0.01);
        EXPECT_EQ(entry->sizeHint().height(), 24 + 2 * 6);
        EXPECT_EQ(entry->item().titleFont().weight(), QFont::DemiBold);
        delete entry;
    }
}

TEST_F(SettingsBlocks, SidebarEntriesNameTheirSectionForAssistiveTechnology)
{
    SettingsSidebarButton hotkeys(SettingsSection::hotkeys);
    // The object name is built from the title shown to the user, not from the enumerator. Changing
    // a section's title therefore changes the name that UI automation looks up.
    EXPECT_EQ(hotkeys.objectName(), QStringLiteral("settings.section.Keyboard Shortcuts"));
    EXPECT_EQ(hotkeys.accessibleName(), QStringLiteral("Keyboard Shortcuts"));
    EXPECT_EQ(hotkeys.item().titleFont().weight(), QFont::Medium);
    // Selecting an entry that already exists must update its font, not only one selected before it
    // is first drawn.
    hotkeys.setSelected(true);
    EXPECT_EQ(hotkeys.item().titleFont().weight(), QFont::DemiBold);
    SettingsSidebarButton audio(SettingsSection::audio);
    EXPECT_EQ(audio.objectName(), QStringLiteral("settings.section.Audio"));
}

TEST_F(SettingsBlocks, SoftTextFieldFollowsItsEnabledState)
{
    QLineEdit field;
    WorkspaceSoftTextFieldStyle::apply(&field);
    EXPECT_FALSE(field.hasFrame());
    // The field has been neither shown nor laid out, so the height must come from apply itself.
    EXPECT_EQ(field.height(), 30);
    EXPECT_EQ(field.textMargins().left(), 10);
    expectSettingsColour(field.palette().color(QPalette::Active, QPalette::Text), Qt::black, "enabled text");
    // No events are processed between this call and the check, so the style has to react within
    // setEnabled. The Active group is read in both states, which means its text colour must be
    // rewritten; relying on the palette's Disabled group would not pass.
    field.setEnabled(false);
    expectSettingsColour(
        field.palette().color(QPalette::Active, QPalette::Text), secondaryLabel(ColorScheme::light), "disabled text");
    // resolve takes the scheme as an argument, so dark can be checked while the shared theme stays
    // light.
    const auto enabled = WorkspaceSoftTextFieldStyle::resolve(ColorScheme::dark, true);
    expectSettingsColour(enabled.fill, settingsRgba(1, 1, 1, 0.045), "fill");
    expectSettingsColour(enabled.outline, settingsRgba(1, 1, 1, 0.10), "outline");
    const auto off = WorkspaceSoftTextFieldStyle::resolve(ColorScheme::light, false);
    expectSettingsColour(off.fill, settingsRgba(0, 0, 0, 0.025), "disabled fill");
    expectSettingsColour(off.outline, settingsRgba(0, 0, 0, 0.06), "disabled outline");
}

// Every block on one pane, light and dark, saved for a person to look at.
QWidget* settingsBlocksGallery()
{
    // The pane is returned without a parent, so the caller owns it and everything added to it.
    auto* pane = new SettingsSectionContainer(
        QStringLiteral("Appearance"), QStringLiteral("paintbrush.fill"), WorkspaceIconTone::plum);
    auto* general = new SettingsGroup(QStringLiteral("General"));
    auto* on = new SettingsSwitch;
    on->setChecked(true);
    general->addRow(new SettingsRow(QStringLiteral("Show menu bar icon"),
        QStringLiteral("Keep Corvane one click away in the menu bar"), QStringLiteral("globe"), on));
    general->addRow(new SettingsDivider);
    general->addRow(new SettingsRow(QStringLiteral("Language"), std::nullopt, QStringLiteral("speaker.wave.1.fill"),
        new WorkspaceMenuLabel(QStringLiteral("English"), 160.0)));
    general->addRow(new SettingsDivider);
    general->addRow(
        new SettingsRow(QStringLiteral("Launch at login"), std::nullopt, QStringLiteral("gear"), new SettingsSwitch));
    pane->addContent(general);

    auto* buttons = new SettingsGroup;
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    // A plain widget brings no padding of its own. These margins match the 16 and 12 that settings
    // rows use, so the buttons line up with the rows.
    row->setContentsMargins(16, 12, 16, 12);
    // Each variant's number picks its caption, so the captions must stay in the order of the enum.
    for (auto variant : { Variant::primary, Variant::secondary, Variant::subtle, Variant::link })
        row->addWidget(new WorkspaceControlButton(
            QStringList { "Primary", "Secondary", "Subtle", "Link" }[int(variant)], variant));
    auto* disabled = new WorkspaceControlButton(QStringLiteral("Disabled"), Variant::primary);
    disabled->setEnabled(false);
    row->addWidget(disabled);
    auto* narrow = new WorkspaceControlButton(QStringLiteral("A label far too long for it"), Variant::secondary);
    // Two insets of 12 leave 96 points for the label, which forces it to shrink or be cut in the
    // picture.
    narrow->setFixedWidth(120);
    row->addWidget(narrow);
    row->addWidget(new WorkspaceIconControlLabel(QStringLiteral("gear")));
    // Takes up the spare width so that the buttons are not stretched across the line.
    row->addStretch(1);
    buttons->addRow(line);
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Custom app name"));
    WorkspaceSoftTextFieldStyle::apply(field);
    field->setFixedWidth(200);
    buttons->addRow(new SettingsRow(
        QStringLiteral("Add app"), QStringLiteral("Type an application's name"), QStringLiteral("video.fill"), field));
    pane->addContent(buttons);

    auto* sidebar = new QWidget;
    auto* list = new QVBoxLayout(sidebar);
    list->setSpacing(3);
    for (auto section : { SettingsSection::account, SettingsSection::hotkeys, SettingsSection::about }) {
        auto* entry = new SettingsSidebarButton(section);
        // One entry is selected and two are not, so the picture shows both looks side by side.
        entry->setSelected(section == SettingsSection::hotkeys);
        entry->setFixedWidth(220);
        list->addWidget(entry);
    }
    pane->addContent(sidebar);
    return pane;
}

TEST_F(SettingsBlocks, GalleryRendersLightAndDarkForReview)
{
    // The environment variable chooses the folder; when it is unset, the pictures go to the
    // system's temporary folder. File names are fixed per theme, so a new run replaces the earlier
    // pictures.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    for (auto [theme, name] : { std::pair { AppTheme::light, "light" }, std::pair { AppTheme::dark, "dark" } }) {
        Theme::shared().setPreference(theme);
        // A new gallery is built for each theme, after the preference is set, and is freed at the
        // end of the round even if an ASSERT returns early.
        std::unique_ptr<QWidget> gallery(settingsBlocksGallery());
        gallery->resize(760, 640);
        gallery->show();
        QApplication::processEvents();
        const QImage image = gallery->grab().toImage();
        // The result of mkpath is not looked at above, so a folder that could not be created shows
        // up here as a failed save.
        ASSERT_TRUE(image.save(folder + QStringLiteral("/settings-blocks-%1.png").arg(QLatin1String(name))));
        // The sample is 10 points in from the bottom right corner of the 760 by 640 pane, clear of
        // the groups, so it shows the bare background.
        expectSettingsColour(image.pixelColor(750, 630),
            SettingsStyle::paneBackground(theme == AppTheme::dark ? ColorScheme::dark : ColorScheme::light),
            std::string(name) + " background", 0.01);
    }
}

} // namespace
} // namespace corvane::SettingsUI
