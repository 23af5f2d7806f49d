/*
 * Runs the chat page in a real web view and checks the bridge that carries calls to it, from the
 * queue that holds calls before the page is ready to links, logging and the inspector. Most tests
 * hand calls to the bridge, let the page settle, then read the page back through chatPageValue(),
 * which goes past the bridge's own queue to the web page. A page must exist before it can be read,
 * so tests call loadReady() or make their own view first. Script answers arrive asynchronously,
 * which is why the checks wait on conditions with a time limit.
 */
#include "app/ai/ChatBridge.h"
#include "app/ai/ChatWebView.h"
#include "app/ai/PageScript.h"

#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

constexpr int chatPageTimeoutMs = 30000;

// What the page answers to `expression`, read straight from the web view.
QVariant chatPageValue(ChatBridge& bridge, const QString& expression)
{
    // The optional tells "no answer yet" from an answer that is itself an invalid QVariant, as an
    // undefined result gives. The wait keeps the event loop turning so that the callback can run.
    // After a timeout the expectation has failed and the caller gets an invalid QVariant, which
    // reads as an empty string, 0 or false.
    std::optional<QVariant> out;
    bridge.webView()->page()->runJavaScript(expression, [&out](const QVariant& v) { out = v; });
    EXPECT_TRUE(test::waitUntil([&] { return out.has_value(); }, chatPageTimeoutMs)) << expression.toStdString();
    return out.value_or(QVariant());
}

// A call that leaves its mark in the page, in the order the page runs it.
QString chatMarkCall(const QString& mark)
{
    // The array is made by whichever mark runs first, so no setup call is needed that could itself
    // be lost or reordered. The mark goes in as a quoted literal.
    return QStringLiteral("(window.__order = window.__order || []).push(%1)").arg(jsStringLiteral(mark));
}

QStringList chatPageOrder(ChatBridge& bridge)
{
    // Joined in the page so that one string comes back. Without SkipEmptyParts a page with no
    // marks would give a list holding one empty string instead of an empty list.
    return chatPageValue(bridge, QStringLiteral("(window.__order || []).join(',')"))
        .toString()
        .split(u',', Qt::SkipEmptyParts);
}

// Evaluations are answered in order, so once this one is back every call
// handed over before it has run.
void chatPageSettle(ChatBridge& bridge) { chatPageValue(bridge, QStringLiteral("true")); }

class ChatPageTest : public ::testing::Test {
protected:
    // Brings the fixture's bridge to a usable page in two steps: the bridge reports ready, then
    // the page is asked until finishStream is a function. Reading the page needs the view, so
    // makeWebView() has to come first.
    void loadReady()
    {
        bridge.makeWebView()->resize(480, 640);
        ASSERT_TRUE(test::waitUntil([&] { return bridge.isReady(); }, chatPageTimeoutMs)) << "page never ready";
        // The page's own readiness message comes too.
        ASSERT_TRUE(test::waitUntil(
            [&] { return chatPageValue(bridge, QStringLiteral("typeof window.finishStream")) == "function"; },
            chatPageTimeoutMs));
    }

    QString text(const QString& selector)
    {
        // The empty object stands in when nothing matches, so a missing element and an empty one
        // both read as "". Where the difference matters, count() tells them apart.
        return chatPageValue(bridge,
            QStringLiteral("(document.querySelector(%1) || {}).textContent || ''").arg(jsStringLiteral(selector)))
            .toString();
    }
    int count(const QString& selector)
    {
        return chatPageValue(bridge, QStringLiteral("document.querySelectorAll(%1).length").arg(jsStringLiteral(selector)))
            .toInt();
    }

    // Starts without a view in each test, so calls made before loadReady() are queued. Tests that
    // need several pages, or a bridge that dies early, make their own.
    ChatBridge bridge;
};

