/*
 * Renders the tour to PNG files in the light and dark themes: first each page after its animation,
 * then the shortcut picker while recording, with a recorded shortcut and with a preset. The page
 * scripts run on the fixture's fake clock, while the springs run on real time, so playOut() has to
 * serve both before save() grabs the widget.
 */
#include "app/look/Theme.h"
#include "app/ui/onboarding/HotkeyPickerModel.h"
#include "app/ui/onboarding/HotkeyPickerView.h"
#include "app/ui/onboarding/OnboardingTourView.h"
#include "app/ui/onboarding/TourSlideViews.h"
#include "tests/app/ui/onboarding/TourFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

namespace corvane::test {
namespace {

QString tourGalleryFolder()
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    return folder;
}

class TourGallery : public TourFixture {
protected:
    // Runs even when an assertion ends the test early, so the shared theme never stays on light or
    // dark.
    void TearDown() override { Theme::shared().setPreference(AppTheme::system); }

    // Lets the page's script run out and its springs settle.
    void playOut(qint64 scriptMs)
    {
        // Small steps with event handling in between let each change reach the widgets as it would
        // in real time: 1700 ms makes 34 steps of 50.
        for (qint64 t = 0; t < scriptMs; t += 50) {
            clock.advance(50);
            QCoreApplication::processEvents();
        }
        QTest::qWait(650);
    }
    void save(QWidget& view, const QString& name)
    {
        // The assertion returns from save() alone, so the caller goes on to the next picture after
        // a failed one.
        const QImage image = view.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(tourGalleryFolder()).filePath(name + QStringLiteral(".png"))));
    }
};

// Each page after its script, then the picker recording and holding a
// custom shortcut, light and dark, into PNGs for review.
TEST_F(TourGallery, PagesAndPickerLightAndDark)
{
    for (auto [theme, name] : { std::pair { AppTheme::light, "light" }, std::pair { AppTheme::dark, "dark" } }) {
        Theme::shared().setPreference(theme);
        TourModel::Dependencies deps;
        deps.hotkeys = hotkeys.get();
        deps.clock = &clock;
        OnboardingTourView view(std::move(deps));
        view.setAutoFillBackground(true);
        view.resize(620, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (int page = 0; page < TourModel::pageCount; ++page) {
            view.model().setCurrentPage(page);
            // Page 2 gets longer because its progress bar only starts filling at 1000 ms; the last
            // flag of the other pages comes by 1500 ms.
            playOut(page == 2 ? 2600 : 1700);
            save(view, QStringLiteral("tour-page%1-%2").arg(page).arg(QLatin1String(name)));
        }
        HotkeyPickerView* picker = view.dictationSlide()->picker();
        view.model().setCurrentPage(3);
        playOut(300);
        QTest::mouseClick(picker->customChip(), Qt::LeftButton);
        QTest::qWait(50);
        save(view, QStringLiteral("tour-picker-recording-%1").arg(QLatin1String(name)));
        // Sent to the window and not to a widget, so Qt delivers the key to whatever has the
        // focus, as with a real key press.
        QTest::keyClick(view.windowHandle(), Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
        QTest::qWait(50);
        save(view, QStringLiteral("tour-picker-custom-%1").arg(QLatin1String(name)));
        QTest::mouseClick(picker->presetChips()[1], Qt::LeftButton);
        QTest::qWait(50);
        save(view, QStringLiteral("tour-picker-altkey-%1").arg(QLatin1String(name)));
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            EXPECT_TRUE(screen.save(
                QDir(tourGalleryFolder()).filePath(QStringLiteral("tour-screen-%1.png").arg(QLatin1String(name)))));
        }
    }
}

} // namespace
} // namespace corvane::test
