// The meeting-detected card and the overlay window on the offscreen
// platform: layout, colours, hover, menu, size and placement.
#include "app/look/WorkspaceStyle.h"
#include "app/overlay/MeetingDetectionOverlayController.h"
#include "app/overlay/MeetingDetectionOverlayView.h"
#include "app/overlay/MeetingDetectionOverlayWindow.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/TakeNotesButtonWithMenu.h"
#include "core/util/Localized.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The four callbacks do nothing, so a card made here serves for layout, drawing and hover. Leaving
// out the title gives std::nullopt, which is not the same as passing an empty one.
std::unique_ptr<MeetingDetectionOverlayView> makePrompt(
    std::optional<QString> title, QIcon icon = QIcon(), QString app = QStringLiteral("Zoom"))
{
    auto view = std::make_unique<MeetingDetectionOverlayView>(
        std::move(app), std::move(icon), std::move(title), [] {}, [] {}, [] {}, [] {});
    // The view isn't shown here, and Qt runs a layout only on show or when its events are handled.
    // Sizing the view and activating the layout by hand gives the children their real geometry,
    // which the tests measure and sample.
    view->resize(view->sizeHint());
    view->layout()->activate();
    return view;
}

// The card as drawn, at one device pixel per point.
QImage drawn(QWidget& widget)
{
    // The image starts transparent and only DrawChildren is passed, which leaves out Qt's window
    // background. The alpha read back is therefore the card's own paint and shadow, with nothing
    // behind them.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// mapTo needs `top` to be an ancestor of `child`. The result is in the coordinates of `top`.
QPoint centreIn(const QWidget& child, const QWidget& top) { return child.mapTo(&top, child.rect().center()); }

QIcon solidIcon(const QColor& color)
{
    QPixmap pixmap(64, 32); // not square: scaled to fit
    pixmap.fill(color);
    return QIcon(pixmap);
}

TEST(MeetingPromptCardTest, TheSubtitleIsTheCalendarTitleWhenGivenElseTheAppName)
{
    // A null title and an empty one are different cases. std::nullopt falls back to the app name,
    // while an empty QString counts as a given title and leaves the subtitle empty.
    const struct {
        const char* name;
        std::optional<QString> title;
        QString expected;
    } cases[] = {
        { "app name", std::nullopt, QStringLiteral("Zoom") },
        { "calendar title", QStringLiteral("Weekly sync"), QStringLiteral("Weekly sync") },
        { "empty calendar title", QString(), QString() },
        { "markup stays text", QStringLiteral("<b>Budget</b>"), QStringLiteral("<b>Budget</b>") },
    };
    for (const auto& c : cases) {
        auto view = makePrompt(c.title);
        EXPECT_EQ(view->subtitleLabel()->text(), c.expected) << c.name;
        EXPECT_EQ(view->titleLabel()->text(), localized("meeting.label_detected", "Meeting detected")) << c.name;
    }
}

TEST(MeetingPromptCardTest, ALongTitleWrapsToTwoLinesAtMost)
{
    const QString title = QStringLiteral(
        "Quarterly business review with the northern region sales leadership, finance partners and the "
        "product marketing group, including the pricing follow-ups from last week");
    auto longView = makePrompt(title);
    // A one-line card is the baseline, so the height check below measures what the second line
    // adds, whatever the fonts here are.
    auto shortView = makePrompt(QStringLiteral("Standup"));
    OverlayTextLabel* subtitle = longView->subtitleLabel();
    // The lines are broken at the width the layout really gave the label. The ellipsis (U+2026) at
    // the end of the second shows that the rest was cut, not pushed to a third line.
    const QStringList lines = subtitle->linesAt(subtitle->width());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    const int lineHeight = QFontMetrics(uiFont(11)).lineSpacing();
    EXPECT_LT(subtitle->height(), 3 * lineHeight) << "room for two lines, not three";
    EXPECT_LE(subtitle->width(), MeetingDetectionOverlayView::subtitleMaxWidth);
    // Only the one extra line makes the card taller.
    EXPECT_LE(longView->cardSizeHint().height() - shortView->cardSizeHint().height(), lineHeight + 1);
    // 44 is also the least card height the window allows, so even a one-line card needs no
    // stretching in height.
    EXPECT_GE(shortView->cardSizeHint().height(), 44);
}

TEST(MeetingPromptCardTest, TheIconIsTheAppsOrAGreenCamera)
{
    auto bare = makePrompt(std::nullopt);
    auto withIcon = makePrompt(std::nullopt, solidIcon(QColor(200, 30, 30)));
    for (auto* view : { bare.get(), withIcon.get() }) {
        EXPECT_EQ(view->iconView()->size(), QSize(36, 36));
    }
    // The first sample is 6 points in from the left edge at half height: inside the square but
    // clear of the camera. The top left pixel of the same square lies outside its rounded corner,
    // so it must not be green.
    const QImage plain = drawn(*bare);
    const QRect icon(bare->iconView()->mapTo(bare.get(), QPoint()), QSize(36, 36));
    // Green in the corner of the square, white in the camera at its centre,
    // and the card (not green) just outside the rounded corner.
    EXPECT_EQ(plain.pixelColor(icon.topLeft() + QPoint(6, 18)).rgb(), overlayGreen().rgb());
    // A lightness above 200 is asked for instead of pure white, which leaves room for blended
    // edges in the drawn symbol.
    const QColor centre = plain.pixelColor(icon.center());
    EXPECT_GT(centre.lightness(), 200) << centre.name().toStdString();
    EXPECT_NE(plain.pixelColor(icon.topLeft()).rgb(), overlayGreen().rgb());

    const QImage image = drawn(*withIcon);
    const QRect place(withIcon->iconView()->mapTo(withIcon.get(), QPoint()), QSize(36, 36));
    // The 64 by 32 picture fitted to a width of 36 is 18 high, which leaves 9 rows free above and
    // below it. The centre is then the picture's red, and row 3 from the top is not.
    EXPECT_EQ(image.pixelColor(place.center()).rgb(), QColor(200, 30, 30).rgb());
    // A 2:1 picture fits the width and leaves the top rows alone.
    EXPECT_NE(image.pixelColor(place.center().x(), place.top() + 3).rgb(), QColor(200, 30, 30).rgb());
}

TEST(MeetingPromptCardTest, TheCardInvertsTheColourScheme)
{
    auto view = makePrompt(QStringLiteral("Weekly sync"));
    const struct {
        ColorScheme scheme;
        bool lightCard;
        QColor title;
    } cases[] = {
        { ColorScheme::dark, true, Qt::black },
        { ColorScheme::light, false, Qt::white },
    };
    for (const auto& c : cases) {
        // One view goes through both schemes, so the second round also proves that a card already
        // drawn takes on new colours. A dark scheme gives a light card with black text, a light
        // scheme the reverse.
        view->setColorScheme(c.scheme);
        EXPECT_EQ(view->titleLabel()->color(), c.title);
        const QImage image = drawn(*view);
        // Between the texts and the button: the bare card.
        const QPoint inside(int(view->cardRect().left() + 6), int(view->cardRect().center().y()));
        // The sample lies 6 points inside the card's left edge at half height, where only the
        // card's own fill is drawn.
        const QColor card = image.pixelColor(inside);
        EXPECT_EQ(card.lightness() > 128, c.lightCard) << card.name().toStdString();
        // The tolerance covers rounding to 8 bits: 0.92 is stored as 235 of 255, which reads back
        // as about 0.922, and 0.88 as 224, which reads back as about 0.878.
        EXPECT_NEAR(card.alphaF(), c.lightCard ? 0.92 : 0.88, 0.01);
        // Outside the card only its shadow: mostly transparent.
        EXPECT_LT(image.pixelColor(2, 2).alpha(), 40);
        EXPECT_GT(image.pixelColor(int(view->cardRect().center().x()), int(view->cardRect().bottom() + 6)).alpha(), 0)
            << "a shadow below the card";
    }
}

TEST(MeetingPromptCardTest, TheCloseButtonBrightensWhileThePointerIsAnywhereOnTheCard)
{
    auto view = makePrompt(std::nullopt);
    view->show();
    OverlayPlainButton* close = view->closeButton();
    EXPECT_EQ(close->accessibleName(), localized("Dismiss meeting detection"));
    EXPECT_EQ(close->size(), QSize(22, 22));
    EXPECT_EQ(close->symbol(), QStringLiteral("xmark"));
    EXPECT_DOUBLE_EQ(close->contentOpacity(), 0.7);

    // The pointer is put on the title, away from the close button, to show that the whole card
    // counts as the hover area and not just the button.
    const QPointF onText = centreIn(*view->titleLabel(), *view);
    // Enter and leave events are built and sent by hand, because no real pointer crosses the
    // widget here.
    QEnterEvent enter(onText, view->mapToGlobal(onText), view->mapToGlobal(onText));
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(view->isHovering());
    EXPECT_DOUBLE_EQ(close->contentOpacity(), 1.0);
    // In the shadow margin the pointer is off the card.
    QTest::mouseMove(view.get(), QPoint(3, 3));
    // (3, 3) is still inside the widget, so no leave event comes. The view has to work out from
    // the move's position that the pointer has left the card.
    EXPECT_DOUBLE_EQ(close->contentOpacity(), 0.7);
    QTest::mouseMove(view.get(), onText.toPoint());
    EXPECT_DOUBLE_EQ(close->contentOpacity(), 1.0);
    // The pointer was moved back onto the card first, so the drop to 0.7 here comes from the leave
    // event alone.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_DOUBLE_EQ(close->contentOpacity(), 0.7);
}

TEST(MeetingPromptCardTest, TheSplitButtonTakesNotesAndItsMenuNamesTheApp)
{
    // One counter per callback, so an action wired to the wrong one shows up in the counts.
    int taken = 0;
    int excluded = 0;
    int settings = 0;
    TakeNotesButtonWithMenu button(
        QStringLiteral("Zoom"), [&] { ++taken; }, [&] { ++excluded; }, [&] { ++settings; });
    button.resize(button.sizeHint());
    EXPECT_EQ(button.takeNotesButton()->text(), localized("meeting.button_take_notes", "Take Notes"));
    EXPECT_TRUE(button.menuButton()->accessibleName().isEmpty());
    EXPECT_EQ(button.menuButton()->symbol(), QStringLiteral("chevron.down"));
    button.takeNotesButton()->click();
    EXPECT_EQ(taken, 1);

    const QList<QAction*> actions = button.menu()->actions();
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(),
        fillPlaceholders(localized("meeting.button_dont_detect %@", "Don't Detect %@"), { QStringLiteral("Zoom") }));
    // The expected text above goes through the same lookup and filling as the button's. If the
    // placeholder were lost, both sides would still agree, so the app's name is looked for on its
    // own.
    EXPECT_TRUE(actions[0]->text().contains(QStringLiteral("Zoom")));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), localized("meeting.button_settings", "Meeting Settings..."));
    EXPECT_FALSE(actions[0]->icon().isNull());
    EXPECT_FALSE(actions[2]->icon().isNull());

    button.show();
    button.menuButton()->click();
    // The click returns while the menu is open, so the menu must be popped up without blocking. A
    // menu run with its own event loop would hold the test at the click.
    EXPECT_TRUE(button.menu()->isVisible());
    actions[0]->trigger();
    button.menu()->close();
    actions[2]->trigger();
    EXPECT_EQ(excluded, 1);
    EXPECT_EQ(settings, 1);

    // Green behind white text, with the thin divider between the halves.
    const QImage image = drawn(button);
    EXPECT_EQ(image.pixelColor(3, button.height() / 2).rgb(), overlayGreen().rgb());
}

