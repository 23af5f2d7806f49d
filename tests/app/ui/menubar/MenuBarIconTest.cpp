/*
 * Checks what the tray icon shows: the countdown label picked from a list of events, the shortened
 * title and tooltip, the drawn glyph and the clock behind the countdown. The label and drawing
 * functions are static and take the time, colours and size as arguments, so most checks are plain
 * calls compared with fixed answers. Drawn icons are judged by scanning their pixels. Only the
 * clock keeps state; it moves when the fake clock beneath it is advanced.
 */
#include "app/ui/menubar/MenuBarIcon.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/menubar/MenuBarClock.h"
#include "tests/support/FakeClock.h"

#include <QSignalSpy>

#include <QPainter>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QDateTime kMenuBarNow(QDate(2026, 3, 11), QTime(10, 0), Qt::UTC);

// A meeting `startSeconds` from now lasting `lengthSeconds` (no end when 0).
UnifiedCalendarEvent menuBarEvent(
    const QString& title, qint64 startSeconds, qint64 lengthSeconds = 1800, bool link = true, bool allDay = false)
{
    UnifiedCalendarEvent event;
    event.id = title;
    event.title = title;
    event.startDate = kMenuBarNow.addSecs(startSeconds);
    // Zero leaves the end unset, which is how the cases below build a meeting without an end.
    if (lengthSeconds > 0)
        event.endDate = event.startDate->addSecs(lengthSeconds);
    if (link)
        event.meetingLink = QStringLiteral("https://meet.google.com/abc-defg-hij");
    event.isAllDay = allDay;
    return event;
}

// Joins the chosen event's title to its label, so one comparison checks both which event won and
// what it says. Nullopt means that no event qualified.
std::optional<QString> menuBarLabel(const std::vector<UnifiedCalendarEvent>& events, bool onlyMeetings = true)
{
    const auto remaining = MenuBarIcon::remainingTimeLabel(events, kMenuBarNow, onlyMeetings);
    if (!remaining)
        return std::nullopt;
    return remaining->event.title + QStringLiteral(": ") + remaining->label;
}

TEST(MenuBarIconTest, TheLabelCountsDownTheMeetingUnderWayOrAboutToStart)
{
    // A meeting is under way from its start up to, but not including, its end. Time left is
    // rounded down (659 - 600 = 59 s gives "<1m", 119 s gives "1m"), while time until a start is
    // rounded up (10 s gives "in 1m"). Starts up to 900 s ahead count, 901 s does not. A running
    // meeting beats an upcoming one; between two running ones the list order decides, not the
    // earlier start.
    const struct {
        const char* name;
        std::vector<UnifiedCalendarEvent> events;
        std::optional<QString> label;
    } cases[] = {
        { "starts now: in progress", { menuBarEvent("Standup", 0, 1800) }, "Standup: 30m left" },
        { "ends now: over", { menuBarEvent("Standup", -1800, 1800) }, std::nullopt },
        { "59 s left", { menuBarEvent("Standup", -600, 659) }, "Standup: <1m left" },
        { "60 s left", { menuBarEvent("Standup", -600, 660) }, "Standup: 1m left" },
        { "119 s left", { menuBarEvent("Standup", -600, 719) }, "Standup: 1m left" },
        { "120 s left", { menuBarEvent("Standup", -600, 720) }, "Standup: 2m left" },
        { "10 s ahead", { menuBarEvent("Review", 10) }, "Review: in 1m" },
        { "15 min ahead", { menuBarEvent("Review", 900) }, "Review: in 15m" },
        { "15 min 1 s ahead", { menuBarEvent("Review", 901) }, std::nullopt },
        { "in progress beats an earlier upcoming", { menuBarEvent("Soon", 300), menuBarEvent("Running", -300, 3600) },
            "Running: 55m left" },
        { "first of two in progress", { menuBarEvent("First", -60, 600), menuBarEvent("Second", -120, 3600) },
            "First: 9m left" },
        { "started without an end: nothing", { menuBarEvent("Open", -60, 0) }, std::nullopt },
        { "upcoming without an end counts", { menuBarEvent("Open", 120, 0) }, "Open: in 2m" },
        { "all-day", { menuBarEvent("Holiday", -60, 3600, true, true) }, std::nullopt },
        { "no link while only meetings count", { menuBarEvent("Focus", -60, 3600, false) }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menuBarLabel(c.events), c.label);
    }
    // Every event counts once the setting is off.
    EXPECT_EQ(menuBarLabel({ menuBarEvent("Focus", -60, 3600, false) }, false), QStringLiteral("Focus: 59m left"));
}

