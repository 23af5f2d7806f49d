// The dictation pill as a screen reader gets it: one button that says what
// the pill is doing and what a press does.
#include "app/overlay/UnifiedDictationPillView.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(DictationPillAccessible, OneButtonLabelledByItsStateThatTapsThePill)
{
    UnifiedDictationPillView view;
    int idleTaps = 0;
    int taps = 0;
    UnifiedDictationPill pill;
    pill.hotkeyString = QStringLiteral("Alt Space");
    pill.onIdleTap = [&] { ++idleTaps; };
    pill.onTap = [&] { ++taps; };
    view.model().setPill(pill);

    // Fetched once and used for both states below, so the texts have to follow the model whenever
    // they are read. Qt owns the interface; the test must not delete it.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->role(), QAccessible::Button);
    // The pill's parts are not exposed separately, so a reader meets a single element.
    EXPECT_EQ(access->childCount(), 0);
    EXPECT_EQ(access->text(QAccessible::Name), "Dictation");
    EXPECT_EQ(access->text(QAccessible::Description), "Starts dictation; or hold Alt Space");
    ASSERT_TRUE(access->actionInterface());
    // The same press action reaches onIdleTap while the pill rests and onTap while it reads aloud.
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(idleTaps, 1);

    // The model is given the changed pill again before the texts are read.
    pill.state.kind = DictationPillState::Kind::ttsPlaying;
    view.model().setPill(pill);
    EXPECT_EQ(access->text(QAccessible::Name), "Reading aloud");
    EXPECT_EQ(access->text(QAccessible::Description), "Stops reading aloud");
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace corvane