TEST_F(ChatPageTest, CallsReachThePageInTheOrderMadeWhicheverReadinessComesFirst)
{
    struct Case {
        const char* name;
        // Hold the end of the navigation back, so the page's "chatReady"
        // is the first sign of readiness.
        bool readyMessageFirst;
    };
    for (const Case& c : { Case { "navigation first", false }, Case { "chatReady first", true } }) {
        SCOPED_TRACE(c.name);
        // The marks live in the page's window, so a new bridge with its own page starts each case
        // from an empty list.
        ChatBridge b;
        b.evaluate(chatMarkCall("a"));
        b.evaluate(chatMarkCall("b"));
        // With no view yet both calls have to wait in the queue, and neither may be lost when the
        // view is made.
        EXPECT_EQ(b.pendingCalls().size(), 2);
        QWebEngineView* view = b.makeWebView();
        // Signals emitted while blocked are dropped by Qt, not delivered later. That is why
        // loadFinished is emitted by hand further down, once the block is lifted.
        if (c.readyMessageFirst)
            view->page()->blockSignals(true);
        ASSERT_TRUE(test::waitUntil([&] { return b.isReady(); }, chatPageTimeoutMs));
        // Made just after the first sign of readiness.
        b.evaluate(chatMarkCall("c"));
        // This makes a second sign of readiness arrive after the queue was already handed over. If
        // it ran the queue again, marks would appear twice, as in a, b, c, a, b, and the final
        // comparison would fail.
        if (c.readyMessageFirst) {
            view->page()->blockSignals(false);
            Q_EMIT view->page()->loadFinished(true);
        }
        b.evaluate(chatMarkCall("d"));
        EXPECT_TRUE(b.pendingCalls().isEmpty());
        chatPageSettle(b);
        // One comparison covers three faults: a lost call shortens the list, a repeated one
        // lengthens it, and a live call that overtakes the queue changes the order.
        EXPECT_EQ(chatPageOrder(b), QStringList({ "a", "b", "c", "d" }));
    }
}

TEST_F(ChatPageTest, MissingPageKeepsEveryCallQueuedAndReportsNothing)
{
    test::LogCapture log(".AI");
    ChatBridge missing(QStringLiteral("no-such-page"), nullptr);
    // An unknown page name gives an empty address instead of one that would fail on loading.
    EXPECT_TRUE(ChatBridge::pageUrl(QStringLiteral("no-such-page")).isEmpty());
    {
        // The view scrolls on its next turn and again a little later; both
        // wait in the queue for a page that never comes.
        ChatWebView shown(&missing);
        // Handed over before the event loop turns again, so it stands ahead of both scroll calls
        // in the queue.
        missing.evaluate(QStringLiteral("showEmpty(\"x\")"));
        // The extra 300 ms gives the second, delayed scroll time to be queued before the inner
        // scope ends and the view goes.
        QTest::qWait(ChatWebView::secondScrollDelayMs + 300);
    }
    EXPECT_FALSE(missing.isReady());
    // Two equal scroll calls are expected: the queue keeps repeats and does not fold them into
    // one.
    EXPECT_EQ(missing.pendingCalls(),
        QStringList({ QStringLiteral("showEmpty(\"x\")"), QStringLiteral("scrollDown()"),
            QStringLiteral("scrollDown()") }));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ChatPageTest, TheViewIsMadeOnceAndOnlyByMakeWebView)
{
    bridge.evaluate(QStringLiteral("scrollDown()"));
    // Queuing a call must not create the view as a side effect; webView() stays null until
    // makeWebView() is called.
    EXPECT_EQ(bridge.webView(), nullptr);
    QWebEngineView* view = bridge.makeWebView();
    // A second call hands back the same view. A new one would lose the loaded page and leave
    // earlier pointers to the view behind.
    EXPECT_EQ(bridge.makeWebView(), view);
    EXPECT_EQ(ChatBridge::pageUrl(QStringLiteral("chat")), QUrl(QStringLiteral("qrc:/ChatBundle/chat.html")));
}

TEST_F(ChatPageTest, LateReadinessAfterTheBridgeHasGoneIsDropped)
{
    QWidget holder;
    auto gone = std::make_unique<ChatBridge>();
    QWebEngineView* view = gone->makeWebView();
    // Moving the view under the holder keeps it alive when the bridge is destroyed, so a page
    // outlives the object it talks to.
    view->setParent(&holder);
    ASSERT_TRUE(test::waitUntil([&] { return gone->isReady(); }, chatPageTimeoutMs));
    gone.reset();
    // The view lives on with its holder; the page says it is ready again.
    std::optional<QVariant> sent;
    // Opens a second channel from the page and calls chatReady() on the bridge object from there.
    // The trailing true answers at once, while __late is set inside the channel's callback, which
    // runs later; the two waits below follow these two moments.
    view->page()->runJavaScript(
        QStringLiteral("new QWebChannel(qt.webChannelTransport, (c) => { c.objects.bridge.chatReady(); "
                       "window.__late = true; }); true"),
        [&](const QVariant& v) { sent = v; });
    ASSERT_TRUE(test::waitUntil([&] { return sent.has_value(); }, chatPageTimeoutMs));
    std::optional<QVariant> late;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Each round asks again and then looks at whatever answer has come in by then, so a
            // round may still see the previous answer. It ends once the page says the callback has
            // run.
            view->page()->runJavaScript(QStringLiteral("window.__late === true"), [&](const QVariant& v) { late = v; });
            QTest::qWait(20);
            return late && late->toBool();
        },
        chatPageTimeoutMs));
    // No expectation follows: the test passes if the process is still running after the late
    // message was delivered.
    QTest::qWait(100); // the message itself arrives after the page's own line ran
}

