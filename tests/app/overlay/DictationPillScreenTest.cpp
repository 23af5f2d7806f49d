#include "app/overlay/DictationPillPanel.h"
#include "app/overlay/UnifiedDictationPillView.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/overlay/StillDesktop.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {

// The resting pill's breaths come from the outline's levels kept on the X
// server: they reach the screen with the pill painted only to draw a level
// once, and once the pill is painted for anything else, no kept frame covers
// it. In an opaque window and in a translucent one, whose pixels carry alpha.
TEST(DictationPillOnTheScreen, TheBreathingReachesTheScreenWithoutRepaintsAndGivesWayToThem)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs X11 (run with -platform xcb under Xvfb)";
    for (const bool translucent : { false, true }) {
        SCOPED_TRACE(translucent ? "translucent" : "opaque");
        TestHome home;
        UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
        StillDesktop motion;
        DictationPillPanel::Dependencies d;
        d.defaults = &defaults;
        d.animations = &motion;
        d.translucent = translucent;
        DictationPillPanel panel(d);
        UnifiedDictationPill pill;
        pill.hotkeyString = QStringLiteral("Alt Space");
        pill.state = DictationPillState::idle();
        panel.setContent(pill);
        panel.setAlpha(1);
        panel.orderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        UnifiedDictationPillView& view = panel.pillView();
        const QRect area = view.pillRect().toAlignedRect().adjusted(-1, -1, 1, 1);
        const auto onScreen = [&] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(panel.winId(), area.x(), area.y(), area.width(), area.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // From the first kept level on, the window was painted as shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.keptBreathingLevels() > 0; }, 3000));
        const int keptBefore = view.keptBreathingLevels();
        PaintCounter counter;
        counter.watch(&view);
        QList<QImage> seen { onScreen() };
        for (int i = 0; i < 8; ++i) {
            QTest::qWait(250);
            if (!seen.contains(onScreen()))
                seen << onScreen();
        }
        // Each painting drew a level to keep, none a breath.
        EXPECT_GE(view.keptBreathingLevels(), 3);
        EXPECT_EQ(counter.of(&view), view.keptBreathingLevels() - keptBefore) << "a breath painted the pill again";
        EXPECT_GE(seen.size(), 3) << "the outline did not breathe on the screen";

        // A still outline at 25 %: the pill is painted once more, and the
        // screen shows that painting, not a kept breath: painting it again
        // changes nothing there.
        motion.set(true);
        QTest::qWait(400);
        EXPECT_EQ(view.keptBreathingLevels(), 0) << "what the kept levels show has changed";
        const QImage shown = onScreen();
        view.repaint();
        QTest::qWait(100);
        EXPECT_EQ(onScreen(), shown) << "a kept breath covers the painted pill";
        // A translucent window holds exactly what the pill paints.
        if (translucent) {
            EXPECT_EQ(shown, view.grab(area).toImage().convertToFormat(QImage::Format_RGB32));
        }
    }
}

} // namespace corvane::test
