// A sidebar row is pressed from the keyboard as a button is.
#include "app/ui/shell/SidebarNavItem.h"

#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SidebarRowKeys, SpaceReturnAndEnterPressTheRow)
{
    SidebarNavItem row(NavigationItem::favorites);
    int clicks = 0;
    row.setAction([&] { ++clicks; });
    row.show();
    EXPECT_EQ(row.focusPolicy(), Qt::TabFocus);
    row.setFocus();
    int expected = 0;
    for (Qt::Key key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter }) {
        QTest::keyClick(&row, key);
        EXPECT_EQ(clicks, ++expected) << key;
    }
    QTest::keyClick(&row, Qt::Key_A);
    EXPECT_EQ(clicks, expected);
}

} // namespace
} // namespace corvane