TEST_F(ChatPageTest, TextsArriveUnchangedAndQuestionsStayPlainText)
{
    // A null string must still become a pair of quotes; an empty piece of text would leave a hole
    // in the argument list of the call.
    EXPECT_EQ(ChatBridge::jsStringLiteral(QString()), QStringLiteral("\"\""));
    EXPECT_EQ(ChatBridge::jsStringLiteral(QStringLiteral("a\"b")), QStringLiteral("\"a\\\"b\""));
    loadReady();
    // Each text holds something that breaks a careless literal: quotes, backslashes, real line
    // breaks, the U+2028 and U+2029 separators that older JavaScript treats as line ends,
    // characters outside the basic plane, joined emoji, and a closing script tag. The last entry
    // is the null string.
    const QStringList texts = {
        QStringLiteral("say \"hi\" and 'bye'"),
        QStringLiteral("back\\slash \\n not a break"),
        QStringLiteral("line one\nline two\r\nthree\ttab"),
        QStringLiteral("sep\u2028para\u2029end"),
        QStringLiteral("emoji 🎉👩‍👩‍👧 flag 🇫🇷"),
        QStringLiteral("中文, ünïcödé, عربى, русский"),
        QStringLiteral("</script><b>bold?</b>"),
        QString(),
    };
    int n = 0;
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        // Checks the literal alone: the page evaluates it and hands the value back. The addMessage
        // call below then checks the same text once more as it is displayed, so a failure shows
        // which half went wrong.
        EXPECT_EQ(chatPageValue(bridge, ChatBridge::jsStringLiteral(t)).toString(), t);
        // Ids run from q1 to q8, one for each text, so the selector finds this round's message and
        // not an earlier one.
        const QString id = QStringLiteral("q%1").arg(++n);
        bridge.evaluate(ChatBridge::callText(QStringLiteral("addMessage"),
            { ChatBridge::jsStringLiteral(id), ChatBridge::jsStringLiteral("user"), ChatBridge::jsStringLiteral(t),
                ChatBridge::jsStringLiteral("2025-03-04T09:05:07Z") }));
        chatPageSettle(bridge);
        EXPECT_EQ(text(QStringLiteral("[data-id=\"%1\"]").arg(id)), t);
    }
    // The text with the bold tag is on the page by now; had it been read as markup, a b element
    // would exist inside a user message.
    EXPECT_EQ(count(QStringLiteral(".message.user b")), 0);
}

TEST_F(ChatPageTest, LoadMessagesCarriesTheFourKeysAndInternetDates)
{
    // The time carries 450 ms on purpose: 09:05:07.450 has to be written as 09:05:07Z, with the
    // fraction cut off.
    const QList<AIMessageResponse> one { { QStringLiteral("m1"), QStringLiteral("assistant"),
        QStringLiteral("**Hi** \"there\""), QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7, 450), Qt::UTC) } };
    const QString json = ChatBridge::messagesJSON(one);
    EXPECT_EQ(json,
        QStringLiteral(R"([{"id":"m1","role":"assistant","content":"**Hi** \"there\"","createdAt":"2025-03-04T09:05:07Z"}])"));
    const QJsonArray parsed = QJsonDocument::fromJson(json.toUtf8()).array();
    ASSERT_EQ(parsed.size(), 1);
    // QJsonObject keeps its keys sorted, so this list is alphabetical although the text above
    // starts with id. The exact string pins the written order, this line the set of keys.
    EXPECT_EQ(parsed[0].toObject().keys(), QStringList({ "content", "createdAt", "id", "role" }));

    loadReady();
    // Puts the empty-state notice up first, so that the hidden check below proves that loading
    // messages takes it away.
    bridge.evaluate(ChatBridge::callText(QStringLiteral("showEmpty"), { ChatBridge::jsStringLiteral("Nothing yet") }));
    bridge.loadMessages(one);
    chatPageSettle(bridge);
    EXPECT_EQ(count(QStringLiteral(".message")), 1);
    // The content of an assistant message is rendered as Markdown: the two asterisks are gone and
    // the word sits in a strong element.
    EXPECT_EQ(text(QStringLiteral("[data-id=\"m1\"] strong")), QStringLiteral("Hi"));
    EXPECT_EQ(chatPageValue(bridge, QStringLiteral("document.getElementById('empty').hidden")).toBool(), true);
    // An empty list replaces what is shown; it is not treated as "nothing to do".
    bridge.loadMessages({});
    chatPageSettle(bridge);
    EXPECT_EQ(count(QStringLiteral(".message")), 0);
}

