#include "core/async/ScopedConnection.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A widget whose handlers read a member of its own, as the screens' do: one
// on the application's focus changes, one on its child's destruction.
class Watcher : public QWidget {
public:
    explicit Watcher(QStringList& heard)
        : m_heard(heard)
    {
        auto* layout = new QVBoxLayout(this);
        m_page = new QWidget(this);
        layout->addWidget(m_page);
        m_field = new QLineEdit(m_page);
        m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { m_heard << m_name + (now ? " saw a focus" : " saw none"); });
        m_pageWatch = connect(m_page, &QObject::destroyed, this, [this] { m_heard << m_name + " lost its page"; });
    }

    QWidget* page() const { return m_page; }
    QLineEdit* field() const { return m_field; }

private:
    QStringList& m_heard;
    QString m_name = QStringLiteral("watcher");
    QWidget* m_page = nullptr;
    QLineEdit* m_field = nullptr;
    ScopedConnection m_focusWatch;
    ScopedConnection m_pageWatch;
};

class ScopedConnectionTest : public ::testing::Test {
protected:
    // A shown, active watcher with the keyboard in the field of its page.
    Watcher* focusedWatcher()
    {
        auto* watcher = new Watcher(heard);
        watcher->show();
        watcher->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(watcher));
        watcher->field()->setFocus();
        EXPECT_TRUE(watcher->field()->hasFocus());
        return watcher;
    }

    QStringList heard;
};

// Deleting a widget with the keyboard inside clears the focus from the
// child's ~QWidget, after the watcher's own destructor has run.
TEST_F(ScopedConnectionTest, AWidgetTornDownWithTheFocusInsideHearsNothingOnTheWay)
{
    Watcher* watcher = focusedWatcher();
    EXPECT_EQ(heard.join(u'|').toStdString(), "watcher saw a focus") << "the watch hears while the widget lives";
    heard.clear();
    delete watcher;
    EXPECT_EQ(heard.join(u'|').toStdString(), "");
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(ScopedConnectionTest, AChildGoingAloneIsHeardButNotWithItsParent)
{
    Watcher* watcher = focusedWatcher();
    heard.clear();
    delete watcher->page();
    heard.sort();
    EXPECT_EQ(heard.join(u'|').toStdString(), "watcher lost its page|watcher saw none");
    delete watcher;

    // With the watcher, the page goes as its children are deleted, after
    // the watcher's own destructor.
    heard.clear();
    delete new Watcher(heard);
    EXPECT_EQ(heard.join(u'|').toStdString(), "");
}

TEST(ScopedConnection, AReplacedOrMovedConnectionIsCutOnceAndOnlyByItsHolder)
{
    QObject sender;
    QStringList heard;
    auto hear = [&sender, &heard](const char* who) {
        return QObject::connect(&sender, &QObject::objectNameChanged, [&heard, who] { heard << who; });
    };
    auto rename = [&sender, &heard] {
        heard.clear();
        sender.setObjectName(sender.objectName() + u'x');
        return heard.join(u'|').toStdString();
    };
    {
        ScopedConnection first = hear("first");
        EXPECT_EQ(rename(), "first");
        first = hear("second");
        EXPECT_EQ(rename(), "second") << "replacing cuts the one held before";
        ScopedConnection moved = std::move(first);
        EXPECT_EQ(rename(), "second") << "a move hands the connection over";
        {
            ScopedConnection gone = std::move(first);
        }
        EXPECT_EQ(rename(), "second") << "a moved-from holder cuts nothing";
        moved.disconnect();
        EXPECT_EQ(rename(), "");
        moved = hear("third");
        EXPECT_EQ(rename(), "third");
    }
    EXPECT_EQ(rename(), "") << "cut when the holder goes";
}

} // namespace
} // namespace corvane
