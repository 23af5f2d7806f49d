/*
 * Hosts the editor page in a Qt WebEngine view and carries traffic between it and the application.
 * Scripts go out through evaluate, which files each completion under a number until the page
 * answers, the renderer ends or the view is destroyed. Messages come back over the web channel and
 * are passed on only while the page's own address is shown. Return and Tab are caught by an event
 * filter on the view's focus proxy and sent as scripts, while shortcuts of the window are kept
 * away from the page. The proxy and the palette can change during the view's life, so both are
 * followed through events.
 */
#include "app/editor/EditorWebEngineView.h"

#include "app/diagnostics/AppLogs.h"

#include <QApplication>
#include <QChildEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QShortcut>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace corvane {

namespace {

// Drops the query as well as the fragment: index.html?a=1#top and index.html compare as the same
// page.
QUrl withoutFragment(const QUrl& url) { return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery); }

} // namespace

KeyEventWKWebView::KeyEventWKWebView(Forward forward, QObject* parent)
    : QObject(parent)
    , m_forward(std::move(forward))
{
}

void KeyEventWKWebView::watch(QObject* target)
{
    // Returning early makes repeated calls cheap, which matters because load and child events call
    // this whether or not the proxy changed.
    if (m_target == target)
        return;
    // The QPointer is null once the old target has been destroyed, so a dead proxy is not touched
    // here.
    if (m_target)
        m_target->removeEventFilter(this);
    // A null target is allowed and simply ends the watching.
    m_target = target;
    if (target)
        target->installEventFilter(this);
}

std::optional<QString> KeyEventWKWebView::forwardedKey(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("Enter");
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab. Both share one name here, and eventFilter passes the
    // difference on as the shift flag.
    case Qt::Key_Backtab:
        return QStringLiteral("Tab");
    default:
        return std::nullopt;
    }
}

namespace {

// Qt's own test of a shortcut's context, for a widget it is bound to.
bool widgetContextHolds(Qt::ShortcutContext context, const QWidget* widget, const QWidget* focus)
{
    // A hidden or disabled widget disqualifies the shortcut in every context, the application-wide
    // one included.
    if (!widget->isVisible() || !widget->isEnabled())
        return false;
    switch (context) {
    case Qt::ApplicationShortcut:
        return true;
    case Qt::WidgetShortcut:
        return widget == focus;
    case Qt::WidgetWithChildrenShortcut:
        return widget == focus || widget->isAncestorOf(focus);
    case Qt::WindowShortcut:
        return widget->window() == focus->window();
    }
    return false;
}

// An action counts where one of its widgets does; one in a menu counts
// where the menu's own entry does (the menu bar, a parent menu, a button).
bool actionContextHolds(Qt::ShortcutContext context, const QAction* action, const QWidget* focus, int depth = 0)
{
    // Menus can be nested in one another; the limit ends the recursion even if their actions form
    // a loop.
    if (depth > 8)
        return false;
    for (QObject* object : action->associatedObjects()) {
        // Menus are tested before plain widgets because QMenu is a QWidget too: a closed menu is
        // not visible, and testing it directly would rule out its shortcuts.
        if (const auto* menu = qobject_cast<QMenu*>(object)) {
            if (actionContextHolds(context, menu->menuAction(), focus, depth + 1))
                return true;
        } else if (const auto* widget = qobject_cast<QWidget*>(object)) {
            if (widgetContextHolds(context, widget, focus))
                return true;
        }
    }
    return false;
}

// Keys the editor keeps whatever the window binds: editing the text.
bool isTextEditingKey(const QKeyEvent& event)
{
    for (const QKeySequence::StandardKey key :
        { QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo,
            QKeySequence::SelectAll, QKeySequence::Bold, QKeySequence::Italic, QKeySequence::Underline }) {
        // matches compares with the platform's own bindings for the standard key, so no key
        // combination is spelled out here.
        if (event.matches(key))
            return true;
    }
    return false;
}

} // namespace

