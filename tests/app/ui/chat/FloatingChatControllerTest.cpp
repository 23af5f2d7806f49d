/*
 * Drives a floating chat bubble through a small host made of lambdas and checks what the user, the
 * host and the server would notice. The expanded flag belongs to the host: the bubble reads and
 * changes it through callbacks, and the host's calls end up in an ordered text log. Delays run on
 * a clock that the tests advance by hand, while requests need the event loop, so a typical test
 * steps the clock to one millisecond before a deadline, then over it, and then waits for the
 * request. Short real waits before a count give a surplus request time to show up. Most tests call
 * appear() first and wait for the conversation list before acting.
 */
#include "app/ui/chat/FloatingChatController.h"
#include "app/ai/ChatViewModel.h"
#include "tests/app/ui/chat/ChatSurfaceFixture.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

namespace corvane {
namespace {

using test::ChatSurfaceFixture;

// Another field of the application, counting the Escape keys it receives.
class FloatingEscapeField : public QLineEdit {
public:
    int escapes = 0;

protected:
    // Counts a press only if it is delivered to this widget, so an Escape consumed on the way
    // leaves the count unchanged.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
        QLineEdit::keyPressEvent(event);
    }
};

// Holds the host side that the bubbles talk to. The host lambdas capture this fixture, so a bubble
// must not outlive it; the tests keep their bubbles in local variables.
class FloatingChatControllerTest : public ChatSurfaceFixture {
public:
    // Builds a bubble on the shared note. setExpanded writes the flag and the log but does not
    // call expandedChanged(); only hostSets() does that, so a change the bubble asks for itself
    // comes back without a notification from here.
    std::unique_ptr<FloatingChatController> makeBubble(bool withSidePanel = true, bool withFullScreen = true)
    {
        FloatingChatController::Host host;
        host.isExpanded = [this] { return expanded; };
        host.setExpanded = [this](bool value, ChatAnimation animation) {
            // The log entry joins direction and animation, for example "expand spring" or
            // "collapse easeInOut". An animation other than spring is logged as easeInOut.
            expanded = value;
            changes << QStringLiteral("%1 %2").arg(
                value ? "expand" : "collapse", animation == ChatAnimation::spring ? "spring" : "easeInOut");
        };
        // An action that is not wanted is left unset rather than given an empty lambda, because
        // the layout menu is built from the actions the host offers.
        if (withSidePanel)
            host.onOpenSidePanel = [this] { changes << QStringLiteral("sidePanel"); };
        if (withFullScreen)
            host.onFullScreen = [this] { changes << QStringLiteral("fullScreen"); };
        auto bubble = std::make_unique<FloatingChatController>(note, host, services());
        return bubble;
    }

    // The host's flag set from outside the bubble (the dimming layer, the
    // capture-mode signal); the widget reports the change.
    void hostSets(FloatingChatController& bubble, bool value)
    {
        // The flag changes before the notification, since the bubble looks it up through
        // isExpanded. This path bypasses setExpanded and therefore adds nothing to the log.
        expanded = value;
        bubble.expandedChanged();
    }

    // Waits until both loads are over and at least one conversation is there. It can't succeed for
    // an empty list, so tests with no conversations wait for the loading flags themselves.
    static bool listed(FloatingChatController& bubble)
    {
        return test::waitUntil([&] {
            return !bubble.viewModel().isLoadingConversations() && !bubble.viewModel().isLoadingMessages()
                && !bubble.viewModel().conversations().isEmpty();
        });
    }

