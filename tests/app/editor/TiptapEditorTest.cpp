/*
 * Drives a TiptapEditor and its coordinator against fake pages lent by a real WebViewPool. The
 * tests play the page's side: they post ready, contentApplied and userChanged messages and answer
 * the scripts the host evaluates, while the host's callbacks land in one ordered list of events.
 * Configurations flow from host to page under a rising content revision, and typed text flows back
 * under the page's own revisions. A page must report ready before it is configured, and it is
 * shown once it has applied the newest configuration. On teardown the host asks for a last
 * snapshot, falls back to the newest one it knows, and gives the page back or has it discarded.
 */
#include "app/editor/TiptapEditor.h"

#include "tests/app/editor/FakeEditorWebView.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeEditorWebView;

// The envelope of a page message: the type selects the handling, and the payload carries the
// session id and revision that are checked against the current ones.
QJsonObject message(const QString& type, const QJsonObject& payload)
{
    return QJsonObject { { "type", type }, { "payload", payload } };
}

// A host on a fake page: the callbacks are recorded in order.
class EditorHostTest : public ::testing::Test {
protected:
    EditorHostTest()
    {
        WebViewPool::Options o;
        o.clock = &clock;
        o.telemetry = log.sink();
        o.makeWebView = [this] {
            auto view = std::make_unique<FakeEditorWebView>();
            if (pagesHaveWidgets) {
                view->shown = new QWidget;
                view->shown->setFocusPolicy(Qt::StrongFocus);
            }
            // Kept as a plain pointer because the view itself is handed to the pool; it dangles
            // once the pool discards that view.
            made.push_back(view.get());
            return view;
        };
        pool = std::make_unique<WebViewPool>(std::move(o));
    }
    // The pages' last answers reach the recorders below: the pool goes first.
    ~EditorHostTest() override { pool.reset(); }

    TiptapEditorInputs inputs(const QString& markdown)
    {
        TiptapEditorInputs in;
        in.markdown = markdown;
        in.placeholder = "Start writing";
        in.onSessionActivated = [this](const QUuid&) { events << "activated"; };
        in.onSessionRetiring = [this](const QUuid&) { events << "retiring"; };
        // The revision is part of the recorded text, so "change 1 one" proves both which body was
        // delivered and under which revision.
        in.onUserChange
            = [this](const EditorSnapshot& s) { events << QString("change %1 %2").arg(s.revision).arg(s.markdown); };
        in.onFinalSnapshot = [this](const QUuid&, const std::optional<EditorSnapshot>& s) {
            events << (s ? QString("final %1 %2").arg(s->revision).arg(s->markdown) : QString("final none"));
        };
        in.onContentApplied = [this](const QUuid&) { events << "applied"; };
        in.contentRef = &ref;
        return in;
    }

    std::unique_ptr<TiptapEditor> open(const QString& markdown, bool warm = true)
    {
        // Prewarming and posting ready before the editor exists means it is lent a page that can
        // be configured straight away, without waiting for a message.
        if (warm) {
            pool->prewarm();
            made.back()->postReady();
        }
        auto editor
            = std::make_unique<TiptapEditor>(inputs(markdown), TiptapEditor::Options { pool.get(), log.sink() });
        page = static_cast<FakeEditorWebView*>(editor->webView());
        return editor;
    }

