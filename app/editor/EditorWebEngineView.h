#pragma once

#include "app/editor/EditorWebView.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QKeyEvent;
class QWidget;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace corvane {

// Hands Return and Tab to the page as a script call instead of key events,
// whatever modifiers are held, and lets the window's commands (its menus'
// and screens' shortcuts) run while the caret is in the page: an event filter
// on the web view's focus proxy, so only keys typed into the editor itself
// are taken.
class KeyEventWKWebView : public QObject {
    Q_OBJECT
public:
    // key, command (Ctrl), shift, control (Meta), option (Alt)
    using Forward = std::function<void(const QString& key, bool command, bool shift, bool control, bool option)>;

    KeyEventWKWebView(Forward forward, QObject* parent = nullptr);
    // Watches `target` in place of the previous one.
    void watch(QObject* target);

    // The key name a key press forwards, or nothing when it passes through.
    static std::optional<QString> forwardedKey(const QKeyEvent& event);
    // Whether an enabled action or shortcut of `focus`'s window answers the
    // keys of `event` there, as Qt decides it. Keys that edit text (copy,
    // paste, undo, bold, ...) stay with the editor.
    static bool windowHasShortcut(const QWidget* focus, const QKeyEvent& event);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Forward m_forward;
    QPointer<QObject> m_target;
};

// The editor page in a QWebEngineView: served from the application's
// resources, no access to files or remote addresses from it, no new windows,
// navigation away refused and messages taken only while the page shows the
// bundle. Transparent, so the window shows through.
class EditorWebEngineView final : public EditorWebView {
    Q_OBJECT
public:
    explicit EditorWebEngineView(QUrl pageUrl = bundleUrl(), QObject* parent = nullptr);
    ~EditorWebEngineView() override;

    bool loadEditorPage() override;
    void evaluate(const QString& expression, Completion completion) override;
    void stopLoading() override;
    QWidget* widget() override;
    void focus() override;

    QWebEnginePage* page() const;
    qint64 renderProcessPid() const;
    // Where typed keys arrive once the page renders.
    QWidget* focusProxy() const;
    QUrl currentUrl() const;

    // The private, in-memory profile every editor page shares.
    static QWebEngineProfile* profile();

Q_SIGNALS:
    // The page tried to go elsewhere and stayed.
    void navigationRefused(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forwardKey(const QString& key, bool command, bool shift, bool control, bool option);
    void applyTheme();
    bool showsBundle() const;
    void receive(const QJsonValue& body);

    class Page;
    class Channel;

    void failPending(const QString& error);

    QUrl m_pageUrl;
    std::unique_ptr<QWebEngineView> m_view;
    // Evaluations not answered yet: each gets exactly one answer, a failure
    // when the renderer ends or the view goes first.
    std::map<quint64, Completion> m_pending;
    quint64 m_nextEvaluation = 0;
    bool m_rendererGone = false;
    QWebChannel* m_channel = nullptr;
    KeyEventWKWebView* m_keys = nullptr;
};

} // namespace corvane
