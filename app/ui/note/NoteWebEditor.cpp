/*
 * Joins a note's screen to a web page editor and keeps the text of both in step. The constructor
 * packs the screen's text and callbacks into the editor's inputs; later changes on the screen are
 * sent as updated inputs, and text from the page is written back under a flag that stops it from
 * returning. A host object tracks whether the page shows the content, which drives the loading
 * bar, the handover of keyboard focus and the contentApplied signal. The screen is held by
 * reference and used in the destructor, so it must outlive this widget.
 */
#include "app/ui/note/NoteWebEditor.h"

#include "app/diagnostics/AppLogs.h"
#include "app/editor/EditorWebView.h"
#include "app/editor/TiptapEditor.h"
#include "app/ui/common/InlineMarkdown.h"
#include "app/ui/note/FullHeightEditor.h"
#include "core/util/Localized.h"
#include "platform/desktop/BrowserOpener.h"

#include <QFocusEvent>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

bool NoteWebEditor::openLink(const QUrl& url, BrowserOpener& browser)
{
    // The note's text decides the address: only web and mail links leave
    // the application, and never a local file or a script.
    if (!InlineMarkdown::isOpenableLink(url)) {
        qCInfo(AppLogs::app, "Not opening a note link with scheme \"%s\"", qUtf8Printable(url.scheme()));
        return false;
    }
    return browser.openUrl(url);
}