    // The configuration the page was last asked to apply.
    QJsonObject lastConfiguration() const
    {
        // Searches from the back because several configurations may be waiting. Answered calls
        // have left the queue and are not found.
        for (auto it = page->calls.rbegin(); it != page->calls.rend(); ++it)
            if (it->script.startsWith("window.editorBridge.configureSession(")) {
                // The prefix is 37 characters long; taking size - 38 characters also leaves out
                // the closing parenthesis. A script of 50 characters thus yields 12 of JSON.
                const QString json = it->script.mid(37, it->script.size() - 38);
                return QJsonDocument::fromJson(json.toUtf8()).object();
            }
        // With no configuration waiting the object is empty, and its revision then reads as 0,
        // which no test expects.
        return {};
    }
    // Plays the page's report that it applied a revision. The session id goes out in lower case
    // and must still be matched to the editor's session.
    void acknowledge(const TiptapEditor& editor, quint64 revision)
    {
        page->post(message("contentApplied",
            { { "sessionId", editorSessionText(editor.coordinator()->sessionID()).toLower() },
                { "revision", double(revision) } }));
    }
    // The revision is a raw JSON value so that tests can also send a boolean, a string or a
    // fraction.
    void userChanged(const TiptapEditor& editor, const QJsonValue& revision, const QString& markdown)
    {
        page->post(message("userChanged",
            { { "sessionId", editorSessionText(editor.coordinator()->sessionID()) }, { "revision", revision },
                { "markdown", markdown } }));
    }
    QStringList telemetry(const QString& event, const QString& field) const
    {
        QStringList out;
        for (const auto& r : log.records)
            if (r.metadata.value("event") == event)
                out << r.metadata.value(field);
        return out;
    }

    test::FakeClock clock;
    test::RecordingLog log;
    bool pagesHaveWidgets = false;
    std::vector<FakeEditorWebView*> made;
    // The editor callbacks write to events, which is declared after the pool and would be
    // destroyed before it; the explicit reset in the destructor is what keeps late answers off a
    // dead list.
    std::unique_ptr<WebViewPool> pool;
    EditorContentRef ref;
    FakeEditorWebView* page = nullptr;
    QStringList events;
};

TEST_F(EditorHostTest, AWarmViewShowsOnceTheFirstConfigurationIsApplied)
{
    auto editor = open("# Note");
    auto* c = editor->coordinator();
    // The editor publishes its coordinator through the contentRef given in the inputs.
    EXPECT_EQ(ref.coordinator, c);
    EXPECT_TRUE(c->isReady());
    EXPECT_FALSE(c->isWebViewShown());
    const QJsonObject config = lastConfiguration();
    EXPECT_EQ(config.value("revision").toDouble(), 1);
    EXPECT_EQ(config.value("markdown").toString(), "# Note");
    EXPECT_EQ(config.value("sessionId").toString(), editorSessionText(c->sessionID()));
    EXPECT_EQ(config.value("strings").toObject().size(), 31);
    EXPECT_EQ(
        config.keys(), QStringList({ "editable", "markdown", "placeholder", "revision", "sessionId", "strings" }));

    // Equal inputs must not raise the content revision, or the acknowledgement still on its way
    // for revision 1 would turn stale and the page would stay hidden.
    editor->update(inputs("# Note")); // nothing changed: nothing sent
    EXPECT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(c->sessionState().contentRevision, 1u);

    editor->update(inputs("# Changed"));
    EXPECT_EQ(lastConfiguration().value("revision").toDouble(), 2);
    acknowledge(*editor, 1);
    EXPECT_FALSE(c->isWebViewShown()) << "revision 1 is stale once 2 was sent";
    acknowledge(*editor, 2);
    // The second acknowledgement of the same revision changes nothing: "applied" and the telemetry
    // record each appear once below.
    acknowledge(*editor, 2);
    EXPECT_TRUE(c->isWebViewShown());
    EXPECT_EQ(events, QStringList({ "activated", "applied" }));
    EXPECT_EQ(telemetry("content_applied", "lease_source"), QStringList({ "warm" }));
    EXPECT_EQ(telemetry("content_applied", "revision"), QStringList({ "2" }));
}