    bool expanded = false;
    // What the bubble asked of the host, in order. Tests clear it after their set-up so that a
    // comparison covers only the step under test.
    QStringList changes;
};

TEST_F(FloatingChatControllerTest, LoadsTheConversationsOncePerBubble)
{
    // A step's meaning depends on the bubble's state: the first appear puts it on screen, a later
    // one stands for a collapse by the host.
    enum class Step { appear, expand, sendFromBar };
    struct Case {
        const char* name;
        bool hasServerId;
        std::vector<Step> steps;
        bool loaded; // hasLoadedConversations afterwards
        size_t loads;
        QString notice;
    };
    // The loaded flag and the number of loads are separate results. Expanding without a server id
    // sets the flag but sends no request: it shows the syncing notice and schedules one sync.
    // Expanding twice with an id still gives one load.
    const std::vector<Case> cases = {
        { "appear with a server id", true, { Step::appear }, true, 1, {} },
        { "appear without", false, { Step::appear }, false, 0, {} },
        { "appear, expand, collapse, expand", true, { Step::appear, Step::expand, Step::appear, Step::expand }, true, 1,
            {} },
        { "expand without a server id", false, { Step::appear, Step::expand }, true, 0,
            notice(ChatSurface::syncingNotice()) },
        { "send from the bar with a server id", true, { Step::appear, Step::sendFromBar }, true, 1, {} },
        { "send from the bar without", false, { Step::appear, Step::sendFromBar }, true, 0,
            notice(ChatSurface::syncingNotice()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSynced(c.hasServerId);
        expanded = false;
        scheduledSyncs = 0;
        // The request counter runs on through all cases of the test, so each case compares the
        // difference.
        const size_t before = conversationLoads();
        auto bubble = makeBubble();
        for (Step step : c.steps) {
            if (step == Step::appear && !bubble->isOnScreen())
                bubble->appear();
            else if (step == Step::appear)
                hostSets(*bubble, false);
            else if (step == Step::expand)
                hostSets(*bubble, true);
            else {
                bubble->viewModel().setInputText(QStringLiteral("Hi"));
                bubble->sendFromCollapsedBar();
            }
        }
        // The flag is checked straight after the steps, without a wait, because it must be set by
        // then; the request count needs the event loop to run first.
        EXPECT_EQ(bubble->hasLoadedConversations(), c.loaded);
        QTest::qWait(50);
        EXPECT_EQ(conversationLoads() - before, c.loads);
        // Comparing the whole list checks both the text and that the notice was shown exactly
        // once, or not at all.
        EXPECT_EQ(
            callsOf(bubble->bridge(), "showEmpty"), c.notice.isEmpty() ? QStringList() : QStringList { c.notice });
        EXPECT_EQ(scheduledSyncs, c.notice.isEmpty() ? 0 : 1);
        bubble->disappear();
    }

    // Signed out, the notice shows once and nothing is started.
    setSynced(false);
    signedIn = false;
    scheduledSyncs = 0;
    auto bubble = makeBubble();
    bubble->appear();
    hostSets(*bubble, true);
    hostSets(*bubble, false);
    hostSets(*bubble, true);
    EXPECT_EQ(callsOf(bubble->bridge(), "showEmpty"), QStringList { notice(ChatSurface::signInNotice()) });
    EXPECT_EQ(scheduledSyncs, 0);
}

TEST_F(FloatingChatControllerTest, ExpandedPanelLoadsWhenTheNoteArrivesWhileItsListIsEmpty)
{
    setSynced(false);
    auto bubble = makeBubble();
    bubble->appear();
    // Collapsed: changes of the note are not followed.
    note->setServerId(note->id());
    note->setSyncStatus(SyncStatus::synced);
    QTest::qWait(30);
    EXPECT_EQ(conversationLoads(), 0u);
    // Takes the readiness away again, so that the expansion below ends in the notice instead of a
    // load.
    setSynced(false);
    hostSets(*bubble, true); // the notice, hasLoadedConversations now true
    note->setSyncStatus(SyncStatus::synced); // without a server id: not ready yet
    QTest::qWait(30);
    EXPECT_EQ(conversationLoads(), 0u);
    // The id arrives and makes the note ready: both rules load.
    note->setServerId(note->id());
    ASSERT_TRUE(listed(*bubble));
    // The list may be filled by the first of the two loads; the extra wait lets the second one be
    // counted too.
    QTest::qWait(30);
    EXPECT_EQ(conversationLoads(), 2u);
    // With a list, later arrivals load nothing more.
    setSynced(false);
    // The note becomes ready a second time, now with a filled list, and the total must stay at 2.
    setSynced(true);
    QTest::qWait(50);
    EXPECT_EQ(conversationLoads(), 2u);
}

TEST_F(FloatingChatControllerTest, SendFromTheBarExpandsAndSendsTheTakenTextLater)
{
    routeTurn({ QStringLiteral("Three goals.") });
    auto bubble = makeBubble();
    bubble->appear();
    ASSERT_TRUE(listed(*bubble));
    bubble->viewModel().setInputText(QStringLiteral("  What are the goals?  "));
    bubble->sendFromCollapsedBar();
    EXPECT_TRUE(expanded);
    EXPECT_EQ(changes.first(), QStringLiteral("expand spring"));
    // One millisecond short of the delay: the panel is already expanded, but no request may have
    // gone out.
    clock.advance(FloatingChatController::sendDelayMs - 1);
    EXPECT_EQ(requestsTo("POST", "/ai/chat"), 0u);
    // The text stays in the field until the turn empties it.
    EXPECT_EQ(bubble->viewModel().inputText(), QStringLiteral("  What are the goals?  "));
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("POST", "/ai/chat") == 1; }));
    EXPECT_TRUE(bubble->viewModel().inputText().isEmpty());
    // Sent trimmed, by the view model.
    ASSERT_GE(bubble->viewModel().messages().size(), 3);
    // Index 2 is the question just sent, as two messages stand before it in the loaded
    // conversation.
    EXPECT_EQ(bubble->viewModel().messages()[2].content, QStringLiteral("What are the goals?"));
    // The first turn has to be over before the next attempt, so that a missing second request is
    // due to the blank text and not to a running turn.
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->viewModel().isGenerating(); }));

    // Blank text at the time of firing sends nothing.
    hostSets(*bubble, false);
    bubble->viewModel().setInputText(QStringLiteral(" \n "));
    bubble->sendFromCollapsedBar();
    clock.advance(FloatingChatController::sendDelayMs);
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("POST", "/ai/chat"), 1u);
}

