/*
 * Shows the chat panel and the floating chat bar as real widgets, with the fixture's server behind
 * them, and works them with keys, clicks and changes to the note. What comes out is read from
 * labels, geometry, focus, the view model and the server's log. The page loads on its own time, so
 * tests that need it wait up to 30 seconds for the bridge to be ready. Several tests are about
 * teardown: a panel or its window is destroyed while it has the focus or an answer is streaming.
 * The last test needs no widget and checks plain numbers.
 */
#include "app/ai/ChatViewModel.h"
#include "app/ai/ChatWebView.h"
#include "app/ui/chat/ChatPanelController.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSurfaceWidgets.h"
#include "app/ui/chat/FloatingChatBackground.h"
#include "app/ui/chat/FloatingChatView.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "tests/app/ui/chat/ChatSurfaceFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace corvane {
namespace {

using test::ChatSurfaceFixture;

// The surfaces' widgets offscreen, on the real chat page.
class ChatSurfaceViewsTest : public ChatSurfaceFixture {
public:
    static QStringList menuEntries(QToolButton* button)
    {
        QMenu* menu = button->menu();
        // The menu is not opened, so the signal is sent by hand to let entries that are filled in
        // on showing get there. A checked entry is marked with a star, as in "Sidebar*".
        Q_EMIT menu->aboutToShow();
        QStringList out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out << action->text() + (action->isChecked() ? "*" : "");
        return out;
    }
};

TEST_F(ChatSurfaceViewsTest, SidePanelDrawsTheChatAndSendsWithReturn)
{
    routeTurn({ QStringLiteral("Three goals.") });
    QStringList actions;
    ChatPanelView panel(
        note, false, [&] { actions << "close"; }, [&] { actions << "fullScreen"; }, services());
    panel.resize(320, 640);
    panel.show();
    // A widget has the keyboard focus only in the active window, so the focus checks below depend
    // on this and on the wait after it.
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ChatPanelController& controller = panel.controller();
    // Three things have to be done: the page is ready, the calls held for it have been passed on,
    // and both messages of c-new are in the view model.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return controller.bridge().isReady() && controller.bridge().pendingCalls().isEmpty()
                && controller.viewModel().messages().size() == 2;
        },
        30000));
    EXPECT_TRUE(controller.isKeyMonitorInstalled());
    EXPECT_TRUE(test::waitUntil([&] { return panel.field()->hasFocus(); }));
    EXPECT_EQ(panel.field()->placeholderText(), QStringLiteral("Ask a question..."));
    EXPECT_EQ(menuEntries(panel.layoutMenuButton()), (QStringList { "Floating", "Sidebar*", "Full screen" }));
    panel.findChild<QToolButton*>(QStringLiteral("chat.close"))->click();
    EXPECT_EQ(actions, QStringList { "close" });

    // The banner shows server text as it stands, and its button clears it.
    EXPECT_FALSE(panel.conversation()->banner()->isVisible());
    // Tags in the message show whether the label would take server text for markup: as plain text
    // they stay visible characters.
    controller.viewModel().setErrorMessage(QStringLiteral("<b>Server error (502)</b>"));
    EXPECT_TRUE(panel.conversation()->banner()->isVisible());
    EXPECT_EQ(panel.conversation()->bannerText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel.conversation()->bannerText()->text(), QStringLiteral("<b>Server error (502)</b>"));
    // The page's messages begin below the banner, none under it.
    QWidget* page = panel.conversation()->findChild<QWidget*>(QStringLiteral("chat.page"));
    ASSERT_TRUE(page);
    // A QRect's bottom() is its last row inside, top + height - 1, so a page that starts right
    // below the banner is already greater by one.
    EXPECT_GT(page->geometry().top(), panel.conversation()->banner()->geometry().bottom());
    // Inset by the room of the page's focus ring.
    const int inset = int(FocusRing::width + FocusRing::gapWidth);
    EXPECT_EQ(page->geometry().bottom(), panel.conversation()->rect().bottom() - inset);
    panel.findChild<QToolButton*>(QStringLiteral("chat.errorBanner.dismiss"))->click();
    EXPECT_FALSE(controller.viewModel().errorMessage());
    EXPECT_FALSE(panel.conversation()->banner()->isVisible());
    EXPECT_EQ(page->geometry(), panel.conversation()->rect().adjusted(inset, inset, -inset, -inset))
        << "the whole area again";

    // Typing reaches the view model; the over-length row follows it.
    WorkspaceCapsuleButton* send = panel.input()->sendButton();
    EXPECT_FALSE(send->isEnabled());
    // Three blanks are text in the field but nothing to send, so the button stays off.
    QTest::keyClicks(panel.field(), QStringLiteral("   "));
    EXPECT_FALSE(send->isEnabled());
    // One letter over the limit of 10,000, put in at once, since 10,001 separate key presses would
    // take long.
    panel.field()->setText(QString(10001, u'x'));
    EXPECT_TRUE(panel.input()->overLengthRow()->isVisible());
    EXPECT_EQ(panel.input()->overLengthText()->text(), QStringLiteral("10001/10000"));
    panel.field()->clear();
    QTest::keyClicks(panel.field(), QStringLiteral("What are the goals?"));
    EXPECT_EQ(controller.viewModel().inputText(), QStringLiteral("What are the goals?"));
    EXPECT_FALSE(panel.input()->overLengthRow()->isVisible());
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(panel.field(), Qt::Key_Return);
    // The field is emptied as the turn starts, with no wait for the server; the request and the
    // reply are waited for below.
    EXPECT_TRUE(panel.field()->text().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("POST", "/ai/chat") == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return !controller.viewModel().isGenerating(); }));
    EXPECT_EQ(controller.viewModel().messages().last().content, QStringLiteral("Three goals."));

    // Hiding is enough to remove the monitor. If it stayed, a panel that is out of sight could
    // still swallow Return keys meant for other fields.
    panel.hide();
    EXPECT_FALSE(controller.isKeyMonitorInstalled());
}

