// A painted transcript as a screen reader gets it: one item per bubble.
#include "app/ui/note/TranscriptionBubbleView.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The end is one second after the start, since the spoken name checked below carries the start
// time only.
StoredSegment bubble(double start, const QString& text, std::optional<QString> speaker)
{
    StoredSegment s;
    s.start = start;
    s.end = start + 1;
    s.text = text;
    s.speaker = std::move(speaker);
    return s;
}

TEST(TranscriptionBubbleAccessible, OneNamedItemPerBubbleInOrder)
{
    // The two leading spaces in the first text must be gone from its accessible name. Starts of 65
    // and 70 seconds are read as 1:05 and 1:10. The last two bubbles share a speaker, which is the
    // case where a name could go missing.
    TranscriptionBubbleView view({ bubble(0, QStringLiteral("  Hello there"), QStringLiteral("speaker_0")),
                                     bubble(65, QStringLiteral("Hi"), QStringLiteral("speaker_1")),
                                     bubble(70, QStringLiteral("Let's start"), QStringLiteral("speaker_1")) },
        { QStringLiteral("speaker_0"), QStringLiteral("speaker_1") }, { WorkspaceIconTone::blue });
    // The height is asked for at the same width, so all three bubbles fit and have a place on
    // screen.
    view.resize(500, view.heightForWidth(500));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 3);
    // The speaker is named on every bubble, also where the header is not drawn.
    const QStringList names { "Speaker 1, Hello there, 0:00", "Speaker 2, Hi, 1:05", "Speaker 2, Let's start, 1:10" };
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* row = list->child(i);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), names[i]);
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_EQ(row->parent(), list);
        EXPECT_FALSE(row->state().selected);
    }
    // Item rectangles and childAt both use screen coordinates, so the centre of the second item
    // has to lead back to that same interface.
    const QRect second = list->child(1)->rect();
    EXPECT_EQ(list->childAt(second.center().x(), second.center().y()), list->child(1));
    // Selection is read from the live state, and it must show on the selected row alone.
    view.setSelectedRow(1);
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);
}

} // namespace
} // namespace corvane