// The page reports its focus a while after the window gave it: the report
// takes the keyboard from the frame around the page, or when nothing has it,
// but never from a control the keyboard has moved on to.
TEST_F(EditorHostTest, ThePagesFocusReportNeverTakesTheKeyboardFromAnotherControl)
{
    // Has to be set before open(), since the pool creates the page there and the widget is
    // attached at creation.
    pagesHaveWidgets = true;
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* frame = new QWidget(&window);
    frame->setFocusPolicy(Qt::StrongFocus);
    frame->setGeometry(0, 40, 300, 200);
    auto editor = open("# Note");
    editor->setParent(frame);
    editor->setGeometry(0, 0, 300, 200);
    // The page is shown only after its content is applied, and a hidden widget could not take the
    // focus.
    acknowledge(*editor, 1);
    window.resize(320, 260);
    window.show();
    window.activateWindow();
    // Qt reports a focus widget only for an active window, so the cases below need the activation
    // to have finished.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* pageWidget = page->widget();
    ASSERT_TRUE(pageWidget && pageWidget->isVisible());

    struct Case {
        const char* name;
        QWidget* before;
        bool takes;
    };
    const std::vector<Case> cases = {
        { "another control", field, false },
        { "the frame around the page", frame, true },
        { "nothing", nullptr, true },
    };
    for (const Case& c : cases) {
        // Each case sets its own starting focus, because the one before may have left the keyboard
        // with the page. A null entry means that no widget has it.
        if (c.before)
            c.before->setFocus(Qt::TabFocusReason);
        else if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.before) << c.name;
        page->post(QJsonObject { { "type", "editorFocused" } });
        EXPECT_EQ(pageWidget->hasFocus(), c.takes) << c.name;
    }
    editor.reset();
}

TEST_F(EditorHostTest, AnAdoptedViewWaitsForReady)
{
    // No ready message is posted here, so the editor is lent a page in its warming phase and must
    // hold the first configuration back.
    pool->prewarm(); // still loading
    auto editor = std::make_unique<TiptapEditor>(inputs("body"), TiptapEditor::Options { pool.get(), log.sink() });
    page = static_cast<FakeEditorWebView*>(editor->webView());
    EXPECT_TRUE(page->calls.empty());
    page->postReady();
    EXPECT_EQ(lastConfiguration().value("revision").toDouble(), 1);
    EXPECT_EQ(editor->coordinator()->leaseSource, EditorLeaseSource::warming);
}

TEST_F(EditorHostTest, UserChangesFollowTheRevisionRules)
{
    auto editor = open("a");
    test::LogCapture logs("App");
    userChanged(*editor, 0, "zero");
    // Accepted although the configuration was also revision 1: typed revisions are compared with
    // the last typed one, not with the content revision. That also explains why 0 is dropped, and
    // the second 1.
    userChanged(*editor, 1, "one");
    userChanged(*editor, 1, "again");
    // Five values that are no valid revision. The last is 2^53, where a double can no longer tell
    // neighbouring whole numbers apart; 2^53 - 1, sent next, is the largest one accepted.
    for (const QJsonValue& bad :
        { QJsonValue(true), QJsonValue("3"), QJsonValue(2.5), QJsonValue(-1), QJsonValue(9007199254740992.0) })
        userChanged(*editor, bad, "bad");
    userChanged(*editor, 9007199254740991.0, "max");
    EXPECT_EQ(events, QStringList({ "activated", "change 1 one", "change 9007199254740991 max" }));
    // Five lines for five bad values: the 0 and the repeated 1 were well formed and are ignored
    // without this message.
    EXPECT_EQ(logs.lines().count("TiptapEditor: Ignored malformed editor bridge message"), 5);

    // The host's value is written only when the editor loses focus.
    EXPECT_EQ(editor->inputs().markdown, "a");
    QString written;
    QObject::connect(editor.get(), &TiptapEditor::markdownChanged, [&](const QString& m) { written = m; });
    // Losing focus copies the newest typed text into the inputs and emits markdownChanged. It adds
    // no further change event, as the last check shows.
    page->post(QJsonObject { { "type", "editorBlurred" } });
    EXPECT_EQ(written, "max");
    EXPECT_EQ(editor->inputs().markdown, "max");
    EXPECT_EQ(events.last(), "change 9007199254740991 max");
}