// Looks through the actions and then the QShortcut objects below the focus widget's window, and
// stops at the first one that is enabled, bound to these keys and valid for the current focus.
// With Ctrl+K bound to a menu action, pressing it in the editor gives true; a plain K fails the
// modifier test and Ctrl+C the text editing test, before any search.
bool KeyEventWKWebView::windowHasShortcut(const QWidget* focus, const QKeyEvent& event)
{
    // Typing and plain editing keys never name a command.
    const Qt::KeyboardModifiers commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!focus || !(event.modifiers() & commandModifiers) || isTextEditingKey(event))
        return false;
    // One key press makes a sequence of one chord, and contains wants an equal sequence, so a
    // binding of two chords does not match on its first.
    const QKeySequence keys(event.keyCombination());
    const QWidget* window = focus->window();
    for (const QAction* action : window->findChildren<QAction*>()) {
        if (action->isEnabled() && action->shortcuts().contains(keys)
            && actionContextHolds(action->shortcutContext(), action, focus))
            return true;
    }
    for (const QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        // The context is judged from the widget that owns the shortcut; one whose parent is not a
        // widget is passed over.
        const auto* owner = qobject_cast<const QWidget*>(shortcut->parent());
        if (shortcut->isEnabled() && owner && shortcut->keys().contains(keys)
            && widgetContextHolds(shortcut->context(), owner, focus))
            return true;
    }
    return false;
}

bool KeyEventWKWebView::eventFilter(QObject* watched, QEvent* event)
{
    // Events that still arrive from another object are left alone.
    if (watched != m_target)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // The web view claims every key it maps to an editing command (Ctrl+K
        // deletes to the end of the line here), which would keep the
        // window's own command from running: the window's commands win.
        if (windowHasShortcut(qobject_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event))) {
            // An ignored override tells Qt that the key is not claimed, so its shortcut handling
            // goes on. Returning true keeps the event from the web view, which would accept it.
            event->ignore();
            return true;
        }
        // With no command of the window to protect, the web view decides for itself whether to
        // claim the key.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<QString> name = forwardedKey(*key);
    if (!name)
        return false;
    const Qt::KeyboardModifiers mods = key->modifiers();
    // Ctrl is passed as command and Meta as control, in the order Forward expects. Shift+Tab
    // arrives as Backtab, so the key itself also sets the shift flag.
    if (m_forward)
        m_forward(*name, mods.testFlag(Qt::ControlModifier),
            mods.testFlag(Qt::ShiftModifier) || key->key() == Qt::Key_Backtab, mods.testFlag(Qt::MetaModifier),
            mods.testFlag(Qt::AltModifier));
    // Consumes the press; otherwise the page would get the key a second time as an ordinary key
    // event.
    return true;
}

class EditorWebEngineView::Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QUrl pageUrl, EditorWebEngineView* owner, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_pageUrl(std::move(pageUrl))
        , m_owner(owner)
    {
    }

protected:
    // The editor never leaves its page: a clicked link or a script that
    // sets the location does not replace it.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Only the main frame may load, and only the bundle's address; a navigation inside a
        // subframe is refused even for that same address.
        if (isMainFrame && withoutFragment(url) == withoutFragment(m_pageUrl))
            return true;
        Q_EMIT m_owner->navigationRefused(url);
        return false;
    }
    // Returning null means that a request from the page for a new window or tab opens nothing.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    QUrl m_pageUrl;
    // Not owned. The page is a child of the web view, which the owner holds, so it does not
    // outlive the owner.
    EditorWebEngineView* m_owner;
};

// The "editor" object of the page's channel.
class EditorWebEngineView::Channel final : public QObject {
    Q_OBJECT
public:
    explicit Channel(EditorWebEngineView* owner)
        : QObject(owner)
        , m_owner(owner)
    {
    }

    // Called by the page's script through the web channel. The body goes through receive, which
    // drops it when another address is showing.
    Q_INVOKABLE void postMessage(const QJsonValue& body) { m_owner->receive(body); }

private:
    EditorWebEngineView* m_owner;
};

