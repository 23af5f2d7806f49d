// The meeting cards for review: each card in the real window on the screen
// and alone with its shadows on a desktop-like backdrop, in both schemes.
#include "app/overlay/AudioSilenceConfirmationOverlayView.h"
#include "app/overlay/AutoRecordingStartedOverlayView.h"
#include "app/overlay/CombinedMeetingReminderOverlayView.h"
#include "app/overlay/MeetingDetectionOverlayWindow.h"
#include "app/overlay/MeetingEndedOverlayView.h"
#include "app/overlay/MeetingReminderOverlayView.h"
#include "app/overlay/TranscriptionReadyOverlayView.h"
#include "platform/desktop/DesktopAnimations.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The folder that receives the pictures. CORVANE_GALLERY_DIR wins when it is set; otherwise it is
// corvane-gallery in the temporary folder. mkpath also makes missing parents and accepts a folder
// that exists, so repeated runs write over the same files.
QString cardsGalleryFolder()
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    return folder;
}

class CardsGalleryDesktop final : public DesktopAnimations {
public:
    // Motion stays on, so the auto-recording card is pictured with its ring as well as its light.
    bool reduceMotion() override { return false; }
};

const QString kGalleryLongTitle = QStringLiteral(
    "Quarterly business review with the northern region sales leadership and the product marketing group");

// Holds a factory and not a card, because a fresh card is needed for each picture: one is rendered
// alone, the other is given away to the window.
struct CardsGalleryCard {
    const char* name;
    std::function<std::unique_ptr<OverlayCard>()> make;
};

TEST(MeetingOverlayGallery, CardsOnTheScreen)
{
    // GTEST_SKIP leaves the test body, so on the offscreen platform the pictures of the cards
    // alone are not written either.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (run with -platform xcb under Xvfb)";
    const QString folder = cardsGalleryFolder();
    // Stands before the table because the auto-recording factory hands out its address; it has to
    // outlive the cards made from it.
    CardsGalleryDesktop desktop;
    // Mixed on purpose: a title too long for its row, a row without a link and so without a menu,
    // and a meeting starting now. Minutes that differ (5, 5, 0) also give the heading that names
    // no time.
    const QList<PendingMeetingReminder> three {
        { QUuid::createUuid(), kGalleryLongTitle, 5, QStringLiteral("https://meet.example/qbr") },
        { QUuid::createUuid(), QStringLiteral("Design review: onboarding flow"), 5, std::nullopt },
        { QUuid::createUuid(), QStringLiteral("1:1 with Priya"), 0, QStringLiteral("https://meet.example/priya") },
    };
    const CardsGalleryCard cards[] = {
        { "reminder",
            [] {
                return std::make_unique<MeetingReminderOverlayView>(
                    kGalleryLongTitle, 5, QStringLiteral("https://meet.example/qbr"), [] {}, [] {}, [] {}, [] {});
            } },
        { "reminder-no-link",
            [] {
                return std::make_unique<MeetingReminderOverlayView>(
                    QStringLiteral("Weekly sync"), 1, std::nullopt, [] {}, [] {}, [] {}, [] {});
            } },
        { "reminders-combined",
            [&] {
                return std::make_unique<CombinedMeetingReminderOverlayView>(
                    three, [](auto&) {}, [](auto&) {}, [](auto&) {}, [] {});
            } },
        { "auto-recording",
            [&] {
                return std::make_unique<AutoRecordingStartedOverlayView>(
                    QStringLiteral("Zoom"), QIcon(), kGalleryLongTitle, [] {}, [] {}, &desktop);
            } },
        { "silence",
            [] {
                return std::make_unique<AudioSilenceConfirmationOverlayView>(
                    QStringLiteral("Microsoft Teams"), [] {}, [] {}, [] {});
            } },
        { "meeting-ended",
            [] {
                return std::make_unique<MeetingEndedOverlayView>(QStringLiteral("Zoom"), QIcon(),
                    QStringLiteral("Weekly sync"), true, 3725.9, [] {}, [] {}, [] {}, [] { return qint64(5); });
            } },
        { "meeting-ended-idle",
            [] {
                return std::make_unique<MeetingEndedOverlayView>(QStringLiteral("Zoom"), QIcon(), kGalleryLongTitle,
                    false, 0, [] {}, [] {}, [] {}, [] { return qint64(5); });
            } },
        { "transcription-ready",
            [] {
                return std::make_unique<TranscriptionReadyOverlayView>(kGalleryLongTitle,
                    QStringLiteral("We agreed to ship the beta on the 14th"), [] {}, [] {});
            } },
    };
    // Eight cards in two schemes with two pictures each make 32 files, such as
    // card-silence-dark.png and screen-card-silence-dark.png.
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        const QString schemeName = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        for (const CardsGalleryCard& c : cards) {
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(c.name), schemeName);
            // The card alone over a backdrop, so the shadows show.
            auto loose = c.make();
            loose->setColorScheme(scheme);
            // The shadow falls outside the card, so the margin is added on both sides of the size
            // the window would give it.
            loose->resize(MeetingDetectionOverlayWindow::cardSizeFor(loose->cardSizeHint())
                + QSize(2 * OverlayCard::shadowMargin, 2 * OverlayCard::shadowMargin));
            // Twice the pixels with a ratio of 2 keeps the layout size and doubles the sharpness.
            // Without the ratio the card would fill just the top-left quarter of the sheet.
            QImage sheet(loose->size() * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(scheme == ColorScheme::light ? QColor(214, 222, 235) : QColor(38, 42, 52));
            // DrawChildren without DrawWindowBackground keeps the widget's own background from
            // covering the backdrop.
            loose->render(&sheet, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_TRUE(sheet.save(QDir(folder).filePath(QStringLiteral("card-%1.png").arg(name))));

            // The real window at the top-right of the screen.
            MeetingDetectionOverlayWindow window;
            auto card = c.make();
            card->setColorScheme(scheme);
            // The window owns the card from here on and the local pointer is null, so the scheme
            // is set before the move.
            window.setContent(std::move(card));
            window.fadeIn([] {});
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
            // Gives the fade time to run; a grab right after the exposure could catch a
            // half-transparent card.
            QTest::qWait(450);
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            // Leaves 20 pixels below the window for the surroundings, but does not reach past the
            // usable screen.
            const int height = std::min(area.height(), window.height() + 20);
            EXPECT_TRUE(screen.copy(QRect(area.right() - 620, area.top(), 620, height))
                            .save(QDir(folder).filePath(QStringLiteral("screen-card-%1.png").arg(name))));
            // Takes this card off the screen before the next one is grabbed.
            window.orderOut();
        }
    }
}

} // namespace
} // namespace corvane::test
