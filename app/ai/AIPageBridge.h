#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWebEngineProfile;
class QWebEngineView;

namespace corvane {

// The transport between the application and one of the AI pages (chat,
// summary): it makes the web view that shows the page, loads the page from
// the application's resources, learns when the page can take calls, and runs
// script calls in it, holding back the calls made before then. The pages
// differ only in their page, the name of their readiness message and the
// prefix of their log lines. Main thread.
//
// The page is private: an in-memory profile, no file or remote access from
// it, no new windows, and it never navigates: links to http, https and
// mailto addresses open in the system's browser instead.
class AIPageBridge : public QObject {
    Q_OBJECT
public:
    struct Page {
        QString name; // the resource "<name>.html"
        QString readyMessage; // the page's one message: it can take calls
        QString logPrefix; // of the failed-call lines
    };

    ~AIPageBridge() override;

    // The bridge's web view, made and loading the page on first use; always
    // the same one afterwards. Owned by the bridge until a widget takes it
    // in.
    QWebEngineView* makeWebView();
    QWebEngineView* webView() const;

    // Runs `call` in the page at once when it is ready, else queues it.
    // Never makes the web view.
    void evaluate(const QString& call);

    bool isReady() const { return m_isReady; }
    const QStringList& pendingCalls() const { return m_pendingCalls; }
    const Page& page() const { return m_page; }

    // The page's resource address: "<name>.html" in the "ChatBundle" folder
    // of the resources, else at their root; empty when neither exists.
    static QUrl pageUrl(const QString& name);

    // A message from the page; only the page's readiness message counts.
    void receiveScriptMessage(const QString& name);

    // Opens the page's developer tools in a window of their own, inside
    // the application (no debugging port that other processes could use).
    void showInspector();
    QWebEngineView* inspector() const;

    // Where a link the user follows is opened; the system's browser unless set.
    std::function<void(const QUrl&)> openLink;

    // The page follows the window's light or dark palette.
    void applyTheme();

    // The private profile the AI pages share.
    static QWebEngineProfile* profile();

Q_SIGNALS:
    // The page became ready (once per bridge).
    void ready();

protected:
    AIPageBridge(Page page, QObject* parent);
    // The object the page's channel offers: one method, named as the
    // readiness message, that reaches the bridge only while it lives.
    virtual QObject* makeMessageRelay() = 0;

private:
    class WebPage;

    void loadPage();
    void becomeReady();
    void flushPendingCalls();
    void run(const QString& call, const QByteArray& errorFormat);
    void openRefusedLink(const QUrl& url);

    Page m_page;
    QPointer<QWebEngineView> m_webView;
    QPointer<QWebEngineView> m_inspector;
    bool m_isReady = false;
    QStringList m_pendingCalls;
    QByteArray m_errorFormat;
    QByteArray m_pendingErrorFormat;
};

} // namespace corvane