// Created on the first call and then shared. The application object owns it, so that object must
// exist by then; the QPointer turns null when the application deletes the profile.
QWebEngineProfile* EditorWebEngineView::profile()
{
    // No storage name: nothing the page does is written to disk.
    static QPointer<QWebEngineProfile> profile = new QWebEngineProfile(qApp);
    return profile;
}

namespace {

// Opaque, in the colour of the surface behind the view (its palette's window
// colour): a page with a see-through background is composed above every
// other widget of the window, over the popups, palette and sheets that cover
// it.
void applyEditorPageBackground(QWebEngineView& view)
{
    QColor colour = view.palette().color(QPalette::Window);
    // The palette colour may carry transparency, which is overridden here to keep the page opaque.
    colour.setAlpha(255);
    if (view.page()->backgroundColor() != colour)
        view.page()->setBackgroundColor(colour);
}

} // namespace

EditorWebEngineView::EditorWebEngineView(QUrl pageUrl, QObject* parent)
    : EditorWebView(parent)
    , m_pageUrl(std::move(pageUrl))
    , m_view(std::make_unique<QWebEngineView>())
{
    // Parented to the view, so the page is destroyed together with it.
    auto* page = new Page(profile(), m_pageUrl, this, m_view.get());
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Loading a page must not pull the keyboard focus away from the widget the user is in.
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    applyEditorPageBackground(*m_view);

    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("editor"), new Channel(this));
    page->setWebChannel(m_channel);

    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // A failed load of some other address says nothing about the editor page, so it is not
        // reported.
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus
            || withoutFragment(info.url()) != withoutFragment(m_pageUrl))
            return;
        deliverFailure(EditorPageFailure::navigation, info.errorString());
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
            // Set before the completions run: one that calls evaluate again is then refused at
            // once instead of sending a script to a dead renderer.
            m_rendererGone = true;
            failPending(QStringLiteral("web content process terminated"));
            deliverFailure(EditorPageFailure::processTerminated, QStringLiteral("web_content_process_terminated"));
        });

    m_keys = new KeyEventWKWebView([this](const QString& key, bool command, bool shift, bool control,
                                       bool option) { forwardKey(key, command, shift, control, option); },
        this);
    // The focus proxy appears once the page renders and is replaced after a
    // renderer restart.
    m_view->installEventFilter(this);
    // The proxy may still be null here; watch accepts that, and the child events and loadFinished
    // bring in the real one.
    m_keys->watch(m_view->focusProxy());
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        m_keys->watch(m_view->focusProxy());
        // The theme is written onto the document's root element, so it has to be applied again
        // after each load.
        applyTheme();
    });
}

void EditorWebEngineView::applyTheme()
{
    // The page's own colour scheme follows the system, not the theme chosen
    // in the application.
    const QColor window = m_view->palette().color(QPalette::Window);
    // Lightness runs from 0 to 255 and is split in the middle: #202020 has 32 and gives dark,
    // #f0f0f0 has 240 and gives light.
    const bool dark = window.lightness() < 128;
    // The page paints the surface's colour itself: with a dark colour scheme
    // and no background of its own, an opaque page shows the scheme's canvas
    // grey instead.
    page()->runJavaScript(
        QStringLiteral("document.documentElement.dataset.theme = '%1';"
                       "document.documentElement.style.backgroundColor = '%2';")
            .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), window.name(QColor::HexRgb)));
}

EditorWebEngineView::~EditorWebEngineView()
{
    // Answers the waiting completions while the view and the other members still exist.
    failPending(QStringLiteral("web view destroyed"));
    m_keys->watch(nullptr);
    // Child events sent while the view is being torn down must not come back to this object, whose
    // members are going away.
    if (m_view)
        m_view->removeEventFilter(this);
}

bool EditorWebEngineView::loadEditorPage()
{
    // Turns the resource URL into a file path: qrc:/EditorBundle/index.html becomes
    // :/EditorBundle/index.html. Any other scheme leaves the path empty, and loading is refused.
    const QString path = m_pageUrl.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_pageUrl.path() : QString();
    // bundleExists comes before the file check because it also registers the resources that the
    // check looks in.
    if (path.isEmpty() || !bundleExists() || !QFile::exists(path))
        return false;
    // A new load brings a new renderer, so evaluate may send scripts again after a crash.
    m_rendererGone = false;
    m_view->setUrl(m_pageUrl);
    return true;
}