// How many connections a signal of `sender` has, which QObject tells only
// its own kind.
struct Receivers : QObject {
    // receivers() is protected in QObject. A derived class may name it through its own type, and
    // the pointer it gets is one to a QObject member, so it can be called on an object of another
    // class such as the application.
    static int of(const QObject* sender, const char* signal) { return (sender->*(&Receivers::receivers))(signal); }
};

// A panel closed with the keyboard in its conversation page, its window
// staying: the focus leaves as the page is taken apart, after the
// destructors of the panel's parts. By then none of them still hears the
// application's focus changes, whose handlers read those parts.
TEST_F(ChatSurfaceViewsTest, APanelClosedWithTheKeyboardInItsPageHearsNoFocusChangeOnTheWay)
{
    const char* focusChanged = SIGNAL(focusChanged(QWidget*, QWidget*));
    std::optional<int> heardBy;
    // Connected before the first count is taken, so this connection is part of both numbers and
    // cancels out. Only a change to no focus at all is recorded, which is the one expected while
    // the panel is destroyed.
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (!now)
            heardBy = Receivers::of(qApp, focusChanged);
    });
    const int before = Receivers::of(qApp, focusChanged);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new ChatPanelView(
        note, false, [] {}, [] {}, services(), &window);
    layout->addWidget(panel);
    window.resize(320, 640);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ChatBridge& bridge = panel->controller().bridge();
    // The web view hands its keyboard focus to an inner widget. The wait covers that widget too,
    // since the test has to focus it directly.
    ASSERT_TRUE(test::waitUntil([&] { return bridge.isReady() && bridge.webView()->focusProxy(); }, 30000));
    QWidget* pageFocus = bridge.webView()->focusProxy();
    pageFocus->setFocus();
    ASSERT_TRUE(pageFocus->hasFocus());
    EXPECT_GT(Receivers::of(qApp, focusChanged), before) << "the parts hear the focus while they live";

    // Drops a count recorded by earlier focus changes, so that what is compared below comes from
    // the deletion.
    heardBy.reset();
    // Deleted by hand while its parent window stays open, so the focus is lost during the panel's
    // own destruction and not as part of closing the window.
    delete panel;
    // The connection has no receiver object that would end it, and the application outlives this
    // test, so a later focus change would otherwise call a lambda whose variables are gone.
    QObject::disconnect(watch);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    // Compared with a filled optional, so the check fails both when a part was still connected and
    // when no loss of focus was seen at all.
    EXPECT_EQ(heardBy, std::optional<int>(before));
}

