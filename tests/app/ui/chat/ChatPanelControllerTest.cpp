/*
 * Drives the chat panel controller without its widgets, over the note, fake server and counters of
 * the fixture. A test builds a controller with makePanel, lets it appear, and then reads the
 * outcome from the view model, from the calls waiting in the bridge and from the requests the
 * server logged. Host actions such as closing are written to a list instead of being carried out.
 * Loads and replies arrive through the event loop, so the tests wait for them before they check.
 */
#include "app/ui/chat/ChatPanelController.h"
#include "app/ai/ChatViewModel.h"
#include "tests/app/ui/chat/ChatSurfaceFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace corvane {
namespace {

using test::ChatSurfaceFixture;

class ChatPanelControllerTest : public ChatSurfaceFixture {
public:
    std::unique_ptr<ChatPanelController> makePanel(bool fullScreen = false, bool withFullScreenAction = true)
    {
        // Stays an empty function when the action is not wanted, which is how the layout menu test
        // gets a side panel with no full-screen entry.
        std::function<void()> onFullScreen;
        if (withFullScreenAction)
            onFullScreen = [this] { actions << QStringLiteral("fullScreen"); };
        // The closures hold the fixture's this, so a panel must not outlive the fixture. The tests
        // keep their panels in local pointers, which go at the end of the test body.
        return std::make_unique<ChatPanelController>(
            note, fullScreen, [this] { actions << QStringLiteral("close"); }, onFullScreen, services());
    }

    // The newest conversation's messages have reached the page.
    static bool shownNewest(ChatPanelController& panel)
    {
        // Both conditions count: the call shows that messages came, the flag that the conversation
        // load is over, so a test that goes on from here does not run into a load still under way.
        return test::waitUntil([&] {
            return !callsOf(panel.bridge(), "loadMessages").isEmpty() && !panel.viewModel().isLoadingConversations();
        });
    }