void EditorWebEngineView::evaluate(const QString& expression, Completion completion)
{
    if (m_rendererGone) {
        // Here the completion runs before evaluate returns, so a caller must not count on it
        // coming later.
        if (completion)
            completion(EditorEvaluation::failure(QStringLiteral("web content process terminated")));
        return;
    }
    const quint64 id = ++m_nextEvaluation;
    m_pending.emplace(id, std::move(completion));
    // The script's answer can arrive after this object is gone; the guarded pointer lets the
    // callback notice.
    QPointer<EditorWebEngineView> self(this);
    page()->runJavaScript(EditorBridge::guardedScript(expression), [self, id](const QVariant& result) {
        if (!self)
            return;
        const auto it = self->m_pending.find(id);
        // No entry means failPending has already answered this evaluation, so a late result is
        // dropped and the completion is not run twice.
        if (it == self->m_pending.end())
            return;
        // Taken out of the map before it is called, because the completion may start another
        // evaluation or destroy this view. Nothing of self is used afterwards.
        Completion completion = std::move(it->second);
        self->m_pending.erase(it);
        if (completion)
            completion(EditorBridge::decodeGuardedResult(result));
    });
}

void EditorWebEngineView::failPending(const QString& error)
{
    std::map<quint64, Completion> pending;
    // Swapping empties the member first: a completion that calls evaluate adds to m_pending, not
    // to the map being walked here.
    pending.swap(m_pending);
    for (auto& [id, completion] : pending)
        if (completion)
            completion(EditorEvaluation::failure(error));
}

void EditorWebEngineView::stopLoading() { m_view->stop(); }

QWidget* EditorWebEngineView::widget() { return m_view.get(); }

void EditorWebEngineView::focus()
{
    // hasFocus also covers the focus proxy, so a caret already in the page is left alone.
    if (m_view->window() && !m_view->hasFocus())
        m_view->setFocus(Qt::OtherFocusReason);
}

QWebEnginePage* EditorWebEngineView::page() const { return m_view->page(); }

qint64 EditorWebEngineView::renderProcessPid() const { return page()->renderProcessPid(); }

QWidget* EditorWebEngineView::focusProxy() const { return m_view->focusProxy(); }

QUrl EditorWebEngineView::currentUrl() const { return page()->url(); }

bool EditorWebEngineView::eventFilter(QObject* watched, QEvent* event)
{
    // The widget that takes the keys is a child of the view, so a child coming or going may mean a
    // new proxy.
    if (watched == m_view.get() && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
        m_keys->watch(m_view->focusProxy());
    if (watched == m_view.get()
        && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)) {
        applyEditorPageBackground(*m_view);
        applyTheme();
    }
    // The filter only observes; the view still handles its own events.
    return false;
}

// Compares the address the page has now, not the one that was requested.
bool EditorWebEngineView::showsBundle() const { return withoutFragment(page()->url()) == withoutFragment(m_pageUrl); }

void EditorWebEngineView::receive(const QJsonValue& body)
{
    if (showsBundle())
        deliverMessage(body);
}

void EditorWebEngineView::forwardKey(const QString& key, bool command, bool shift, bool control, bool option)
{
    // The key press has already been consumed when the answer comes, so the page's handled value
    // is only logged and does not hand the key back to Qt.
    evaluate(EditorBridge::keyScript(key, command, shift, control, option), [key](const EditorEvaluation& result) {
        if (!result.ok())
            qCCritical(AppLogs::app).noquote()
                << QStringLiteral("KeyEventWKWebView: JS key forward error: %1").arg(result.error);
        else if (result.value->isBool())
            qCInfo(AppLogs::app).noquote()
                << QStringLiteral("⌨️ KeyEventWKWebView: %1 handled=%2").arg(key).arg(int(result.value->toBool()));
    });
}

} // namespace corvane

#include "EditorWebEngineView.moc"