// The window goes while an answer streams into its side panel: the cancel
// of the stream, as the panel goes, rebuilds nothing of a window that is
// being torn down.
TEST_F(ChatSurfaceViewsTest, TheWindowGoesWhileAnAnswerStreams)
{
    // Three chunks and the closing event, 300 ms apart, keep the stream open well past the moment
    // the window is destroyed.
    routeTurn({ QStringLiteral("one"), QStringLiteral(" two"), QStringLiteral(" three") }, 300);
    auto window = std::make_unique<QMainWindow>();
    auto* panel = new ChatPanelView(
        note, false, [] {}, [] {}, services());
    // The main window takes ownership of the panel here, so destroying the window destroys the
    // panel too.
    window->setCentralWidget(panel);
    window->resize(320, 640);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ChatPanelController& controller = panel->controller();
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller.bridge().isReady() && controller.viewModel().messages().size() == 2; }, 30000));
    QTest::keyClicks(panel->field(), QStringLiteral("Go on"));
    QTest::keyClick(panel->field(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return controller.viewModel().isStreamTaskRunning(); }));
    // The panel goes with the window, so the controller reference above is dead from here on and
    // must not be used again.
    window.reset();
    // Longer than one gap of 300 ms, so a chunk or a callback left over from the stream gets its
    // chance to run. There is nothing to compare: the test passes when the teardown and this wait
    // go through without a crash.
    QTest::qWait(400);
}

// The same with the floating chat bar over the note, its panel open.
TEST_F(ChatSurfaceViewsTest, TheWindowGoesWhileAnAnswerStreamsIntoTheFloatingBar)
{
    routeTurn({ QStringLiteral("one"), QStringLiteral(" two"), QStringLiteral(" three") }, 300);
    bool expanded = false;
    // Declared before the host because the host's closure needs it, and filled in once the view
    // exists. The closure holds the variable by reference, so it finds the view made later.
    FloatingChatView* bubble = nullptr;
    FloatingChatController::Host host;
    host.isExpanded = [&] { return expanded; };
    // The flag is stored before the view is told, so isExpanded already gives the new value if the
    // view asks during the call.
    host.setExpanded = [&](bool value, ChatAnimation) {
        expanded = value;
        bubble->expandedFlagChanged();
    };
    host.onFullScreen = [] {};
    auto window = std::make_unique<QWidget>();
    window->resize(800, 700);
    bubble = new FloatingChatView(note, host, services(), window.get());
    // The widget also has to hold its shadow, so the 620 by 600 area is widened by the shadow's
    // margins and the surface inside keeps that size.
    bubble->setGeometry(QRect(90, 0, 620, 600).marginsAdded(bubble->shadowMargins()));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    host.setExpanded(true, ChatAnimation::spring);
    // The teardown is to be tested with the panel fully open, so the opening animation has to end
    // first.
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->isAnimating(); }));
    FloatingChatController& controller = bubble->controller();
    ASSERT_TRUE(test::waitUntil([&] { return controller.bridge().isReady(); }, 30000));
    controller.viewModel().setInputText(QStringLiteral("Go on"));
    controller.pressSendButton();
    ASSERT_TRUE(test::waitUntil([&] { return controller.viewModel().isStreamTaskRunning(); }));
    window.reset();
    QTest::qWait(400);
}