TEST_F(EditorHostTest, ConfigurationChoosesBetweenHostAndPage)
{
    auto editor = open("start");
    userChanged(*editor, 1, "typed");
    // Something unrelated updates the view: the page's text is kept.
    TiptapEditorInputs same = inputs("start");
    same.placeholder = "Other";
    // The host's markdown is still the "start" it sent before, so only the placeholder is new, and
    // sending "start" again would wipe out what was typed.
    editor->update(same);
    EXPECT_EQ(lastConfiguration().value("markdown").toString(), "typed");
    // The host writes a new body (an AI rewrite): it wins.
    editor->update(inputs("rewritten"));
    EXPECT_EQ(lastConfiguration().value("markdown").toString(), "rewritten");
    // Revision 1 was the opening, 2 the new placeholder and 3 the rewrite.
    EXPECT_EQ(lastConfiguration().value("revision").toDouble(), 3);

    // A configuration the page threw on is sent again with a new revision.
    page->calls.clear();
    editor->update(inputs("fresh"));
    // Answers go to the oldest waiting call, so the queue was emptied first to make this failure
    // hit the configuration of "fresh", revision 4.
    page->answer(EditorEvaluation::failure("TypeError"));
    // The inputs are the same as last time, which normally sends nothing; the failure is what
    // makes the host send them again, as revision 5.
    editor->update(inputs("fresh"));
    EXPECT_EQ(lastConfiguration().value("revision").toDouble(), 5);
}

TEST_F(EditorHostTest, CheckpointOutcomes)
{
    auto editor = open("a");
    auto* c = editor->coordinator();
    const QString session = editorSessionText(c->sessionID());
    userChanged(*editor, 2, "two");
    page->calls.clear();

    struct Case {
        const char* name;
        EditorEvaluation answer;
        // Tells whether the snapshot came from the page's answer (javascript) or from the newest
        // one the host already had (fallback).
        EditorTelemetryResult source;
        QString markdown;
        const char* log;
    };
    const auto snap = [&](const QString& id, double revision, const QString& md) {
        return EditorEvaluation::success(
            QJsonObject { { "sessionId", id }, { "revision", revision }, { "markdown", md } });
    };
    using R = EditorTelemetryResult;
    // The order matters, since all cases share one coordinator: those that expect "two" must run
    // before the last one raises the typed revision to 3. In the equal case the page's answer
    // counts as the source, yet the known text "two" stays and "same" is dropped. The other
    // session's answer is refused despite its higher revision 9.
    const std::vector<Case> cases = {
        { "error", EditorEvaluation::failure("gone"), R::fallback, "two",
            "TiptapEditor: snapshot fetch failed context=flush revision=2 error=gone" },
        { "malformed", EditorEvaluation::success("text"), R::fallback, "two",
            "TiptapEditor: snapshot fetch rejected context=flush reason=malformed revision=2" },
        { "other session", snap(QUuid::createUuid().toString(), 9, "x"), R::fallback, "two",
            "TiptapEditor: snapshot fetch rejected context=flush reason=session_mismatch revision=9" },
        { "stale", snap(session, 1, "old"), R::fallback, "two",
            "TiptapEditor: snapshot fetch rejected context=flush reason=stale received_revision=1 current_revision=2" },
        { "equal", snap(session.toLower(), 2, "same"), R::javascript, "two", nullptr },
        { "newer", snap(session, 3, "three"), R::javascript, "three", nullptr },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::LogCapture logs("App");
        std::optional<AuthoritativeSnapshotResult> got;
        // The callback runs inside page->answer below, so the result can be checked right after
        // it.
        c->requestAuthoritativeSnapshot("flush", [&](const AuthoritativeSnapshotResult& r) { got = r; });
        EXPECT_EQ(page->answer(tc.answer), "window.editorBridge.checkpointSnapshot()");
        ASSERT_TRUE(got);
        EXPECT_EQ(got->source, tc.source);
        ASSERT_TRUE(got->snapshot);
        EXPECT_EQ(got->snapshot->markdown, tc.markdown);
        if (tc.log) {
            EXPECT_TRUE(logs.lines().contains(tc.log)) << logs.lines().join("\n").toStdString();
        }
    }
    EXPECT_EQ(c->sessionState().latestUserRevision, 3u);
    userChanged(*editor, 3, "late");
    EXPECT_FALSE(events.contains("change 3 late")) << "the checkpoint took revision 3";
}

