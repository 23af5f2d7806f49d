#include "app/ui/common/ActivitySpinner.h"

#include <QAccessible>
#include <QEvent>
#include <QHash>
#include <QImage>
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

namespace {

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int of(const QObject* widget) const { return m_paints.value(widget); }
    void clear() { m_paints.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints[watched];
        return false;
    }

private:
    QHash<const QObject*, int> m_paints;
};

QImage pixels(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

} // namespace

// A layer paints the opaque spinners it is given, where they are, in one
// repaint a step while they keep turning; one it lets go, or cannot paint
// over, paints itself.
TEST(ActivitySpinner, ALayerPaintsItsSpinnersInOneRepaintAStep)
{
    QWidget window;
    window.resize(200, 100);
    auto* first = new ActivitySpinner(14, 20, &window);
    auto* second = new ActivitySpinner(14, 20, &window);
    auto* seeThrough = new ActivitySpinner(14, 20, &window);
    first->move(10, 10);
    second->move(60, 40);
    seeThrough->move(120, 10);
    first->setBackdrop(Qt::white);
    second->setBackdrop(Qt::white);
    auto* layer = new SpinnerLayer(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    layer->setSpinners({ first, second, seeThrough });
    EXPECT_EQ(layer->spinners(), (QList<ActivitySpinner*> { first, second }));
    EXPECT_EQ(first->layer(), layer);
    EXPECT_EQ(seeThrough->layer(), nullptr);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->geometry(), QRect(10, 10, 70, 50));
    EXPECT_EQ(layer->mask(), QRegion(0, 0, 20, 20) + QRegion(50, 30, 20, 20));
    // Decoration, kept out of the screen reader's way.
    ASSERT_NE(QAccessible::queryAccessibleInterface(layer), nullptr);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(layer)->state().invisible);

    PaintCounter paints;
    for (QWidget* widget : { static_cast<QWidget*>(first), static_cast<QWidget*>(second),
             static_cast<QWidget*>(seeThrough), static_cast<QWidget*>(layer) })
        paints.watch(widget);
    const int before = first->step();
    QTest::qWait(350);
    EXPECT_NE(first->step(), before);
    EXPECT_GE(paints.of(layer), 2);
    EXPECT_EQ(paints.of(first), 0);
    EXPECT_EQ(paints.of(second), 0);
    EXPECT_GE(paints.of(seeThrough), 2);
    // What shows is each spinner's own picture of its step, in its place.
    const QImage shot = pixels(window.grab());
    EXPECT_EQ(shot.copy(10, 10, 20, 20), pixels(first->grab()));
    EXPECT_EQ(shot.copy(60, 40, 20, 20), pixels(second->grab()));

    // Hidden, it is let go; left out of a new list, it paints itself again.
    second->hide();
    EXPECT_EQ(layer->spinners(), QList<ActivitySpinner*> { first });
    EXPECT_EQ(second->layer(), nullptr);
    EXPECT_EQ(layer->geometry(), QRect(10, 10, 20, 20));
    layer->setSpinners({});
    EXPECT_EQ(first->layer(), nullptr);
    EXPECT_FALSE(layer->isVisible());
    paints.clear();
    QTest::qWait(250);
    EXPECT_GE(paints.of(first), 1);

    // Gone while painted: the layer keeps no trace of it.
    layer->setSpinners({ first });
    ASSERT_EQ(first->layer(), layer);
    delete first;
    EXPECT_TRUE(layer->spinners().isEmpty());
    EXPECT_FALSE(layer->isVisible());
}

} // namespace corvane