TEST_F(FloatingChatControllerTest, KeysSendExpandCollapseOrPass)
{
    routeTurn({ QStringLiteral("Fine.") });
    // For passed, handleKeyPress() returns false, the host log stays empty and nothing is sent;
    // the other outcomes all take the key.
    enum class Outcome { sent, expandedAndSent, collapsed, passed };
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool expanded;
        bool focused;
        QString input;
        Outcome outcome;
    };
    // Return needs both the focus and text that is not blank, while Escape needs only the expanded
    // state. Keypad Enter and Shift+Return are passed on even with text and focus. For "Return,
    // collapsed" the key is taken, the log reads "expand spring" and one request follows; for
    // "Return, expanded" the request goes out with an empty log.
    const std::vector<Case> cases = {
        { "Return, expanded", Qt::Key_Return, Qt::NoModifier, true, true, "Hi", Outcome::sent },
        { "Return, collapsed", Qt::Key_Return, Qt::NoModifier, false, true, "Hi", Outcome::expandedAndSent },
        { "Shift+Return, expanded", Qt::Key_Return, Qt::ShiftModifier, true, true, "Hi", Outcome::passed },
        { "Shift+Return, collapsed", Qt::Key_Return, Qt::ShiftModifier, false, true, "Hi", Outcome::passed },
        { "keypad Enter, expanded", Qt::Key_Enter, Qt::KeypadModifier, true, true, "Hi", Outcome::passed },
        { "Return unfocused", Qt::Key_Return, Qt::NoModifier, true, false, "Hi", Outcome::passed },
        { "Return with blanks, collapsed", Qt::Key_Return, Qt::NoModifier, false, true, "  ", Outcome::passed },
        { "Escape, expanded, focused", Qt::Key_Escape, Qt::NoModifier, true, true, "Hi", Outcome::collapsed },
        { "Escape, expanded, focus elsewhere", Qt::Key_Escape, Qt::NoModifier, true, false, "", Outcome::collapsed },
        { "Escape, collapsed", Qt::Key_Escape, Qt::NoModifier, false, true, "Hi", Outcome::passed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Focused while expanded, then collapsed if the case says so: focusing
        // the bar of a note with conversations would expand it.
        expanded = true;
        auto bubble = makeBubble();
        bubble->appear();
        ASSERT_TRUE(listed(*bubble));
        // Lets a delayed focus step run out before the case sets its own focus; one firing later
        // could overwrite a case that wants the field unfocused.
        clock.advance(FloatingChatController::focusDelayMs);
        bubble->setInputFocused(c.focused);
        hostSets(*bubble, c.expanded);
        changes.clear();
        bubble->viewModel().setInputText(c.input);
        // Earlier cases have already sent turns, so this is the base for the count below.
        const size_t posts = requestsTo("POST", "/ai/chat");
        const bool taken = bubble->handleKeyPress(key(c.key, c.modifiers));
        EXPECT_EQ(taken, c.outcome != Outcome::passed);
        // Needed for the send from the collapsed bar, which is deferred. In the other cases it
        // gives a wrongly scheduled send the chance to fire.
        clock.advance(FloatingChatController::sendDelayMs);
        const bool sent = c.outcome == Outcome::sent || c.outcome == Outcome::expandedAndSent;
        if (sent) {
            ASSERT_TRUE(test::waitUntil([&] { return requestsTo("POST", "/ai/chat") == posts + 1; }));
        } else {
            QTest::qWait(20);
        }
        EXPECT_EQ(requestsTo("POST", "/ai/chat"), posts + (sent ? 1 : 0));
        const QStringList wanted = c.outcome == Outcome::expandedAndSent ? QStringList { "expand spring" }
            : c.outcome == Outcome::collapsed                            ? QStringList { "collapse spring" }
                                                                         : QStringList();
        EXPECT_EQ(changes, wanted);
        // Lets a started reply finish before the bubble goes; the result is not checked, as this
        // is only tidying up.
        test::waitUntil([&] { return !bubble->viewModel().isGenerating(); });
        bubble->disappear();
    }
}