TEST_F(EditorHostTest, TearDownHandsTheFinalSnapshotOverThenReturnsTheView)
{
    auto editor = open("a");
    // Kept for the pool checks at the end, after the editor has given the view up.
    EditorWebView* view = editor->webView();
    userChanged(*editor, 1, "typed");
    page->calls.clear();
    editor->dismantle();
    // A repeated teardown must do nothing: "retiring" is still the last event, with no second
    // handover started.
    editor->dismantle();
    EXPECT_EQ(events.last(), "retiring");
    ASSERT_EQ(page->calls.back().script, "window.editorBridge.checkpointSnapshot()");
    // The page's answer is newer than the last reported change (2 after 1), so typing that was
    // never posted still reaches the host.
    page->answer(
        EditorEvaluation::success(QJsonObject { { "sessionId", editorSessionText(editor->coordinator()->sessionID()) },
            { "revision", 2 }, { "markdown", "typed more" } }));
    page->calls.clear();
    EXPECT_EQ(events.last(), "final 2 typed more");
    // A page that answered its checkpoint goes back to the pool to be lent again.
    EXPECT_EQ(*pool->inventory().phase(view), WebViewPool::Phase::available);
    EXPECT_EQ(telemetry("retirement_snapshot", "result"), QStringList({ "javascript" }));
}

TEST_F(EditorHostTest, TearDownOfAFailedPageFallsBackAndDiscardsIt)
{
    auto editor = open("a");
    EditorWebView* view = editor->webView();
    userChanged(*editor, 1, "typed");
    acknowledge(*editor, 1);
    page->fail(EditorPageFailure::processTerminated);
    EXPECT_FALSE(editor->coordinator()->isWebViewShown());
    page->calls.clear();
    editor->dismantle();
    // The checkpoint fails as the page is gone, so the final snapshot is the last change the page
    // posted, revision 1.
    page->answer(EditorEvaluation::failure("web content process terminated"));
    EXPECT_EQ(events.mid(events.size() - 2), QStringList({ "retiring", "final 1 typed" }));
    // Unlike a healthy page, one that failed is dropped from the inventory instead of becoming
    // available again.
    EXPECT_FALSE(pool->inventory().tracks(view));
    EXPECT_EQ(telemetry("content_applied", "result"), QStringList({ "success" })) << "one completion per lease";
}

TEST_F(EditorHostTest, TearDownOfAViewThePoolDoesNotLendCallsNothing)
{
    auto editor = open("a");
    // The test starts the retirement itself, so the editor's own attempt in dismantle is refused
    // and neither "retiring" nor a final snapshot is reported.
    ASSERT_TRUE(pool->beginRetirement(editor->webView()));
    events.clear();
    editor->dismantle();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(EditorHostTest, SearchSendsTheQueryAsAStringLiteral)
{
    auto editor = open("a");
    page->calls.clear();
    // Quotes and backslashes have to be escaped, or the query could end the literal early and
    // break the script; the slash needs no escape.
    editor->coordinator()->search(R"(say "hi" \ a/b)", false);
    // A backward search joins both calls with a comma in one expression, so the query is set
    // before the page steps to the previous match.
    editor->coordinator()->search("x", true);
    EXPECT_EQ(page->scripts(),
        QStringList({ R"(window.editorBridge.setSearchQuery("say \"hi\" \\ a/b"))",
            R"((window.editorBridge.setSearchQuery("x"), window.editorBridge.searchPrevious()))" }));
}

TEST_F(EditorHostTest, QuitTearsDownWithABoundedWait)
{
    auto editor = open("a");
    userChanged(*editor, 1, "typed");
    page->calls.clear();
    pool->shutdown(30); // the page never answers
    // The page let go after the wait fails its checkpoint: the newest
    // snapshot known is handed over before shutdown returns.
    EXPECT_EQ(events.mid(events.size() - 2), QStringList({ "retiring", "final 1 typed" }));
    // Equal to a default-constructed value: shutdown leaves no page counted in the pool.
    EXPECT_EQ(pool->statistics(), WebViewPoolStatistics {});
}

} // namespace
} // namespace corvane
