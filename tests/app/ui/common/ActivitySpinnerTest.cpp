#include "app/ui/common/ActivitySpinner.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {

// Spinners turn on one shared timer while shown: together, each stopping on
// its own, and one that goes while shown leaves the others turning.
TEST(ActivitySpinner, ShownSpinnersTurnTogetherAndStopOneByOne)
{
    QWidget window;
    auto* first = new ActivitySpinner(14, 20, &window);
    auto* second = new ActivitySpinner(14, 20, &window);
    window.show();
    ASSERT_TRUE(first->isSpinning());
    ASSERT_TRUE(second->isSpinning());
    QTest::qWait(300);
    EXPECT_GT(first->step(), 0);
    EXPECT_EQ(first->step(), second->step());

    second->hide();
    EXPECT_FALSE(second->isSpinning());
    const int frozen = second->step();
    const int before = first->step();
    QTest::qWait(300);
    EXPECT_EQ(second->step(), frozen);
    EXPECT_NE(first->step(), before);

    // Gone while shown: the others keep their timer.
    delete first;
    second->show();
    ASSERT_TRUE(second->isSpinning());
    QTest::qWait(300);
    EXPECT_NE(second->step(), frozen);

    window.hide();
    EXPECT_FALSE(second->isSpinning());
    auto third = std::make_unique<ActivitySpinner>(14, 20);
    EXPECT_FALSE(third->isSpinning());
    third->show();
    EXPECT_TRUE(third->isSpinning());
}

} // namespace corvane