TEST_F(FloatingChatControllerTest, EscapeCollapsesWhateverHasTheFocusAndNothingIsSwallowedAfterwards)
{
    // A separate widget with no link to the bubble. The key goes straight to it, so a count of 0
    // after the first Escape shows that the bubble took the key before the field saw it.
    FloatingEscapeField elsewhere;
    int& escapes = elsewhere.escapes;
    auto bubble = makeBubble();
    bubble->appear();
    hostSets(*bubble, true);
    QTest::keyClick(&elsewhere, Qt::Key_Escape);
    EXPECT_FALSE(expanded);
    EXPECT_EQ(escapes, 0);
    QTest::keyClick(&elsewhere, Qt::Key_Escape); // collapsed: passed on
    EXPECT_EQ(escapes, 1);
    // The host's flag stays true while the bubble leaves the screen. The next Escape must still
    // reach the field, bringing the count to 2, and must not collapse anything.
    hostSets(*bubble, true);
    bubble->disappear();
    EXPECT_FALSE(bubble->isKeyMonitorInstalled());
    QTest::keyClick(&elsewhere, Qt::Key_Escape);
    EXPECT_EQ(escapes, 2);
    EXPECT_TRUE(expanded);
}

TEST_F(FloatingChatControllerTest, FocusExpandsOnlyWithConversationsAndReturnsAfterExpanding)
{
    setConversations({});
    auto bubble = makeBubble();
    bubble->appear();
    // The list stays empty here, so listed() would never come true.
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->viewModel().isLoadingConversations(); }));
    bubble->setInputFocused(true);
    EXPECT_FALSE(expanded);
    bubble->setInputFocused(false);

    setConversations({ { "c-new", "Goals", "2025-03-04T09:00:00Z" } });
    auto listedBubble = makeBubble();
    listedBubble->appear();
    ASSERT_TRUE(listed(*listedBubble));
    int focusAsked = 0;
    QObject::connect(listedBubble.get(), &FloatingChatController::focusRequested, [&] { ++focusAsked; });
    listedBubble->setInputFocused(true);
    EXPECT_TRUE(expanded);
    // The expanded field takes the focus 0.1 s later.
    listedBubble->setInputFocused(false);
    // The focus was given up just before, so isInputFocused() can be true at the end only through
    // the delayed step. Both sides of the deadline are checked: no signal one millisecond early,
    // one signal on time.
    clock.advance(FloatingChatController::focusDelayMs - 1);
    EXPECT_EQ(focusAsked, 0);
    clock.advance(1);
    EXPECT_EQ(focusAsked, 1);
    EXPECT_TRUE(listedBubble->isInputFocused());
}