TEST_F(ChatPageTest, AnswersStreamIntoOneBubbleAndAFailedOneGoes)
{
    loadReady();
    bridge.evaluate(QStringLiteral("startStream()"));
    // The Markdown is spread over several chunks, with a list item following the paragraph, so the
    // page has to render the text gathered so far and not each piece alone.
    for (const char* piece : { "Here is ", "a **plan**:\n\n", "- [ ] call Ana\n", "<img src=x onerror=\"window.__x=1\">" })
        bridge.evaluate(ChatBridge::callText(QStringLiteral("appendChunk"), { ChatBridge::jsStringLiteral(piece) }));
    chatPageSettle(bridge);
    EXPECT_EQ(count(QStringLiteral(".message.streaming")), 1);
    EXPECT_EQ(text(QStringLiteral(".message.streaming strong")), QStringLiteral("plan"));
    // Raw HTML is text, never an element.
    EXPECT_EQ(count(QStringLiteral(".message img")), 0);
    // The final text differs from the streamed pieces: it has a link that no chunk contained.
    // Finding that link under id a1 shows that the bubble takes the final text over what was
    // streamed.
    bridge.finishStream(QStringLiteral("a1"), QStringLiteral("Here is a **plan**: [site](https://example.com)"));
    chatPageSettle(bridge);
    EXPECT_EQ(count(QStringLiteral(".message.streaming")), 0);
    EXPECT_EQ(count(QStringLiteral("[data-id=\"a1\"] a[href=\"https://example.com\"]")), 1);

    bridge.evaluate(QStringLiteral("startStream()"));
    bridge.evaluate(QStringLiteral("appendChunk(\"partial\")"));
    // An empty final text means there is no answer to keep, so the streaming bubble is removed.
    // The count stays at 1, which is the earlier a1.
    bridge.finishStream(QStringLiteral("a2"), QString());
    chatPageSettle(bridge);
    EXPECT_EQ(count(QStringLiteral(".message")), 1);

    bridge.evaluate(QStringLiteral("clearChat()"));
    bridge.evaluate(ChatBridge::callText(QStringLiteral("showEmpty"), { ChatBridge::jsStringLiteral("Ask away") }));
    chatPageSettle(bridge);
    EXPECT_EQ(count(QStringLiteral(".message")), 0);
    EXPECT_EQ(text(QStringLiteral("#empty")), QStringLiteral("Ask away"));
    // The image chunk carries a handler that would set this variable, so an undefined value shows
    // that the handler did not run at any point of the test.
    EXPECT_EQ(chatPageValue(bridge, QStringLiteral("window.__x === undefined")).toBool(), true);
}

TEST_F(ChatPageTest, LinksOpenOutsideAndThePageStays)
{
    QList<QUrl> opened;
    // Collects the addresses in the test's list instead of handing them to the desktop.
    bridge.openLink = [&opened](const QUrl& url) { opened << url; };
    loadReady();
    QWebEngineView* view = bridge.webView();
    view->show();
    // Comes without a startStream() before it, so a finished answer must make its own bubble. Of
    // the four links two have schemes that are not to be opened.
    bridge.finishStream(QStringLiteral("a1"),
        QStringLiteral("[web](https://example.com/x)\n\n[mail](mailto:ana@example.com)\n\n[js](javascript:alert(1)) "
                       "[file](file:///etc/passwd)"));
    chatPageSettle(bridge);
    // Only the links the browser may open get an address at all.
    EXPECT_EQ(count(QStringLiteral(".message a[href]")), 2);
    EXPECT_EQ(chatPageValue(bridge, QStringLiteral("[...document.querySelectorAll('.message a[href]')].map(a => "
                                                   "a.getAttribute('href')).join(' ')"))
                  .toString(),
        QStringLiteral("https://example.com/x mailto:ana@example.com"));
    // A click as the user makes it (the system handler of mailto wants one).
    ASSERT_TRUE(test::waitUntil([&] { return view->focusProxy() != nullptr; }, chatPageTimeoutMs));
    for (const char* label : { "web", "mail" }) {
        // Finds the link by its label and returns the middle of its box, measured from the top
        // left of the viewport, which serves as the click position in the widget.
        const QVariantList at = chatPageValue(bridge,
            QStringLiteral("(() => { const a = [...document.querySelectorAll('.message a')].find(a => a.textContent "
                           "=== %1); const r = a.getBoundingClientRect(); return [r.left + r.width / 2, r.top + "
                           "r.height / 2]; })()")
                .arg(jsStringLiteral(label)))
                                    .toList();
        ASSERT_EQ(at.size(), 2);
        // Qt WebEngine takes input through a child widget that is set as the view's focus proxy; a
        // click sent to the view itself would not reach the page. This is why the proxy is waited
        // for above.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
        QTest::qWait(300);
    }
    EXPECT_TRUE(test::waitUntil([&] { return opened.size() == 2; }, 5000)) << opened.size();
    EXPECT_EQ(opened, QList<QUrl>({ QUrl("https://example.com/x"), QUrl("mailto:ana@example.com") }));
    // The address is unchanged and the message still there, so neither click navigated the view
    // away from the chat.
    EXPECT_EQ(bridge.webView()->url(), QUrl(QStringLiteral("qrc:/ChatBundle/chat.html")));
    EXPECT_EQ(count(QStringLiteral("[data-id=\"a1\"]")), 1);
}