TEST(MenuBarIconTest, LongTitlesAreCutByCharactersAndTheTooltipCarriesTheMeeting)
{
    // Fourteen characters, one of them an emoji of five code points.
    const QString fourteen = QStringLiteral("Design 👩🏽‍💻 syncs");
    // QString counts UTF-16 units, 20 here, so cutting by size() would shorten a title that still
    // fits.
    ASSERT_GT(fourteen.size(), 14);
    EXPECT_EQ(MenuBarIcon::displayTitle(fourteen), fourteen);
    const QString fifteen = QStringLiteral("Design 👩🏽‍💻 syncs!");
    // Fifteen characters are one too many: twelve are kept and two dots added, fourteen again. The
    // emoji counts as one and is never split.
    EXPECT_EQ(MenuBarIcon::displayTitle(fifteen), QStringLiteral("Design 👩🏽‍💻 syn.."));

    // The title is cut by the same rule, "Weekly plann" being twelve characters, but the time
    // after it is kept whole.
    const MenuBarRemainingTime remaining { menuBarEvent("Weekly planning review", 300), QStringLiteral("in 5m") };
    EXPECT_EQ(MenuBarIcon::meetingText(remaining), QStringLiteral("Weekly plann.. · in 5m"));
    EXPECT_EQ(MenuBarIcon::toolTip(false, std::nullopt), QStringLiteral("Corvane"));
    // The meeting goes on a second line, in the same shortened form as the label; without a
    // meeting there is no second line.
    EXPECT_EQ(MenuBarIcon::toolTip(true, remaining), QStringLiteral("Corvane — Recording\nWeekly plann.. · in 5m"));
}

TEST(MenuBarIconTest, TheGlyphTakesTheLabelColourAndTheAccentWithADotWhileRecording)
{
    EXPECT_EQ(MenuBarIcon::glyphColor(false, ColorScheme::light), primaryLabel(ColorScheme::light));
    EXPECT_EQ(MenuBarIcon::glyphColor(false, ColorScheme::dark), primaryLabel(ColorScheme::dark));
    EXPECT_EQ(MenuBarIcon::glyphColor(true, ColorScheme::light), QColor::fromRgbF(0.42f, 0.13f, 0.91f));
    EXPECT_EQ(MenuBarIcon::glyphColor(true, ColorScheme::dark), QColor::fromRgbF(0.55f, 0.33f, 0.95f));

    // Looks for one fully opaque pixel within 2 of the colour in each channel. Blended edge pixels
    // are skipped, since their colour belongs partly to the background.
    auto hasColor = [](const QImage& image, const QColor& color) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255 && qAbs(pixel.red() - color.red()) < 3
                    && qAbs(pixel.green() - color.green()) < 3 && qAbs(pixel.blue() - color.blue()) < 3)
                    return true;
            }
        return false;
    };
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(int(scheme));
        const QImage idle = MenuBarIcon::image(false, scheme, 46);
        // Drawn at 46, so the vertical middle is row 23, where the dot is sampled below.
        const QImage recording = MenuBarIcon::image(true, scheme, 46);
        EXPECT_TRUE(hasColor(idle, MenuBarIcon::glyphColor(false, scheme)));
        EXPECT_FALSE(hasColor(idle, systemRed(scheme)));
        EXPECT_TRUE(hasColor(recording, MenuBarIcon::glyphColor(true, scheme)));
        EXPECT_TRUE(hasColor(recording, systemRed(scheme)));
        // The dot sits to the right of the glyph, centred on its height.
        EXPECT_EQ(recording.pixelColor(40, 23).rgb(), systemRed(scheme).rgb());
    }
    EXPECT_EQ(MenuBarIcon::accessibleLabel(false), QStringLiteral("Corvane"));
}