TEST_F(FloatingChatControllerTest, TitleIsChatOrTheSwitcher)
{
    struct Case {
        const char* name;
        std::vector<Conversation> list;
        bool newConversation; // after "New conversation"
        bool switcher;
        QString label;
        QStringList entries; // "title*" for a checked entry
    };
    // The title turns into a switcher when there is more than one entry to choose from. One
    // current conversation gives plain "Chat" with no entries; the same conversation after "New
    // conversation" gives two, because the new chat is listed first as the checked one. In the
    // last case c-new is current but stays second, as the server sent it.
    const std::vector<Case> cases = {
        { "none", {}, false, false, "Chat", {} },
        { "one, current", { { "c-new", "Goals", "2025-03-04T09:00:00Z" } }, false, false, "Chat", {} },
        { "one, none current", { { "c-new", "Goals", "2025-03-04T09:00:00Z" } }, true, true, "New chat",
            { "New chat*", "Goals" } },
        { "two, the newest current, server order kept, untitled as ai.chat",
            { { "c-old", "Budget", "2025-03-01T09:00:00Z" }, { "c-new", "", "2025-03-04T09:00:00Z" } }, false, true,
            "Chat", { "Budget", "Chat*" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setConversations(c.list);
        auto bubble = makeBubble();
        bubble->appear();
        // Spelled out instead of using listed(), since the first case has no conversations.
        ASSERT_TRUE(test::waitUntil(
            [&] { return !bubble->viewModel().isLoadingConversations() && !bubble->viewModel().isLoadingMessages(); }));
        if (c.newConversation)
            bubble->viewModel().startNewConversation();
        const FloatingChatController::Title title = bubble->title();
        EXPECT_EQ(title.isSwitcher, c.switcher);
        EXPECT_EQ(title.label, c.label);
        QStringList entries;
        for (const auto& e : title.entries)
            entries << e.title + (e.isCurrent ? "*" : "");
        EXPECT_EQ(entries, c.entries);
    }

    // Choosing an entry loads its messages, again for the current one.
    setConversations({ { "c-old", "Budget", "2025-03-01T09:00:00Z" }, { "c-new", "", "2025-03-04T09:00:00Z" } });
    auto bubble = makeBubble();
    bubble->appear();
    ASSERT_TRUE(listed(*bubble));
    // The messages of c-new were already fetched when it was opened, here and in a case above, so
    // only the increase counts.
    const size_t before = requestsTo("GET", "/c-new/messages");
    bubble->selectConversation(QStringLiteral("c-new"));
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("GET", "/c-new/messages") == before + 1; }));
    bubble->selectConversation(QStringLiteral("c-old"));
    // The current id changes at once, before the messages arrive. The count for c-old needs no
    // base: c-new was the one opened each time before.
    EXPECT_EQ(bubble->viewModel().currentConversationId(), QStringLiteral("c-old"));
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("GET", "/c-old/messages") == 1; }));
}