TEST_F(ChatPageTest, FailedCallsAreLoggedUnderAI)
{
    test::LogCapture log(".AI");
    // One call fails from the queue and one live. They are logged with different openings,
    // "pending JS error" and "JS error", and the queued one has to come first.
    bridge.evaluate(QStringLiteral("queuedMissing()"));
    loadReady();
    bridge.evaluate(QStringLiteral("laterMissing()"));
    chatPageSettle(bridge);
    ASSERT_TRUE(test::waitUntil([&] { return log.lines().size() >= 2; }, 5000));
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines[0].startsWith("ChatBridge pending JS error: ") && lines[0].contains("queuedMissing"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("ChatBridge JS error: ") && lines[1].contains("laterMissing"))
        << lines[1].toStdString();
}

TEST_F(ChatPageTest, TheInspectorIsAPageOfTheApplication)
{
    loadReady();
    bridge.showInspector();
    ASSERT_NE(bridge.inspector(), nullptr);
    // The inspector's page is attached to the chat page as its developer tools, so both belong to
    // this application and no outside browser is needed.
    EXPECT_EQ(bridge.webView()->page()->devToolsPage(), bridge.inspector()->page());
    bridge.inspector()->close();
}

// The chat page as a user sees it, light and dark, saved as PNGs for review
// (into CORVANE_GALLERY_DIR, else a folder in the temporary directory).
TEST_F(ChatPageTest, GalleryLightAndDark)
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    const QDateTime at(QDate(2025, 3, 4), QTime(9, 5), Qt::UTC);
    const QList<AIMessageResponse> conversation {
        { "1", "user", "What did we decide about the launch?", at },
        { "2", "assistant",
            "We agreed on three things:\n\n1. **Ship the beta** on Friday.\n2. Ana owns the release notes.\n3. "
            "Marketing waits for the *final* build.\n\n- [x] Book the room\n- [ ] Send the invite\n\nSee [the "
            "plan](https://example.com/plan) and `release.md`.",
            at.addSecs(5) },
        { "3", "user", "Who reviews the <b>release notes</b>?", at.addSecs(60) },
    };
    // The only expectation on the picture is that it was saved; how it looks is left to the person
    // who opens it.
    for (const bool dark : { false, true }) {
        ChatBridge b;
        // The panel the chat sits on paints the background.
        QWidget panel;
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 248));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        panel.setPalette(palette);
        panel.setAutoFillBackground(true);
        // The panel owns the view and was declared after the bridge, so the view is destroyed
        // first and does not outlive the bridge it uses.
        auto* shown = new ChatWebView(&b, &panel);
        shown->resize(420, 620);
        panel.resize(420, 620);
        panel.show();
        b.loadMessages(conversation);
        b.evaluate(QStringLiteral("startStream()"));
        // The stream is left unfinished, so the picture includes an answer in progress, cut in the
        // middle of a sentence.
        b.evaluate(QStringLiteral("appendChunk(\"Ana reviews them, with **Sam** as a\")"));
        ASSERT_TRUE(test::waitUntil([&] { return b.isReady(); }, chatPageTimeoutMs));
        // Applied once the page is ready and the panel has its palette; the wait after settling
        // leaves time to paint before the grab.
        b.applyTheme();
        chatPageSettle(b);
        QTest::qWait(600);
        EXPECT_TRUE(panel.grab().save(QDir(folder).filePath(dark ? "chat-dark.png" : "chat-light.png")));
    }
}

} // namespace
} // namespace corvane