// The tray sits on the desktop's panel, whose colours need not be the
// application's: the glyph must read on the panel it is drawn on.
TEST(MenuBarIconTest, TheGlyphReadsOnThePanelWhateverTheApplicationsTheme)
{
    // How well the icon stands out from a panel: the largest contrast of
    // any opaque pixel drawn over it.
    auto bestContrast = [](const QImage& icon, const QColor& panel) {
        // The icon is painted over a filled panel first, so half-transparent pixels count with the
        // lightness they would really have there.
        QImage over(icon.size(), QImage::Format_ARGB32_Premultiplied);
        over.fill(panel);
        QPainter painter(&over);
        painter.drawImage(0, 0, icon);
        // Painting must be finished before the image is read back.
        painter.end();
        float best = 0;
        for (int y = 0; y < over.height(); ++y)
            for (int x = 0; x < over.width(); ++x)
                best = std::max(best, qAbs(over.pixelColor(x, y).lightnessF() - panel.lightnessF()));
        return best;
    };
    const QColor darkPanel(30, 30, 32);
    const QColor lightPanel(236, 236, 238);
    for (bool recording : { false, true }) {
        SCOPED_TRACE(recording);
        // Nothing known of the panel: it reads on both.
        // (The recording glyph is the brand's purple, of middle lightness.)
        const QImage unknown = MenuBarIcon::image(recording, MenuBarIcon::MenuBarPanel {}, 44);
        // A middle lightness cannot be far from both a dark and a light panel, so the recording
        // glyph has a lower bar to pass.
        const float enough = recording ? 0.35f : 0.6f;
        EXPECT_GT(bestContrast(unknown, darkPanel), enough);
        EXPECT_GT(bestContrast(unknown, lightPanel), enough);
        // A dark panel that asks for white icons gets one, though the
        // application is light.
        const MenuBarIcon::MenuBarPanel white { QColor(250, 250, 250) };
        // The panel gives the colour it wants for icons, not its background: a near-white icon
        // colour means a dark panel.
        EXPECT_EQ(MenuBarIcon::panelScheme(white), ColorScheme::dark);
        EXPECT_GT(bestContrast(MenuBarIcon::image(recording, white, 44), darkPanel), 0.5);
    }
    // The idle glyph must use the panel's own icon colour exactly, not merely some light one, so
    // the scan has no tolerance. It stops at the first match.
    const QImage idle = MenuBarIcon::image(false, MenuBarIcon::MenuBarPanel { QColor(250, 250, 250) }, 44);
    bool white = false;
    for (int y = 0; y < idle.height() && !white; ++y)
        for (int x = 0; x < idle.width() && !white; ++x)
            white = idle.pixelColor(x, y).alpha() == 255 && idle.pixelColor(x, y).rgb() == QColor(250, 250, 250).rgb();
    EXPECT_TRUE(white);
    // The reverse case: an almost black icon colour means a light panel.
    EXPECT_EQ(MenuBarIcon::panelScheme(MenuBarIcon::MenuBarPanel { QColor(20, 20, 20) }), ColorScheme::light);
}

// Ticks come every 30,000 ms counted from creation, not on the half minute of the wall clock.
TEST(MenuBarIconTest, TheClockTakesTheTimeAtCreationAndEveryThirtySeconds)
{
    FakeClock clock(kMenuBarNow);
    MenuBarClock menuClock(&clock);
    EXPECT_EQ(menuClock.now(), kMenuBarNow);
    QSignalSpy ticks(&menuClock, &MenuBarClock::nowChanged);
    clock.advance(29'999);
    EXPECT_EQ(ticks.count(), 0);
    EXPECT_EQ(menuClock.now(), kMenuBarNow);
    clock.advance(1);
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(menuClock.now(), kMenuBarNow.addSecs(30));
    // Advancing over two periods at once gives two ticks, at 60 and 90 seconds, so the total is
    // three and none is merged or lost.
    clock.advance(60'000);
    EXPECT_EQ(ticks.count(), 3);
    EXPECT_EQ(menuClock.now(), kMenuBarNow.addSecs(90));
}

} // namespace
} // namespace corvane::test
