#pragma once

#include "app/editor/EditorBridge.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QWidget;

namespace corvane {

// How a page stopped working.
enum class EditorPageFailure { navigation, provisionalNavigation, processTerminated };

// Who listens to a page: the pool's health handler or an editor coordinator.
class EditorPageClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A message posted to the "editor" channel.
    virtual void pageMessage(const QJsonValue& body) = 0;
    virtual void pageFailed(EditorPageFailure failure, const QString& description) = 0;
};

// One editor web view with the page loaded into it: the pool and the
// coordinators see only this, so their rules run on a fake page in tests.
// The message handler gets the page's posts and the navigation delegate its
// failures; either may be absent, and a post without a handler is dropped.
class EditorWebView : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const EditorEvaluation&)>;

    using QObject::QObject;
    ~EditorWebView() override = default;

    // Starts loading the editor page; false when the bundle has no page.
    virtual bool loadEditorPage() = 0;
    // Evaluates `expression` in the page; `completion` runs once on the main
    // thread, unless this view is destroyed first.
    virtual void evaluate(const QString& expression, Completion completion) = 0;
    virtual void stopLoading() = 0;
    // The widget to show; null for a page without one.
    virtual QWidget* widget() { return nullptr; }
    // Makes the view the focused widget of its window.
    virtual void focus() { }

    void setMessageHandler(EditorPageClient* client) { m_messageHandler = client; }
    void removeAllMessageHandlers() { m_messageHandler = nullptr; }
    void setNavigationDelegate(EditorPageClient* client) { m_navigationDelegate = client; }
    EditorPageClient* messageHandler() const { return m_messageHandler; }
    EditorPageClient* navigationDelegate() const { return m_navigationDelegate; }

    // The page's own address: messages count only while it is shown.
    static QUrl bundleUrl();
    // Whether the page is present in the application's resources.
    static bool bundleExists();

protected:
    void deliverMessage(const QJsonValue& body);
    void deliverFailure(EditorPageFailure failure, const QString& description);

private:
    QPointer<EditorPageClient> m_messageHandler;
    QPointer<EditorPageClient> m_navigationDelegate;
};

} // namespace corvane