// ---- The window

class FixedHintCard final : public OverlayCard {
public:
    // `hint` is the size of the card alone, without its shadow margin.
    explicit FixedHintCard(QSize hint)
        : OverlayCard(overlayGreen())
        , m_hint(hint)
    {
    }
    QSize sizeHint() const override
    {
        // The margin is added on all four sides, as the window expects a card's hint to include
        // it. Tests can then state plain card sizes such as 400 by 50.
        return m_hint + QSize(2 * OverlayCard::shadowMargin, 2 * OverlayCard::shadowMargin);
    }

private:
    QSize m_hint;
};

// The window asks for the screen area through a callback that reads `area` at each call, so a test
// can change the screen after the window is made. The callback holds `this`, so a window must not
// outlive the fixture; those made in a test body go first.
class OverlayWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<MeetingDetectionOverlayWindow> makeWindow()
    {
        MeetingDetectionOverlayWindow::Dependencies d;
        d.availableArea = [this] { return area; };
        // Without translucency the window takes the path for a missing compositor: a mask instead
        // of a soft shadow, and fades that jump to their end value. Tests of the other path build
        // their own window.
        d.translucent = false;
        return std::make_unique<MeetingDetectionOverlayWindow>(d);
    }

    // std::nullopt stands for having no screen at all.
    std::optional<QRect> area = QRect(0, 0, 1280, 800);
};