TEST_F(FloatingChatControllerTest, LayoutMenuFollowsTheHostsActions)
{
    struct Case {
        const char* name;
        bool sidePanel;
        bool fullScreen;
        QStringList entries;
    };
    // With neither action the menu is empty and hidden; "Floating" is not offered as the only
    // choice.
    const std::vector<Case> cases = {
        { "library", true, true, { "Floating*", "Sidebar", "Full screen" } },
        { "note screen alone", false, true, { "Floating*", "Full screen" } },
        { "neither", false, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bubble = makeBubble(c.sidePanel, c.fullScreen);
        EXPECT_EQ(bubble->showsLayoutMenu(), !c.entries.isEmpty());
        QStringList entries;
        for (const ChatLayoutEntry& e : bubble->layoutMenu())
            entries << e.title + (e.isCurrent ? "*" : "");
        EXPECT_EQ(entries, c.entries);
    }
    auto bubble = makeBubble();
    bubble->appear();
    hostSets(*bubble, true);
    changes.clear();
    // Floating is the current layout, so choosing it must not touch the host.
    bubble->chooseLayout(ChatLayout::floating);
    EXPECT_TRUE(changes.isEmpty());
    bubble->chooseLayout(ChatLayout::fullScreen);
    // The order matters: the bubble collapses first and only then calls the host's action. A
    // layout change uses easeInOut, whereas Escape collapses with spring.
    EXPECT_EQ(changes, (QStringList { "collapse easeInOut", "fullScreen" }));
}

TEST_F(FloatingChatControllerTest, CollapsingKeepsTheBridgeAndTheStreamSidebarEndsIt)
{
    routeTurn({ QStringLiteral("Three"), QStringLiteral(" goals"), QStringLiteral(" agreed.") }, 150);
    auto bubble = makeBubble();
    bubble->appear();
    hostSets(*bubble, true);
    ASSERT_TRUE(listed(*bubble));
    // The address is kept to prove later that the very same bridge serves the panel after a
    // collapse and a new expansion.
    ChatBridge* bridge = &bubble->bridge();
    // Taken after the list has loaded, so the loads of the opening are not counted as part of the
    // turn.
    const size_t requests = server.requestCount();
    bubble->viewModel().setInputText(QStringLiteral("What was agreed?"));
    bubble->pressSendButton();
    // Makes sure the collapse falls in the middle of a running reply.
    ASSERT_TRUE(test::waitUntil([&] { return bubble->viewModel().isStreamTaskRunning(); }));
    bubble->collapse();
    EXPECT_FALSE(expanded);
    // The reply goes on while collapsed and is complete on expansion.
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->viewModel().isGenerating(); }));
    hostSets(*bubble, true);
    EXPECT_EQ(&bubble->bridge(), bridge);
    EXPECT_EQ(bubble->viewModel().bridge(), bridge);
    EXPECT_EQ(bubble->viewModel().messages().last().content, QStringLiteral("Three goals agreed."));
    // The turn's own requests (send, stream, the list refresh) and no other.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount() - requests, 3u);

    // "Sidebar": the bubble collapses, then the host opens the panel and
    // removes the bubble, which takes its stream with it.
    routeTurn({ QStringLiteral("slow"), QStringLiteral(" reply") }, 400);
    bubble->viewModel().setInputText(QStringLiteral("And then?"));
    bubble->pressSendButton();
    ASSERT_TRUE(test::waitUntil([&] { return bubble->viewModel().isStreamTaskRunning(); }));
    changes.clear();
    bubble->chooseLayout(ChatLayout::sidebar);
    EXPECT_EQ(changes, (QStringList { "collapse easeInOut", "sidePanel" }));
    // The host's action only writes to the log here, so the test itself takes the bubble off the
    // screen as the host would.
    bubble->disappear();
    EXPECT_FALSE(bubble->isKeyMonitorInstalled());
    // The reply stops reaching the page and never completes.
    const qsizetype messages = bubble->viewModel().messages().size();
    // Both counts are taken after the removal: chunks that arrived earlier are allowed, further
    // ones are not.
    const qsizetype chunks = callsOf(bubble->bridge(), "appendChunk").size();
    QTest::qWait(900);
    EXPECT_EQ(bubble->viewModel().messages().size(), messages);
    EXPECT_EQ(callsOf(bubble->bridge(), "appendChunk").size(), chunks);
}

TEST_F(FloatingChatControllerTest, CaptureModeAddsTheSamplesAfterEveryExpansion)
{
    captureMode = true;
    auto bubble = makeBubble();
    bubble->appear();
    hostSets(*bubble, true);
    EXPECT_TRUE(bubble->hasLoadedConversations());
    // Nothing may be added before the full delay has passed; each expansion then adds two
    // messages, one for each role.
    clock.advance(FloatingChatController::sampleDelayMs - 1);
    EXPECT_TRUE(callsOf(bubble->bridge(), "addMessage").isEmpty());
    clock.advance(1);
    QStringList calls = callsOf(bubble->bridge(), "addMessage");
    ASSERT_EQ(calls.size(), 2);
    // The groups capture the id (1), the role (2) and the UTC time (3); the id must be an
    // upper-case UUID without braces.
    const QRegularExpression form(QStringLiteral(
        R"re(^addMessage\("([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})", "(user|assistant)", "[^"]*", "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"\)$)re"));
    EXPECT_TRUE(form.match(calls[0]).hasMatch()) << calls[0].toStdString();
    EXPECT_EQ(form.match(calls[0]).captured(2), QStringLiteral("user"));
    EXPECT_EQ(form.match(calls[0]).captured(3), QStringLiteral("2026-01-01T11:59:00Z"));
    EXPECT_EQ(form.match(calls[1]).captured(2), QStringLiteral("assistant"));
    // Collapsing changes nothing; the next expansion adds them again, with
    // fresh ids, even when the bubble collapsed before the delay ran out.
    hostSets(*bubble, false);
    // Expanded and collapsed again with no time passing, so the delay runs out while collapsed.
    // The total still goes from 2 to 4, which makes calls[0] and calls[2] the first sample of each
    // round, the pair whose ids must differ.
    hostSets(*bubble, true);
    hostSets(*bubble, false);
    clock.advance(FloatingChatController::sampleDelayMs);
    calls = callsOf(bubble->bridge(), "addMessage");
    ASSERT_EQ(calls.size(), 4);
    EXPECT_NE(form.match(calls[0]).captured(1), form.match(calls[2]).captured(1));
}

} // namespace
} // namespace corvane