// A turn that got no answer: the banner says so in a sentence and offers
// Try Again, which asks the question again; the answer clears the banner.
TEST_F(ChatSurfaceViewsTest, TheBannerOffersTryAgainForAFailedTurn)
{
    // With no earlier conversation the list of messages starts empty, so after the retry it must
    // hold exactly the question and its answer.
    setConversations({});
    server.on("POST", notePath + "/ai/chat", [](const test::FakeHttpServer::Request&) {
        return test::FakeHttpServer::Response::text(503, "Service Unavailable");
    });
    ChatPanelView panel(
        note, false, [] {}, [] {}, services());
    panel.resize(320, 640);
    panel.show();
    ChatPanelController& controller = panel.controller();
    ChatViewModel& model = controller.viewModel();
    QAbstractButton* tryAgain = panel.conversation()->bannerTryAgain();
    ASSERT_TRUE(tryAgain);
    // isVisibleTo asks whether the button would show if the panel did, so the answer does not
    // depend on the panel being on screen yet.
    EXPECT_FALSE(tryAgain->isVisibleTo(&panel));

    model.send(QStringLiteral("What did we decide?"), &context());
    // Waits for both, because the banner and its button are meant for a turn that has failed and
    // is over.
    ASSERT_TRUE(test::waitUntil([&] { return model.failedTurn().has_value() && !model.isGenerating(); }));
    EXPECT_TRUE(panel.conversation()->banner()->isVisible());
    // The server's own words, "Service Unavailable", are not what the banner shows; the failed
    // turn gets a sentence for the reader.
    EXPECT_EQ(panel.conversation()->bannerText()->text(),
        QStringLiteral("The server ran into a problem. Try again in a moment."));
    EXPECT_TRUE(tryAgain->isVisible());
    EXPECT_EQ(tryAgain->text(), QStringLiteral("Try Again"));

    // Routes the chat request anew under the same path, so that the retry gets an answer where the
    // first try got the 503.
    routeTurn({ QStringLiteral("We ship on Friday.") });
    tryAgain->click();
    // Two messages, not three: trying again reuses the question already in the list and does not
    // add it a second time.
    ASSERT_TRUE(test::waitUntil([&] { return model.messages().size() == 2 && !model.isGenerating(); }, 30000));
    EXPECT_EQ(model.messages().at(0).content, QStringLiteral("What did we decide?"));
    EXPECT_EQ(model.messages().at(1).content, QStringLiteral("We ship on Friday."));
    EXPECT_FALSE(model.errorMessage().has_value());
    EXPECT_FALSE(panel.conversation()->banner()->isVisible());
    EXPECT_FALSE(tryAgain->isVisibleTo(&panel));
}

