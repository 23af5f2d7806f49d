/*
 * Runs one web-page editor inside a Qt widget, from taking a pooled web view to giving it back.
 * Configurations go out to the page as scripts; the page answers with messages, which the session
 * accepts or refuses by session and revision before the host's callbacks hear of them. The widget
 * shows a blank page until the page confirms applied content, and again after a failure or
 * tear-down. Tear-down asks the page for one last snapshot, hands it to the host, and only then
 * returns the view to the pool.
 */
#include "app/editor/TiptapEditor.h"

#include "app/diagnostics/AppLogs.h"

#include <QApplication>
#include <QStackedLayout>

namespace corvane {

namespace {

// Clamped at zero, so a start later than the clock's reading (start 500, now 480) gives 0 and not
// -20.
qint64 elapsedSince(const Clock& clock, qint64 startedAt)
{
    return std::max<qint64>(0, clock.monotonicMs() - startedAt);
}

// The page reports its focus a while after the window gave it. When the
// keyboard has moved on to another control of the window since, the report
// is late and must not pull the keyboard back; from the frame around the
// page it passes on into the page.
bool keyboardMovedOn(EditorWebView& view)
{
    const QWidget* page = view.widget();
    const QWidget* current = QApplication::focusWidget();
    // With no page widget, no focused widget, or the focus in a different window, this is false
    // and the page may take the keyboard.
    return page && current && current->window() == page->window() && current != page && !current->isAncestorOf(page)
        && !page->isAncestorOf(current);
}

} // namespace

// The session starts from `m_parent.markdown`, not from `inputs`, which is already moved from by
// then. This relies on `m_parent` being declared before `m_session`.
TiptapEditorCoordinator::TiptapEditorCoordinator(TiptapEditorInputs inputs, WebViewPool& pool, RemoteLogSink telemetry)
    : m_parent(std::move(inputs))
    , m_pool(pool)
    , m_telemetry(std::move(telemetry))
    , m_session(m_parent.markdown)
{
}

TiptapEditorCoordinator::~TiptapEditorCoordinator() = default;

void TiptapEditorCoordinator::setShown(bool shown)
{
    // Repeated requests for the same state emit nothing, so listeners see changes only.
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT visibilityChanged(shown);
}

// Brings the page in line with the host's inputs. It may be called at any time: before the page is
// ready, or without a view, it does nothing, and the call made on readiness catches up. The
// session, not the host, has the last word on which text is sent.
void TiptapEditorCoordinator::configureSession()
{
    if (!m_isReady || !m_webView)
        return;
    const QString markdown = m_session.chooseContent(m_parent.markdown);
    EditorConfigurationInput input { markdown, m_parent.placeholder, m_parent.isEditable,
        EditorBridge::interfaceStrings() };
    // Compares text, placeholder, editability and strings with what was last sent, so a host
    // update that changes none of them leaves the session and the page untouched.
    if (m_lastConfiguration == input)
        return;
    if (m_session.state().contentRevision >= maxEditorRevision) {
        // No configuration may carry a revision the page cannot hold exactly.
        qCCritical(AppLogs::app).noquote() << "TiptapEditor: configureSession failed to encode payload";
        return;
    }
    const EditorContentApplication application = m_session.applyContent(markdown, m_parent.isEditable);
    const EditorSessionConfiguration configuration { application.sessionID, application.revision, markdown,
        m_parent.isEditable, m_parent.placeholder, input.strings };
    const std::optional<QByteArray> json = configuration.toJson();
    // `m_lastConfiguration` is still unset for this input here, so the next call tries again
    // instead of taking it for sent.
    if (!json) {
        qCInfo(AppLogs::app).noquote() << "TiptapEditor: configureSession failed to encode payload";
        return;
    }
    // Remembered before the script runs, so that the answer below finds it, however soon it comes.
    m_lastConfiguration = input;
    QPointer<TiptapEditorCoordinator> self(this);
    m_webView->evaluate(EditorBridge::configureScript(*json), [self, input](const EditorEvaluation& result) {
        if (result.ok())
            return;
        // Forgetting a failed input lets the next call send it again. If a newer configuration has
        // gone out meanwhile, the late error belongs to the older one and must not clear the
        // newer.
        if (self && self->m_lastConfiguration == input)
            self->m_lastConfiguration.reset();
        qCCritical(AppLogs::app).noquote()
            << QStringLiteral("TiptapEditor: configureSession error: %1").arg(result.error);
    });
}

EditorSnapshot TiptapEditorCoordinator::recordParentSnapshot(const QString& markdown)
{
    return m_session.recordParentSnapshot(markdown);
}

void TiptapEditorCoordinator::search(const QString& query, bool backwards)
{
    if (!m_isReady || !m_webView)
        return;
    const std::optional<QString> script = EditorBridge::searchScript(query, backwards);
    if (!script)
        return;
    m_webView->evaluate(*script, [](const EditorEvaluation& result) {
        if (!result.ok())
            qCCritical(AppLogs::app).noquote() << QStringLiteral("TiptapEditor: findText error: %1").arg(result.error);
    });
}

// If this runs while the host is still leasing, no view is set yet and the configuration attempt
// does nothing. The ready flag stays set, and the host's constructor configures again once it has
// set the view.
void TiptapEditorCoordinator::markReadyAndConfigure()
{
    m_isReady = true;
    configureSession();
    qCInfo(AppLogs::app).noquote() << "♻️ TiptapEditor: Using pre-warmed WebView";
}

// Reports how the lease ended, at most once. The first outcome wins: a page that applied its
// content and crashes later stays a success. Without a lease source and a start time nothing is
// reported, and the single report is not used up.
void TiptapEditorCoordinator::recordLeaseCompletion(EditorTelemetryResult result, std::optional<quint64> revision)
{
    if (leaseCompletionRecorded || !leaseSource || !leaseStartedAt)
        return;
    leaseCompletionRecorded = true;
    RemoteLogger::Metadata metadata {
        { QStringLiteral("duration_ms"), QString::number(elapsedSince(m_pool.clock(), *leaseStartedAt)) },
        { QStringLiteral("result"), toRaw(result) },
        { QStringLiteral("lease_source"), toRaw(*leaseSource) },
        { QStringLiteral("size_bucket"), EditorTelemetry::sizeBucket(m_parent.markdown) },
    };
    if (revision)
        metadata.insert(QStringLiteral("revision"), QString::number(*revision));
    EditorTelemetry::emitEvent(m_telemetry, QStringLiteral("content_applied"), metadata,
        EditorTelemetry::severity(QStringLiteral("content_applied"), result));
}

// Asks the page for its current text and settles `completion` with the best snapshot available.
// Every refusal below (no view, script error, malformed answer, foreign session, older revision)
// ends in the same fallback, so the caller gets an answer but must look at `source` to know where
// it came from.
void TiptapEditorCoordinator::requestAuthoritativeSnapshot(const QString& context, SnapshotCompletion completion)
{
    // Copied by value before asking, so that the answer can still be settled when the coordinator
    // is gone by the time the page replies.
    const std::optional<EditorSnapshot> fallback = m_session.authority().latestSnapshot;
    const auto fallBack = [fallback](const SnapshotCompletion& done) {
        done(fallback ? AuthoritativeSnapshotResult { fallback, EditorTelemetryResult::fallback }
                      : AuthoritativeSnapshotResult { std::nullopt, EditorTelemetryResult::unavailable });
    };
    if (!m_webView) {
        qCCritical(AppLogs::app).noquote()
            << QStringLiteral("TiptapEditor: snapshot fetch unavailable context=%1 reason=no_webview").arg(context);
        fallBack(completion);
        return;
    }
    QPointer<TiptapEditorCoordinator> self(this);
    m_webView->evaluate(EditorBridge::checkpointScript(),
        [self, context, fallBack, completion = std::move(completion)](const EditorEvaluation& result) {
            if (!self) {
                fallBack(completion);
                return;
            }
            EditorSession& session = self->m_session;
            // Read when the answer arrives, not when it was asked for, since user changes may have
            // come in between.
            const quint64 latest = session.state().latestUserRevision;
            if (!result.ok()) {
                qCCritical(AppLogs::app).noquote()
                    << QStringLiteral("TiptapEditor: snapshot fetch failed context=%1 revision=%2 error=%3")
                           .arg(context)
                           .arg(latest)
                           .arg(result.error);
                fallBack(completion);
                return;
            }
            const std::optional<EditorSnapshot> snapshot = EditorBridge::decodeSnapshot(*result.value);
            if (!snapshot) {
                qCCritical(AppLogs::app).noquote()
                    << QStringLiteral("TiptapEditor: snapshot fetch rejected context=%1 reason=malformed revision=%2")
                           .arg(context)
                           .arg(latest);
                fallBack(completion);
                return;
            }
            // The revisions are only compared within one session; a number from another session
            // says nothing about this one.
            if (snapshot->sessionID != session.sessionID()) {
                qCCritical(AppLogs::app).noquote() << QStringLiteral(
                    "TiptapEditor: snapshot fetch rejected context=%1 reason=session_mismatch revision=%2")
                                                          .arg(context)
                                                          .arg(snapshot->revision);
                fallBack(completion);
                return;
            }
            // With 5 as the latest known revision, an answer at 6 is adopted into the session and
            // returned, one at 5 yields the snapshot already known, and one at 4 is refused as
            // stale. Adopting does not call `onUserChange`; the text reaches the caller through
            // `completion`.
            if (snapshot->revision > latest) {
                session.acceptUserChange(
                    editorSessionText(snapshot->sessionID), snapshot->revision, snapshot->markdown);
                completion({ snapshot, EditorTelemetryResult::javascript });
                return;
            }
            if (snapshot->revision == latest) {
                const std::optional<EditorSnapshot>& known = session.authority().latestSnapshot;
                // At an equal revision the session's own copy is preferred; the page's serves only
                // when the session holds none.
                completion({ known ? known : snapshot, EditorTelemetryResult::javascript });
                return;
            }
            qCCritical(AppLogs::app).noquote()
                << QStringLiteral("TiptapEditor: snapshot fetch rejected context=%1 reason=stale received_revision=%2 "
                                  "current_revision=%3")
                       .arg(context)
                       .arg(snapshot->revision)
                       .arg(latest);
            fallBack(completion);
        });
}

// The host connects this signal to its own `dismantle`, so quitting and destroying the widget
// follow the same path.
void TiptapEditorCoordinator::retireForQuit() { Q_EMIT quitRequested(); }

void TiptapEditorCoordinator::pageMessage(const QJsonValue& body)
{
    const std::optional<EditorBridgeEvent> event = EditorBridge::decodeMessage(body);
    if (!event) {
        qCInfo(AppLogs::app).noquote() << "TiptapEditor: Ignored malformed editor bridge message";
        return;
    }
    using E = EditorBridgeEvent;
    if (std::holds_alternative<E::Ready>(event->value)) {
        // The pool has the say on readiness: when it refuses the view, the editor stays unready
        // and no configuration is sent.
        if (m_webView && m_pool.markLeasedReady(m_webView)) {
            m_isReady = true;
            configureSession();
        } else {
            qCInfo(AppLogs::app).noquote() << "TiptapEditor: Ignored ready event for unhealthy editor";
        }
    } else if (std::holds_alternative<E::EditorFocused>(event->value)) {
        if (m_webView && !keyboardMovedOn(*m_webView))
            m_webView->focus();
    } else if (std::holds_alternative<E::EditorBlurred>(event->value)) {
        // A copy, so the text handed out below stays the same even if a handler changes the
        // session.
        const std::optional<EditorSnapshot> latest = m_session.authority().latestSnapshot;
        if (!latest)
            return;
        // Handlers of the signal and callback below may call the host's `update`. While this flag
        // is set, `update` takes the new inputs but sends no configuration, so the page does not
        // get its own text back.
        m_isUpdatingFromJS = true;
        m_parent.markdown = latest->markdown;
        Q_EMIT markdownWritten(latest->markdown);
        if (m_parent.onUserChange)
            m_parent.onUserChange(*latest);
        m_isUpdatingFromJS = false;
    } else if (const auto* applied = std::get_if<E::ContentApplied>(&event->value)) {
        // A confirmation the session refuses neither shows the view nor completes the lease, so
        // the blank page stays until the accepted content is in place.
        if (!m_session.acceptContentApplied(applied->sessionID, applied->revision))
            return;
        if (m_webView)
            setShown(true);
        recordLeaseCompletion(EditorTelemetryResult::success, applied->revision);
        if (m_parent.onContentApplied)
            m_parent.onContentApplied(sessionID());
    } else if (const auto* changed = std::get_if<E::UserChanged>(&event->value)) {
        const std::optional<EditorSnapshot> snapshot
            = m_session.acceptUserChange(changed->sessionID, changed->revision, changed->markdown);
        // A change the session refused gives no snapshot and stays unknown to the host.
        if (snapshot && m_parent.onUserChange)
            m_parent.onUserChange(*snapshot);
    } else if (const auto* link = std::get_if<E::OpenLink>(&event->value)) {
        // In strict mode Qt does not repair a malformed address but yields an invalid `QUrl`,
        // which is passed on all the same; the handler has to expect it.
        if (m_parent.onOpenLink)
            m_parent.onOpenLink(QUrl(link->url, QUrl::StrictMode));
    }
}

void TiptapEditorCoordinator::pageFailed(EditorPageFailure failure, const QString& description)
{
    switch (failure) {
    case EditorPageFailure::processTerminated:
        handleContentProcessTermination();
        break;
    case EditorPageFailure::navigation:
        handleLoadFailure(QStringLiteral("TiptapEditor: Navigation failed: %1"), description);
        break;
    case EditorPageFailure::provisionalNavigation:
        handleLoadFailure(QStringLiteral("TiptapEditor: Provisional navigation failed: %1"), description);
        break;
    }
}

// Hides the view and marks it unhealthy in the pool, but keeps the session, so its newest snapshot
// can still serve as the fallback at tear-down. The failure is reported only if the lease has no
// outcome yet.
void TiptapEditorCoordinator::handleContentProcessTermination()
{
    setShown(false);
    if (m_webView)
        m_pool.markLeasedUnhealthy(m_webView);
    recordLeaseCompletion(EditorTelemetryResult::failure, std::nullopt);
    qCInfo(AppLogs::app).noquote() << "TiptapEditor: Web content process terminated";
}

void TiptapEditorCoordinator::handleLoadFailure(const QString& what, const QString& description)
{
    setShown(false);
    if (m_webView)
        m_pool.markLeasedUnhealthy(m_webView);
    recordLeaseCompletion(EditorTelemetryResult::failure, std::nullopt);
    qCInfo(AppLogs::app).noquote() << what.arg(description);
}

// Starts or joins the hand-over of the final snapshot. `self` must not be null. The order matters
// to the host: it hears that the session is retiring, then gets the final snapshot, and the view
// goes back to the pool last.
void TiptapEditorCoordinator::dismantle(const std::shared_ptr<TiptapEditorCoordinator>& self)
{
    TiptapEditorCoordinator& c = *self;
    const qint64 startedAt = c.m_pool.clock().monotonicMs();
    EditorWebView* webView = c.m_webView;
    // Without a view, or when the pool declines the retirement, none of the retirement callbacks
    // run.
    if (!webView || !c.m_pool.beginRetirement(webView))
        return;
    if (c.m_parent.onSessionRetiring)
        c.m_parent.onSessionRetiring(c.sessionID());
    // Callback, session, pool and view are captured on their own, so finishing does not depend on
    // inputs that may be replaced while the page answers.
    const auto onFinal = c.m_parent.onFinalSnapshot;
    const QUuid session = c.sessionID();
    QPointer<WebViewPool> pool(&c.m_pool);
    QPointer<EditorWebView> view(webView);
    auto finish = [onFinal, session, pool, view](const std::optional<EditorSnapshot>& snapshot) {
        if (onFinal)
            onFinal(session, snapshot);
        if (pool)
            pool->returnWebView(view);
    };
    // After the hand-over, a further request is settled at once from the stored snapshot.
    if (c.m_retirementCompleted) {
        finish(c.m_retirementSnapshot);
        return;
    }
    c.m_retirementCompletions.push_back(std::move(finish));
    // While the checkpoint is under way, a further request only waits in the list; the page is
    // asked once and the answer settles them all.
    if (c.m_retirementStarted)
        return;
    c.m_retirementStarted = true;
    // The answer keeps the coordinator alive until it is handed over.
    c.requestAuthoritativeSnapshot(QStringLiteral("retirement"),
        [self, startedAt](const AuthoritativeSnapshotResult& result) { self->completeRetirement(result, startedAt); });
}

void TiptapEditorCoordinator::completeRetirement(const AuthoritativeSnapshotResult& result, qint64 startedAt)
{
    // Result and flag are stored before any completion runs, so a `dismantle` call made from
    // within one finds the finished state and does not queue up behind it.
    m_retirementSnapshot = result.snapshot;
    m_retirementCompleted = true;
    RemoteLogger::Metadata metadata {
        { QStringLiteral("duration_ms"), QString::number(elapsedSince(m_pool.clock(), startedAt)) },
        { QStringLiteral("result"), toRaw(result.source) },
    };
    if (result.snapshot) {
        metadata.insert(QStringLiteral("size_bucket"), EditorTelemetry::sizeBucket(result.snapshot->markdown));
        metadata.insert(QStringLiteral("revision"), QString::number(result.snapshot->revision));
    }
    EditorTelemetry::emitEvent(m_telemetry, QStringLiteral("retirement_snapshot"), metadata,
        EditorTelemetry::severity(QStringLiteral("retirement_snapshot"), result.source));
    std::vector<std::function<void(const std::optional<EditorSnapshot>&)>> waiting;
    // Swapped out first, so the list being walked cannot change under a completion, and none of
    // them can run twice.
    waiting.swap(m_retirementCompletions);
    for (const auto& completion : waiting)
        completion(result.snapshot);
}

TiptapEditor::TiptapEditor(TiptapEditorInputs inputs, QWidget* parent)
    : TiptapEditor(std::move(inputs), Options {}, parent)
{
}

TiptapEditor::TiptapEditor(TiptapEditorInputs inputs, Options options, QWidget* parent)
    : QWidget(parent)
{
    WebViewPool& pool = options.pool ? *options.pool : WebViewPool::shared();
    RemoteLogSink telemetry = options.telemetry.log ? options.telemetry : RemoteLogSink::shared();
    // The last reference may be dropped inside a callback that the coordinator itself is running,
    // such as the retirement answer. `deleteLater` puts the deletion off to the event loop, past
    // the end of that call.
    m_coordinator = std::shared_ptr<Coordinator>(
        new Coordinator(std::move(inputs), pool, std::move(telemetry)), [](Coordinator* c) { c->deleteLater(); });
    Coordinator& c = *m_coordinator;
    setAttribute(Qt::WA_TranslucentBackground);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_blank = new QWidget(this);
    m_stack->addWidget(m_blank);
    connect(&c, &Coordinator::visibilityChanged, this, &TiptapEditor::showWebView);
    connect(&c, &Coordinator::markdownWritten, this, &TiptapEditor::markdownChanged);
    connect(&c, &Coordinator::quitRequested, this, &TiptapEditor::dismantle);

    // The host learns the session's id before the page is leased, so no page message can reach its
    // callbacks ahead of the activation.
    if (c.parent().onSessionActivated)
        c.parent().onSessionActivated(c.sessionID());
    EditorWebView* webView = pool.lease(c);
    m_webView = webView;
    if (QWidget* widget = webView->widget())
        m_stack->addWidget(widget);
    m_stack->setCurrentWidget(m_blank);
    c.setWebView(webView);
    if (c.parent().contentRef)
        c.parent().contentRef->coordinator = &c;
    // The first update, which sends the first configuration once ready.
    c.configureSession();
}

// A host already dismantled, for example on quit, skips straight to the check below. Qt deletes
// child widgets with their parent, hence the detaching; the parent test leaves a view alone that
// now sits in another widget.
TiptapEditor::~TiptapEditor()
{
    dismantle();
    // The pool owns the web view: it must not go with this widget.
    if (m_webView && m_webView->widget() && m_webView->widget()->parent() == this) {
        m_stack->removeWidget(m_webView->widget());
        m_webView->widget()->hide();
        m_webView->widget()->setParent(nullptr);
    }
}

// The inputs are replaced first, so callbacks that follow go to the new ones, and a new
// `contentRef` is pointed at this coordinator.
void TiptapEditor::update(TiptapEditorInputs inputs)
{
    Coordinator& c = *m_coordinator;
    c.setParent(std::move(inputs));
    if (c.parent().contentRef)
        c.parent().contentRef->coordinator = &c;
    if (!c.isUpdatingFromJS())
        c.configureSession();
}

void TiptapEditor::dismantle()
{
    if (m_dismantled)
        return;
    // Set before anything else, so a second call returns at once and a late visibility signal
    // cannot bring the page back.
    m_dismantled = true;
    showWebView(false);
    if (m_webView && m_webView->widget()) {
        // The widget is detached before the coordinator starts, because the hand-over may finish
        // within that call and return the view to the pool.
        m_stack->removeWidget(m_webView->widget());
        m_webView->widget()->hide();
        m_webView->widget()->setParent(nullptr);
    }
    Coordinator::dismantle(m_coordinator);
}

// Falls back to the blank page also when showing is asked for but the view is gone or the editor
// is dismantled.
void TiptapEditor::showWebView(bool shown)
{
    QWidget* widget = m_webView ? m_webView->widget() : nullptr;
    if (shown && widget && !m_dismantled)
        m_stack->setCurrentWidget(widget);
    else
        m_stack->setCurrentWidget(m_blank);
}

} // namespace corvane