    QStringList actions;
};

TEST_F(ChatPanelControllerTest, AppearingShowsANoticeSchedulesASyncOrLoads)
{
    struct Case {
        const char* name;
        bool hasServerId;
        bool signedIn;
        QString notice; // empty: none
        int syncs;
        size_t loads;
    };
    // Being signed in matters here only while the note has no server id: it then picks the syncing
    // notice with one scheduled sync, or the sign-in notice with none. With a server id the load
    // is tried either way.
    const std::vector<Case> cases = {
        { "not on the server, signed in", false, true, notice(ChatSurface::syncingNotice()), 1, 0 },
        { "not on the server, signed out", false, false, notice(ChatSurface::signInNotice()), 0, 0 },
        { "on the server, signed in", true, true, {}, 0, 1 },
        { "on the server, signed out: still a load", true, false, {}, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSynced(c.hasServerId);
        // The services read this flag when asked, so it has to be right before the panel appears.
        signedIn = c.signedIn;
        scheduledSyncs = 0;
        // The server's log runs on through all the cases, so each case counts only what it adds to
        // this number.
        const size_t before = conversationLoads();
        auto panel = makePanel();
        int focusAsked = 0;
        QObject::connect(panel.get(), &ChatPanelController::focusRequested, [&] { ++focusAsked; });
        panel->appear();
        EXPECT_EQ(panel->viewModel().bridge(), &panel->bridge());
        EXPECT_TRUE(panel->isInputFocused());
        EXPECT_EQ(focusAsked, 1);
        EXPECT_TRUE(panel->isKeyMonitorInstalled());
        EXPECT_EQ(panel->acceptsInput(), c.hasServerId);
        EXPECT_EQ(callsOf(panel->bridge(), "showEmpty"), c.notice.isEmpty() ? QStringList() : QStringList { c.notice });
        EXPECT_EQ(scheduledSyncs, c.syncs);
        if (c.loads) {
            // The newest conversation is chosen and its messages reach the page.
            ASSERT_TRUE(test::waitUntil([&] { return !callsOf(panel->bridge(), "loadMessages").isEmpty(); }));
            // c-new was updated on 4 March and c-old on 1 March, so the choice goes by date: the
            // list names c-old first.
            EXPECT_EQ(panel->viewModel().currentConversationId(), QStringLiteral("c-new"));
        } else {
            // A load that must not happen cannot be waited for, so the event loop gets 50 ms in
            // which a wrong one would show up in the count below.
            QTest::qWait(50);
        }
        EXPECT_EQ(conversationLoads() - before, c.loads);
        panel->disappear();
        EXPECT_FALSE(panel->isKeyMonitorInstalled());
    }
}

TEST_F(ChatPanelControllerTest, FollowsTheNoteOnlyWhenItsServerIdOrReadinessArrives)
{
    // Starts with neither a server id nor a synced status, so that the two can arrive one at a
    // time below.
    setSynced(false);
    auto panel = makePanel();
    panel->appear();
    EXPECT_FALSE(panel->acceptsInput());
    QTest::qWait(30);
    EXPECT_EQ(conversationLoads(), 0u);

    int inputChanges = 0;
    QObject::connect(panel.get(), &ChatPanelController::acceptsInputChanged, [&] { ++inputChanges; });
    // The server id arrives while the note is still syncing: a load, held
    // back by the view model until the note is ready.
    note->setServerId(note->id());
    EXPECT_TRUE(panel->acceptsInput());
    EXPECT_EQ(inputChanges, 1);
    ASSERT_TRUE(test::waitUntil([&] { return readinessSyncs == 1; }));
    EXPECT_EQ(conversationLoads(), 0u);
    // It becomes ready: a load that reaches the server.
    note->setSyncStatus(SyncStatus::synced);
    ASSERT_TRUE(shownNewest(*panel));
    EXPECT_EQ(conversationLoads(), 1u);
    // Going back to not ready, and other changes, load nothing.
    note->setSyncStatus(SyncStatus::local);
    note->setTitle(QStringLiteral("Renamed"));
    QTest::qWait(50);
    EXPECT_EQ(conversationLoads(), 1u);
    // Still 1 after the load that reached the server, so a ready note is loaded without asking for
    // a sync first.
    EXPECT_EQ(readinessSyncs, 1);

    // A gone panel follows nothing.
    panel->disappear();
    // The same step from local to synced caused a load above; after disappear() it must cause
    // none.
    note->setSyncStatus(SyncStatus::synced);
    QTest::qWait(50);
    EXPECT_EQ(conversationLoads(), 1u);
}

TEST_F(ChatPanelControllerTest, ReturnSendsOnlyFromTheFocusedFieldWithSomethingToSend)
{
    routeTurn({ QStringLiteral("Fine.") });
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool focused;
        QString input;
        bool taken;
    };
    // Just one combination is taken: plain Return, in the focused field, with more than blanks in
    // it. The others change one thing each, so a failing case names the condition that broke.
    const std::vector<Case> cases = {
        { "Return", Qt::Key_Return, Qt::NoModifier, true, "Hello", true },
        { "Shift+Return", Qt::Key_Return, Qt::ShiftModifier, true, "Hello", false },
        { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true, "Hello", false },
        { "Escape", Qt::Key_Escape, Qt::NoModifier, true, "Hello", false },
        { "Return, field not focused", Qt::Key_Return, Qt::NoModifier, false, "Hello", false },
        { "Return, only blanks", Qt::Key_Return, Qt::NoModifier, true, " \n\t ", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = makePanel();
        panel->appear();
        ASSERT_TRUE(shownNewest(*panel));
        // Set after appear(), which gives the input the focus itself and would otherwise undo the
        // unfocused case.
        panel->setInputFocused(c.focused);
        panel->viewModel().setInputText(c.input);
        const QKeyEvent event = key(c.key, c.modifiers);
        EXPECT_EQ(panel->handleKeyPress(event), c.taken);
        // Checked with no wait in between: a taken key has already started the turn when
        // handleKeyPress returns, and a key that is passed on has started none.
        EXPECT_EQ(panel->viewModel().isGenerating(), c.taken);
        if (c.taken) {
            // Lets the reply end before the panel goes, so no turn is left running into the next
            // case.
            ASSERT_TRUE(test::waitUntil([&] { return !panel->viewModel().isGenerating(); }));
        }
        panel->disappear();
    }

    // While a reply is generated Return passes and the button stops it.
    routeTurn({ QStringLiteral("slow"), QStringLiteral(" answer") }, 400);
    auto panel = makePanel();
    panel->appear();
    panel->viewModel().setInputText(QStringLiteral("First"));
    panel->pressSendButton();
    ASSERT_TRUE(panel->viewModel().isGenerating());
    panel->viewModel().setInputText(QStringLiteral("Second"));
    // There is text to send and the field has the focus, so the running reply is the only reason
    // left for passing the key on.
    EXPECT_FALSE(panel->handleKeyPress(key(Qt::Key_Return)));
    const ChatSendButton stop = panel->sendButton();
    EXPECT_EQ(stop.symbol, QStringLiteral("stop.fill"));
    EXPECT_TRUE(stop.enabled);
    EXPECT_EQ(stop.accessibleName, QStringLiteral("Stop generating"));
    // The same call that sent the question now cancels the reply, and the flag is down as soon as
    // it returns.
    panel->pressSendButton();
    EXPECT_FALSE(panel->viewModel().isGenerating());
    const ChatSendButton send = panel->sendButton();
    EXPECT_EQ(send.symbol, QStringLiteral("arrow.up"));
    EXPECT_EQ(send.accessibleName, QStringLiteral("Send message"));
    panel->viewModel().setInputText(QStringLiteral("  "));
    EXPECT_FALSE(panel->sendButton().enabled);
}

TEST_F(ChatPanelControllerTest, TheMonitorSwallowsReturnOnlyWhileThePanelIsOnScreen)
{
    routeTurn({ QStringLiteral("Fine.") });
    // A line edit that does not belong to the panel. Its returnPressed signal counts the Return
    // keys that get past the panel's monitor.
    QLineEdit field;
    field.show();
    int returns = 0;
    QObject::connect(&field, &QLineEdit::returnPressed, [&] { ++returns; });
    auto panel = makePanel();
    panel->appear();
    ASSERT_TRUE(shownNewest(*panel));
    panel->viewModel().setInputText(QStringLiteral("Through the application"));
    QTest::keyClick(&field, Qt::Key_Return);
    // The key went to the other field, yet the monitor took it first, because the panel regards
    // its own input as focused since appear().
    EXPECT_EQ(returns, 0);
    EXPECT_TRUE(panel->viewModel().isGenerating());
    ASSERT_TRUE(test::waitUntil([&] { return !panel->viewModel().isGenerating(); }));

    panel->disappear();
    // There is text to send again, so it is the removed monitor, not an empty input, that lets
    // this Return through to the field.
    panel->viewModel().setInputText(QStringLiteral("After the panel went"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    EXPECT_FALSE(panel->viewModel().isGenerating());
}

TEST_F(ChatPanelControllerTest, LayoutMenuPerForm)
{
    struct Entry {
        const char* title;
        const char* symbol;
        bool current;
        const char* action; // what choosing it runs; "" for nothing
    };
    struct Case {
        const char* name;
        bool fullScreen;
        bool withFullScreenAction;
        std::vector<Entry> entries;
    };
    // The current entry does nothing when chosen. From full screen both other entries run the
    // close action, while a side panel closes for Floating and has its own action for full screen.
    const std::vector<Case> cases = {
        { "side panel", false, true,
            { { "Floating", "bubble.left", false, "close" }, { "Sidebar", "sidebar.right", true, "" },
                { "Full screen", "arrow.up.left.and.arrow.down.right", false, "fullScreen" } } },
        { "side panel without full screen", false, false,
            { { "Floating", "bubble.left", false, "close" }, { "Sidebar", "sidebar.right", true, "" } } },
        { "full screen", true, false,
            { { "Floating", "bubble.left", false, "close" }, { "Sidebar", "sidebar.right", false, "close" },
                { "Full screen", "arrow.up.left.and.arrow.down.right", true, "" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = makePanel(c.fullScreen, c.withFullScreenAction);
        const QList<ChatLayoutEntry> menu = panel->layoutMenu();
        // Must stop the test on a mismatch, since the loop below uses the menu's positions to
        // index the expected entries.
        ASSERT_EQ(menu.size(), qsizetype(c.entries.size()));
        for (qsizetype i = 0; i < menu.size(); ++i) {
            const Entry& want = c.entries[size_t(i)];
            SCOPED_TRACE(want.title);
            EXPECT_EQ(menu[i].title, QString::fromUtf8(want.title));
            EXPECT_EQ(menu[i].symbol, QString::fromUtf8(want.symbol));
            EXPECT_EQ(menu[i].isCurrent, want.current);
            // The list is shared by the whole test, so it is emptied before each choice; otherwise
            // an earlier "close" would count for a later entry.
            actions.clear();
            panel->chooseLayout(menu[i].layout);
            // An action of "" has the terminator as its first character, which reads as false, so
            // an empty list is expected.
            EXPECT_EQ(actions, *want.action ? QStringList { want.action } : QStringList());
        }
    }
}

TEST_F(ChatPanelControllerTest, OverLengthRowCountsUserPerceivedCharacters)
{
    auto panel = makePanel();
    // Three emoji of two UTF-16 units each and two joiners of one unit make 8 units for one
    // visible character. Repeated 10,000 times that is 80,000 units, still within the limit of
    // 10,000 characters.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> row;
    };
    const std::vector<Case> cases = {
        { "10,000 letters", QString(10000, u'a'), std::nullopt },
        { "10,001 letters", QString(10001, u'a'), QStringLiteral("10001/10000") },
        { "10,000 emoji, far more code units", family.repeated(10000), std::nullopt },
        { "9,999 letters and an emoji", QString(9999, u'a') + family, std::nullopt },
        { "10,000 letters and an emoji", QString(10000, u'a') + family, QStringLiteral("10001/10000") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel has not appeared here; the row's text follows from the input text alone.
        panel->viewModel().setInputText(c.text);
        EXPECT_EQ(panel->overLengthText(), c.row);
    }
}

TEST_F(ChatPanelControllerTest, DisappearingCancelsTheStreamAndReopeningLoadsAgain)
{
    routeTurn({ QStringLiteral("one"), QStringLiteral(" two"), QStringLiteral(" three") }, 300);
    auto panel = makePanel();
    panel->appear();
    ASSERT_TRUE(shownNewest(*panel));
    panel->viewModel().setInputText(QStringLiteral("Go on"));
    panel->pressSendButton();
    // The question is sent before its stream is open. Without this wait disappear() could come too
    // early to have a stream to cancel.
    ASSERT_TRUE(test::waitUntil([&] { return panel->viewModel().isStreamTaskRunning(); }));
    panel->disappear();
    // The answer stops reaching the page and never completes.
    const qsizetype chunks = callsOf(panel->bridge(), "appendChunk").size();
    // Longer than two gaps of 300 ms, so a stream that was still running would add to the count of
    // chunks in this time.
    QTest::qWait(700);
    EXPECT_EQ(callsOf(panel->bridge(), "appendChunk").size(), chunks);
    EXPECT_EQ(panel->viewModel().messages().size(), 3); // two loaded, the question
    const size_t before = conversationLoads();
    // A second controller for the same note, made while the first still exists. It has to ask the
    // server again and not rely on what the first one loaded.
    auto again = makePanel();
    again->appear();
    ASSERT_TRUE(test::waitUntil([&] { return conversationLoads() == before + 1; }));
}

} // namespace
} // namespace corvane