// A note the server does not know yet: the input takes no clicks, yet the
// field takes the focus (Tab reaches it, the desktop walk shows) and its
// description, like the send button's, says why; once the note arrives both
// take clicks again and say nothing more.
TEST_F(ChatSurfaceViewsTest, TheHeldInputStaysOnTheKeyboardsWayAndSaysWhy)
{
    const struct {
        bool signedIn;
        QString reason;
        // True for the case in which the note arrives while the panel is hidden, so that the panel
        // has to catch up when it is shown again and not only follow the note while visible.
        bool hiddenWhenTheNoteArrives;
    } cases[] = {
        { false, QStringLiteral("Sign in to use AI Chat"), false },
        { true, QStringLiteral("Syncing note to enable AI Chat\u2026"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        setSynced(false);
        // State and sign-in are set before the panel is built, so it starts out held and with the
        // right reason.
        signedIn = c.signedIn;
        ChatPanelView panel(
            note, false, [] {}, [] {}, services());
        panel.resize(320, 640);
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        QLineEdit* field = panel.field();
        WorkspaceCapsuleButton* send = panel.input()->sendButton();
        EXPECT_TRUE(field->isEnabled());
        EXPECT_TRUE(field->focusPolicy() & Qt::TabFocus);
        // The field is kept from the mouse but not disabled, because a disabled widget cannot take
        // the keyboard focus and Tab would pass it by.
        EXPECT_TRUE(field->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(send->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(field->accessibleDescription(), c.reason);
        EXPECT_EQ(send->accessibleDescription(), c.reason);
        // Unlike the field, the send button really is disabled, on top of taking no clicks.
        EXPECT_FALSE(send->isEnabled()) << "the note is not ready";
        // The panel's first focus is the field's, as for a note on the server.
        EXPECT_TRUE(test::waitUntil([&] { return field->hasFocus(); })) << "the field took no focus";

        if (c.hiddenWhenTheNoteArrives) {
            panel.hide();
            setSynced(true);
            panel.show();
        } else {
            setSynced(true);
        }
        // Read straight after the change, without a wait: the input has to be released by the time
        // setSynced or show() returns.
        EXPECT_FALSE(field->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_FALSE(send->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(field->accessibleDescription(), QString());
        EXPECT_EQ(send->accessibleDescription(), QString());
    }
    // The floating bar the same.
    setSynced(false);
    signedIn = false;
    FloatingChatController::Host host;
    // This host stays collapsed and ignores requests to expand, since only the bar's own field is
    // looked at.
    host.isExpanded = [] { return false; };
    host.setExpanded = [](bool, ChatAnimation) {};
    QWidget window;
    window.resize(800, 700);
    auto* bubble = new FloatingChatView(note, host, services(), &window);
    bubble->setGeometry(QRect(90, 0, 620, 600).marginsAdded(bubble->shadowMargins()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLineEdit* barField = bubble->barField();
    EXPECT_TRUE(barField->isEnabled());
    EXPECT_TRUE(barField->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(barField->accessibleDescription(), QStringLiteral("Sign in to use AI Chat"));
    setSynced(true);
    EXPECT_FALSE(barField->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(barField->accessibleDescription(), QString());
}

TEST_F(ChatSurfaceViewsTest, FullScreenPanelHasAWayBackAndNoClose)
{
    QStringList actions;
    // Built in the full-screen form, with an empty full-screen action. The panel is not shown: its
    // children can be found and clicked by code without that.
    ChatPanelView panel(
        note, true, [&] { actions << "close"; }, {}, services());
    EXPECT_FALSE(panel.findChild<QToolButton*>(QStringLiteral("chat.close")));
    EXPECT_EQ(menuEntries(panel.layoutMenuButton()), (QStringList { "Floating", "Sidebar", "Full screen*" }));
    // The way back runs the same close action that the side panel has on its close button.
    panel.findChild<QAbstractButton*>(QStringLiteral("chat.back"))->click();
    EXPECT_EQ(actions, QStringList { "close" });
}

TEST_F(ChatSurfaceViewsTest, BubbleKeepsItsPageAcrossCollapseAndExpand)
{
    bool expanded = false;
    FloatingChatView* bubble = nullptr;
    FloatingChatController::Host host;
    host.isExpanded = [&] { return expanded; };
    host.setExpanded = [&](bool value, ChatAnimation) {
        expanded = value;
        bubble->expandedFlagChanged();
    };
    host.onFullScreen = [] {};
    QWidget window;
    window.resize(800, 700);
    bubble = new FloatingChatView(note, host, services(), &window);
    bubble->setGeometry(QRect(90, 0, 620, 600).marginsAdded(bubble->shadowMargins()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(bubble->surfaceHeight(), FloatingChatView::barHeight);
    EXPECT_FALSE(bubble->expandedPanel());
    // The bar has its own placeholder, different from the "Ask a question..." of the side panel's
    // field.
    EXPECT_EQ(bubble->barField()->placeholderText(), QStringLiteral("Ask anything..."));
    // The bar's send button only while something can be sent.
    EXPECT_TRUE(bubble->barSendButton()->isHidden());
    QTest::keyClicks(bubble->barField(), QStringLiteral("  "));
    EXPECT_TRUE(bubble->barSendButton()->isHidden());
    QTest::keyClicks(bubble->barField(), QStringLiteral("Hi"));
    EXPECT_FALSE(bubble->barSendButton()->isHidden());
    // Empties the text typed for the button checks before the rest of the test expands the bar.
    bubble->controller().viewModel().setInputText(QString());

    // The switcher's entries are checked after expanding, so both conversations have to be there
    // first.
    ASSERT_TRUE(test::waitUntil([&] { return bubble->controller().viewModel().conversations().size() == 2; }));
    host.setExpanded(true, ChatAnimation::spring);
    ASSERT_TRUE(bubble->expandedPanel());
    EXPECT_TRUE(bubble->isAnimating());
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->isAnimating(); }));
    EXPECT_GT(bubble->surfaceHeight(), FloatingChatView::pageHeight);
    EXPECT_TRUE(bubble->switcher()->isVisible());
    // c-new has no title and is listed as "Chat"; the star shows that it is the current one, being
    // the newer of the two.
    EXPECT_EQ(menuEntries(bubble->switcher()), (QStringList { "Budget", "Chat*" }));
    // The floating form offers no "Sidebar" entry, unlike the side panel, which lists all three.
    EXPECT_EQ(menuEntries(bubble->layoutMenuButton()), (QStringList { "Floating*", "Full screen" }));
    ChatBridge& bridge = bubble->controller().bridge();
    ASSERT_TRUE(test::waitUntil([&] { return bridge.isReady() && bridge.pendingCalls().isEmpty(); }, 30000));
    QWebEngineView* page = bridge.webView();
    int loads = 0;
    QObject::connect(page, &QWebEngineView::loadStarted, [&] { ++loads; });
    // Taken once the page is ready and its queue is empty, so requests from the first opening are
    // already in this number.
    const size_t requests = server.requestCount();

    bubble->collapseButton()->click();
    EXPECT_FALSE(expanded);
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->isAnimating(); }));
    EXPECT_EQ(bubble->surfaceHeight(), FloatingChatView::barHeight);
    // The collapsed panel is hidden, not destroyed: the pointer is still valid and can be asked.
    EXPECT_FALSE(bubble->expandedPanel()->isVisible());
    host.setExpanded(true, ChatAnimation::spring);
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->isAnimating(); }));
    // Three signs together show that the page was kept: the same web view, no new load started in
    // it and, below, no further request to the server.
    EXPECT_EQ(bridge.webView(), page);
    EXPECT_EQ(bubble->conversation()->page()->bridge(), &bridge);
    // Gives a late load or request 100 ms to turn up before both counts are compared.
    QTest::qWait(100);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(server.requestCount(), requests);
}

TEST_F(ChatSurfaceViewsTest, BubbleBackgroundFollowsTheFlag)
{
    struct Case {
        qreal expansion;
        FloatingChatBackground::Look look;
    };
    // The look stops at its end values: 1.08 gives the same as 1. Carried on in a straight line
    // from 24 to 20, the corner radius would come to 24 - 4 * 1.08 = 19.68.
    const std::vector<Case> cases = {
        { 0, { 24, 0.12, 12, 4 } }, { 1, { 20, 0.16, 18, 6 } }, { 1.08, { 20, 0.16, 18, 6 } }, // a spring's overshoot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expansion);
        const FloatingChatBackground::Look look = FloatingChatBackground::look(c.expansion);
        EXPECT_DOUBLE_EQ(look.cornerRadius, c.look.cornerRadius);
        EXPECT_DOUBLE_EQ(look.shadowOpacity, c.look.shadowOpacity);
        EXPECT_DOUBLE_EQ(look.shadowBlur, c.look.shadowBlur);
        EXPECT_DOUBLE_EQ(look.shadowOffset, c.look.shadowOffset);
    }
}

} // namespace
} // namespace corvane