TEST_F(OverlayWindowTest, IsAFramelessToolWindowThatNeverTakesTheFocus)
{
    auto window = makeWindow();
    const Qt::WindowFlags flags = window->windowFlags();
    // Some of these flags, such as Qt::Tool, are made of several bits. testFlag is true only when
    // all of them are set.
    for (Qt::WindowType flag : { Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
             Qt::WindowDoesNotAcceptFocus, Qt::NoDropShadowWindowHint })
        EXPECT_TRUE(flags.testFlag(flag)) << int(flag);
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    // The size of the card before any content is set.
    EXPECT_EQ(window->cardSize(), QSize(380, 60));
    auto translucent = std::make_unique<MeetingDetectionOverlayWindow>(
        MeetingDetectionOverlayWindow::Dependencies { [this] { return area; }, true });
    EXPECT_TRUE(translucent->testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(OverlayWindowTest, SizesTheCardToAtLeast340By44AndPlacesItTopRight)
{
    const struct {
        const char* name;
        QSize hint;
        QSize card;
    } sizes[] = {
        { "narrow", QSize(300, 30), QSize(340, 44) },
        { "wide", QSize(400, 50), QSize(400, 50) },
        { "tall", QSize(200, 80), QSize(340, 80) },
    };
    for (const auto& s : sizes) {
        // Each side is raised to its minimum on its own: 200 by 80 becomes 340 by 80, with the
        // height left alone.
        EXPECT_EQ(MeetingDetectionOverlayWindow::cardSizeFor(s.hint), s.card) << s.name;
        auto window = makeWindow();
        window->setContent(std::make_unique<FixedHintCard>(s.hint));
        EXPECT_EQ(window->cardSize(), s.card) << s.name;
        // The card, not the window with its shadow margin, sits 16 from the
        // right and 8 from the top.
        const QRect card(window->pos() + QPoint(OverlayCard::shadowMargin, OverlayCard::shadowMargin), s.card);
        // x() + width() is used because QRect::right() is one less than the true edge. For the 400
        // wide card x is 864, and 864 + 400 = 1264 = 1280 - 16.
        EXPECT_EQ(card.x() + card.width(), 1280 - 16) << s.name;
        EXPECT_EQ(card.y(), 8) << s.name;
        // The content fills the whole window, margin included, since the card paints its own
        // shadow there.
        EXPECT_EQ(window->content()->geometry(), window->rect()) << s.name;
    }

    const struct {
        const char* name;
        QRect area;
        QPoint cardOrigin;
    } layouts[] = {
        { "one screen", QRect(0, 0, 1280, 800), QPoint(1280 - 400 - 16, 8) },
        { "primary right of another, below a top bar", QRect(1920, 27, 2560, 1413),
            QPoint(1920 + 2560 - 400 - 16, 27 + 8) },
        { "primary left of another", QRect(-1440, 0, 1440, 900), QPoint(-400 - 16, 8) },
    };
    for (const auto& l : layouts) {
        // The position returned is the window's corner, and adding the margin gives the card's. On
        // the area starting at (1920, 27) the card lands at (4064, 35); on the one left of the
        // origin its x is -416.
        const QPoint origin = MeetingDetectionOverlayWindow::topRightPosition(l.area, QSize(400, 50));
        EXPECT_EQ(origin + QPoint(OverlayCard::shadowMargin, OverlayCard::shadowMargin), l.cardOrigin) << l.name;
    }
}

TEST_F(OverlayWindowTest, IsPlacedAgainWhenTheScreensChangeAndStaysWithoutAScreen)
{
    auto window = makeWindow();
    window->setContent(std::make_unique<FixedHintCard>(QSize(300, 40)));
    const QPoint first = window->pos();
    area = QRect(0, 0, 1920, 1080);
    window->screenParametersChanged();
    // The area grew from 1280 to 1920 wide, so the card moves right by the 640 difference. The top
    // is the same in both, so y stays.
    EXPECT_EQ(window->pos(), first + QPoint(640, 0));
    area.reset();
    window->screenParametersChanged();
    // This card is 420 wide where the last was 340, so with a screen known the window would move
    // left by 80. Without one it must stay put.
    window->setContent(std::make_unique<FixedHintCard>(QSize(420, 40)));
    EXPECT_EQ(window->pos(), first + QPoint(640, 0)) << "no screen: it keeps its place";
}

TEST_F(OverlayWindowTest, CutToTheCardWithoutACompositorAndReleasesTheCardWhenCleared)
{
    auto window = makeWindow();
    // The QPointer only watches. Ownership passes to the window through the unique_ptr on the next
    // line, and the pointer turns null once the card is destroyed.
    QPointer<OverlayCard> card = new FixedHintCard(QSize(360, 50));
    window->setContent(std::unique_ptr<OverlayCard>(card.data()));
    const QRegion mask = window->mask();
    EXPECT_FALSE(mask.contains(QPoint(2, 2))) << "the shadow margin is cut away";
    EXPECT_TRUE(mask.contains(window->rect().center()));
    window->clearContent();
    EXPECT_EQ(window->content(), nullptr);
    // content() is null at once, but the card itself may go through deleteLater. No event loop
    // runs here to carry that out, so the pending deletions are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(card.isNull());
}

TEST_F(OverlayWindowTest, FadesAreInstantWithoutACompositorAndEndAfterTheirTime)
{
    auto window = makeWindow();
    window->setContent(std::make_unique<FixedHintCard>(QSize(360, 50)));
    int ended = 0;
    window->fadeIn([&] { ++ended; });
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->alpha(), 1);
    QCoreApplication::processEvents();
    // The opacity has already jumped to 1, yet the callback still waits for the full fade time.
    // One pass of the event loop must not fire it.
    EXPECT_EQ(ended, 0);
    QTest::qWait(OverlayPanel::fadeInMs + 100);
    EXPECT_EQ(ended, 1);
    window->fadeOut([&] { ++ended; });
    EXPECT_DOUBLE_EQ(window->alpha(), 0);
    QTest::qWait(OverlayPanel::fadeOutMs + 100);
    EXPECT_EQ(ended, 2);
    EXPECT_TRUE(window->isVisible()) << "a fade-out leaves ordering out to its caller";
}

TEST_F(OverlayWindowTest, AReplacedFadeStillReportsItsEnd)
{
    // Made translucent so that the fade takes its real time and the second one can replace it
    // midway.
    auto window = std::make_unique<MeetingDetectionOverlayWindow>(
        MeetingDetectionOverlayWindow::Dependencies { [this] { return area; }, true });
    window->setContent(std::make_unique<FixedHintCard>(QSize(360, 50)));
    QStringList ended;
    window->fadeIn([&] { ended << QStringLiteral("in"); });
    window->fadeOut([&] { ended << QStringLiteral("out"); });
    QCoreApplication::processEvents();
    // The replaced fade-in reports within one pass of the event loop, not after its full time, and
    // the fade-out hasn't ended yet. Callers that wait for an end callback are thus not left
    // hanging, and the order is kept.
    EXPECT_EQ(ended, QStringList { QStringLiteral("in") });
    QTest::qWait(OverlayPanel::fadeOutMs + 150);
    // The extra parentheses keep the preprocessor from splitting the list at its comma into two
    // macro arguments.
    EXPECT_EQ(ended, (QStringList { QStringLiteral("in"), QStringLiteral("out") }));
    EXPECT_DOUBLE_EQ(window->alpha(), 0);
}

// The controller with its real window: one window for every prompt, shown,
// reported and closed.
TEST(MeetingOverlayRealWindowTest, ShowsReportsAndClosesThePromptInOneWindow)
{
    std::vector<QString> presented;
    MeetingDetectionOverlayController::Dependencies d;
    // The log callback is how the test learns that the prompt was reported as presented. Other
    // messages are ignored, so `presented` gains one entry per report.
    d.remoteLog.log = [&](const QString& message, RemoteLogger::Level, RemoteLogger::Category,
                          const RemoteLogger::Metadata& metadata) {
        if (message == QLatin1String("MeetingDetector: overlay presented"))
            presented.push_back(metadata.value(QStringLiteral("presentation_confirmed")));
    };
    MeetingDetectionOverlayController controller(d);
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    controller.showDetection(QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync"), QStringLiteral("d1"));
    auto* window = dynamic_cast<MeetingDetectionOverlayWindow*>(controller.overlayWindow());
    ASSERT_TRUE(window);
    // The wait covers the fade plus some slack, since the report is checked only after the prompt
    // has had time to come up.
    QTest::qWait(OverlayPanel::fadeInMs + 200);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(presented, std::vector<QString> { QStringLiteral("true") });
    const int windowsShown = int(QApplication::topLevelWidgets().size());

    // The second detection arrives while the first prompt is still open. Its card must replace the
    // old one inside the same window.
    controller.showDetection(QStringLiteral("Teams"), QIcon(), std::nullopt, QStringLiteral("d2"));
    QTest::qWait(OverlayPanel::fadeInMs + 200);
    EXPECT_EQ(controller.overlayWindow(), window);
    // The count takes in every top-level widget, menus too, so nothing of that kind from the
    // replaced card may be left behind either.
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsShown) << "no new window per card";
    EXPECT_GE(windowsShown, windowsBefore + 1);

    auto* prompt = dynamic_cast<MeetingDetectionOverlayView*>(window->content());
    ASSERT_TRUE(prompt);
    // The click goes through the whole close path: the fade-out, then the hiding of the window and
    // the release of its card. fadeOut alone leaves the window visible, so the controller has to
    // do the rest.
    QTest::mouseClick(prompt->closeButton(), Qt::LeftButton);
    QTest::qWait(OverlayPanel::fadeOutMs + 200);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->content(), nullptr);
    EXPECT_EQ(controller.currentOverlayKind(), std::nullopt);
}

} // namespace
} // namespace corvane::test