NoteWebEditor::NoteWebEditor(NoteDetailView& screen, WebViewPool& pool, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
{
    setObjectName(QStringLiteral("note.editor"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_host = new FullHeightEditor(screen.services().organisation.clock, this);
    m_contentRef = new EditorContentRef(this);
    // The callbacks below may outlive the objects they call, so they hold guarded pointers and do
    // nothing once the target is gone.
    QPointer<NoteDetailView> view(&screen);
    m_host->onSessionActivated = [view](const QUuid& session) {
        if (view)
            view->editorSessionActivated(session);
    };
    connect(m_host, &FullHeightEditor::readinessChanged, this, &NoteWebEditor::refreshReadiness);

    auto* stack = new QStackedLayout(this);
    // StackAll keeps both layers visible and merely raises the current one, so the page is present
    // under the loading layer while it loads.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);

    QPointer<FullHeightEditor> host(m_host);
    TiptapEditorInputs inputs;
    inputs.markdown = screen.markdownContent();
    inputs.placeholder = localized("note-detail.type_for_commands", "Start writing…");
    inputs.isEditable = !screen.isEnhancingNotes();
    // Activation reaches the host first, whose own callback set above leads on to the screen;
    // retirement goes to the screen directly.
    inputs.onSessionActivated = [host](const QUuid& session) {
        if (host)
            host->sessionActivated(session);
    };
    inputs.onSessionRetiring = [view](const QUuid& session) {
        if (view)
            view->editorSessionRetiring(session);
    };
    inputs.onUserChange = [view](const EditorSnapshot& snapshot) {
        if (view)
            view->editorUserChange(snapshot);
    };
    // The page answers the tear-down's checkpoint after the screen is gone.
    inputs.onFinalSnapshot = screen.finalSnapshotReceiver();
    inputs.onContentApplied = [host](const QUuid& session) {
        if (host)
            host->contentApplied(session);
    };
    inputs.onOpenLink = [](const QUrl& url) { openLink(url, BrowserOpener::system()); };
    inputs.contentRef = m_contentRef;
    m_editor = new TiptapEditor(std::move(inputs), TiptapEditor::Options { &pool, {} }, this);
    stack->addWidget(m_editor);

    m_loading = new QWidget(this);
    // This layer lies on top of the editor, so mouse events have to fall through it to the page.
    m_loading->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* ll = new QVBoxLayout(m_loading);
    ll->setAlignment(Qt::AlignCenter);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setObjectName(QStringLiteral("note.editorLoading"));
    // An empty range makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 4);
    spinner->setAccessibleName(localized("Loading editor"));
    ll->addWidget(spinner);
    stack->addWidget(m_loading);
    stack->setCurrentWidget(m_loading);

    connect(m_editor, &TiptapEditor::markdownChanged, this, [this](const QString& markdown) {
        // The page wrote the body back on blur: the screen takes it without
        // sending it to the page again.
        m_writingFromPage = true;
        m_screen.setMarkdownContent(markdown);
        m_writingFromPage = false;
    });
    // The flag works because this connection is direct: the slot runs inside setMarkdownContent,
    // while the flag is still true. A queued connection would run after it was reset and send the
    // text back to the page.
    connect(&screen, &NoteDetailView::markdownContentChanged, this, [this] {
        if (!m_writingFromPage)
            sendInputs();
    });
    connect(&screen, &NoteDetailView::toolbarChanged, this, [this] {
        // Editable and enhancing should be opposites, so equal values mean that the page's setting
        // is out of date. Other toolbar changes send nothing.
        if (m_editor->inputs().isEditable == m_screen.isEnhancingNotes())
            sendInputs();
    });
    // Registered only now because the calls the screen makes through this handle need m_editor to
    // exist.
    screen.setEditor(this);
    refreshReadiness();
}

NoteWebEditor::~NoteWebEditor()
{
    // The screen lets go first, so that it cannot call into an editor being torn down. The editor
    // is deleted here rather than with the other children, since those go only after this object's
    // own members are gone.
    m_screen.setEditor(nullptr);
    // The session's tear-down hands its last content to the body's owner.
    delete m_editor;
    m_editor = nullptr;
}

void NoteWebEditor::sendInputs()
{
    // Starting from the editor's present inputs keeps the callbacks, the placeholder and the
    // content reference; only the text and the editable setting are replaced.
    TiptapEditorInputs inputs = m_editor->inputs();
    inputs.markdown = m_screen.markdownContent();
    inputs.isEditable = !m_screen.isEnhancingNotes();
    m_editor->update(std::move(inputs));
}

void NoteWebEditor::refreshReadiness()
{
    m_loading->findChild<QProgressBar*>()->setVisible(m_host->showsLoadingIndicator());
    if (m_host->isEditorVisible()) {
        // Focus may have come to the frame before the page could take it, in which case focusPage
        // left it here; it is passed on now. The signal follows every refresh that finds the
        // editor visible, so receivers must accept repeats.
        if (hasFocus())
            focusPage(Qt::OtherFocusReason);
        Q_EMIT contentApplied();
    }
}

void NoteWebEditor::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    focusPage(event->reason());
}

// The frame is a Tab stop of the window, but the typing goes to the page:
// the keyboard passes straight on to it once it shows the note.
void NoteWebEditor::focusPage(Qt::FocusReason reason)
{
    EditorWebView* web = m_editor ? m_editor->webView() : nullptr;
    QWidget* page = web ? web->widget() : nullptr;
    // The web view must lie inside this widget and be able to take focus. Otherwise focus stays on
    // the frame, and refreshReadiness tries again later.
    if (!m_host->isEditorVisible() || !page || !isAncestorOf(page) || !page->isVisible() || !page->isEnabled())
        return;
    page->setFocus(reason);
}

QWidget* NoteWebEditor::loadingIndicator() const { return m_loading->findChild<QProgressBar*>(); }

bool NoteWebEditor::isContentShown() const { return m_host->isEditorVisible(); }

std::optional<EditorSnapshot> NoteWebEditor::latestSnapshot() const
{
    // Reads what the coordinator already holds, whereas fetchAuthoritativeSnapshot makes a request
    // and answers through a callback.
    return m_editor->coordinator()->documentAuthority().latestSnapshot;
}

void NoteWebEditor::search(const QString& query, bool backwards) { m_editor->coordinator()->search(query, backwards); }

void NoteWebEditor::fetchAuthoritativeSnapshot(
    const QString& context, std::function<void(std::optional<EditorSnapshot>)> answer)
{
    // The callback is moved into the lambda, which passes on only the snapshot from the result.
    m_editor->coordinator()->requestAuthoritativeSnapshot(
        context, [answer = std::move(answer)](const AuthoritativeSnapshotResult& result) { answer(result.snapshot); });
}

std::optional<EditorSnapshot> NoteWebEditor::recordParentSnapshot(const QString& markdown)
{
    return m_editor->coordinator()->recordParentSnapshot(markdown);
}

} // namespace corvane
