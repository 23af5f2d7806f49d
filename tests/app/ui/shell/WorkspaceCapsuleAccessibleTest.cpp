// A capsule button, such as a note's content tab, as a screen reader gets it.
#include "app/ui/shell/WorkspaceButtons.h"

#include <QAccessible>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(WorkspaceCapsuleAccessible, NamedByItsLabelSelectedWhileItIsTheSelectedTab)
{
    WorkspaceCapsuleButton tab(QStringLiteral("Transcript"), false, true, true);
    tab.setSymbol(QStringLiteral("text.quote"), 11);
    // Drawn as its symbol alone, it is still read by its title.
    tab.setShowsTitle(false);
    tab.setObjectName(QStringLiteral("note.tab.transcript"));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&tab);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(access->text(QAccessible::Name), "Transcript");
    EXPECT_TRUE(access->state().selected);
    tab.setSelected(false);
    EXPECT_FALSE(access->state().selected);

    QSignalSpy clicks(&tab, &QAbstractButton::clicked);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
    tab.setEnabled(false);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
}

} // namespace
} // namespace corvane
