#pragma once

#include "app/editor/EditorBridge.h"
#include "app/editor/EditorSession.h"
#include "app/editor/WebViewPool.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace corvane {

class EditorContentRef;
class TiptapEditor;

// What a checkpoint answers: the page's own snapshot ("javascript"), the
// newest one known here ("fallback") or nothing ("unavailable").
struct AuthoritativeSnapshotResult {
    std::optional<EditorSnapshot> snapshot;
    EditorTelemetryResult source = EditorTelemetryResult::unavailable;
};

// The inputs of an editor host, replaced as a whole on every update.
struct TiptapEditorInputs {
    QString markdown; // written back by the editor only when it loses focus
    QString placeholder;
    bool isEditable = true;
    std::function<void(const QUuid&)> onSessionActivated;
    std::function<void(const QUuid&)> onSessionRetiring;
    std::function<void(const EditorSnapshot&)> onUserChange;
    std::function<void(const QUuid&, const std::optional<EditorSnapshot>&)> onFinalSnapshot;
    std::function<void(const QUuid&)> onContentApplied;
    // A link the user asked to open, as the note wrote it; unchecked.
    std::function<void(const QUrl&)> onOpenLink;
    QPointer<EditorContentRef> contentRef;
};

// Owns one editing session of a host: sends configurations, takes the page's
// messages under the session's revision rules, answers checkpoints and hands
// the final snapshot over at tear-down. Main thread.
class TiptapEditorCoordinator final : public EditorLeaseHolder {
    Q_OBJECT
public:
    using SnapshotCompletion = std::function<void(const AuthoritativeSnapshotResult&)>;

    TiptapEditorCoordinator(TiptapEditorInputs inputs, WebViewPool& pool, RemoteLogSink telemetry);
    ~TiptapEditorCoordinator() override;

    const TiptapEditorInputs& parent() const { return m_parent; }
    void setParent(TiptapEditorInputs inputs) { m_parent = std::move(inputs); }
    EditorWebView* webView() const { return m_webView; }
    void setWebView(EditorWebView* webView) { m_webView = webView; }
    bool isReady() const { return m_isReady; }
    bool isUpdatingFromJS() const { return m_isUpdatingFromJS; }
    bool isWebViewShown() const { return m_shown; }
    const EditorSessionState& sessionState() const { return m_session.state(); }
    const EditorDocumentAuthority& documentAuthority() const { return m_session.authority(); }
    const QUuid& sessionID() const { return m_session.sessionID(); }
    const std::optional<EditorConfigurationInput>& lastConfiguration() const { return m_lastConfiguration; }
    bool retirementStarted() const { return m_retirementStarted; }
    bool retirementCompleted() const { return m_retirementCompleted; }

    void configureSession();
    EditorSnapshot recordParentSnapshot(const QString& markdown);
    void search(const QString& query, bool backwards);
    void markReadyAndConfigure() override;
    void recordLeaseCompletion(EditorTelemetryResult result, std::optional<quint64> revision);
    void requestAuthoritativeSnapshot(const QString& context, SnapshotCompletion completion);
    void retireForQuit() override;

    void pageMessage(const QJsonValue& body) override;
    void pageFailed(EditorPageFailure failure, const QString& description) override;

    // Called by the host when it is torn down; completions keep `self` alive.
    static void dismantle(const std::shared_ptr<TiptapEditorCoordinator>& self);

Q_SIGNALS:
    // The view should be shown or hidden.
    void visibilityChanged(bool shown);
    // The host's Markdown was written from the page (on blur).
    void markdownWritten(const QString& markdown);
    void quitRequested();

private:
    void setShown(bool shown);
    void handleContentProcessTermination();
    void handleLoadFailure(const QString& what, const QString& description);
    void completeRetirement(const AuthoritativeSnapshotResult& result, qint64 startedAt);

    TiptapEditorInputs m_parent;
    WebViewPool& m_pool;
    RemoteLogSink m_telemetry;
    QPointer<EditorWebView> m_webView;
    bool m_isReady = false;
    bool m_isUpdatingFromJS = false;
    bool m_shown = false;
    EditorSession m_session;
    std::optional<EditorConfigurationInput> m_lastConfiguration;
    bool m_retirementStarted = false;
    bool m_retirementCompleted = false;
    std::optional<EditorSnapshot> m_retirementSnapshot;
    std::vector<std::function<void(const std::optional<EditorSnapshot>&)>> m_retirementCompletions;
};

// The handle through which the note screen reaches an editor's coordinator.
class EditorContentRef : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QPointer<TiptapEditorCoordinator> coordinator;
};

// The web editor on screen: takes a web view from the pool for one session,
// shows it once the page applied the content and gives it back when torn
// down (destroyed, or the application quits).
class TiptapEditor : public QWidget {
    Q_OBJECT
public:
    using Coordinator = TiptapEditorCoordinator;

    struct Options {
        WebViewPool* pool = nullptr; // the shared pool when null
        RemoteLogSink telemetry; // the shared remote logger when empty
    };

    explicit TiptapEditor(TiptapEditorInputs inputs, QWidget* parent = nullptr);
    TiptapEditor(TiptapEditorInputs inputs, Options options, QWidget* parent = nullptr);
    ~TiptapEditor() override;

    // New inputs; sends a configuration when they changed.
    void update(TiptapEditorInputs inputs);
    const TiptapEditorInputs& inputs() const { return m_coordinator->parent(); }
    // Tears the session down; the editor shows nothing afterwards.
    void dismantle();

    Coordinator* coordinator() const { return m_coordinator.get(); }
    EditorWebView* webView() const { return m_webView; }

Q_SIGNALS:
    // The page wrote the body into the host's Markdown (on blur).
    void markdownChanged(const QString& markdown);

private:
    void showWebView(bool shown);

    std::shared_ptr<Coordinator> m_coordinator;
    QPointer<EditorWebView> m_webView;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_blank = nullptr;
    bool m_dismantled = false;
};

} // namespace corvane
