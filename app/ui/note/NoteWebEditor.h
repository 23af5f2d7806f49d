#pragma once

#include "app/ui/note/NoteDetailView.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QProgressBar;

namespace corvane {

class BrowserOpener;
class EditorContentRef;
class FullHeightEditor;
class TiptapEditor;
class WebViewPool;

// The notes editor on the web page: one `TiptapEditor` session leased from
// the pool, unseen until the page applied the note's content, with a loading
// indicator when that takes longer than 100 ms. The screen's text, edits,
// flushes and searches go through it while it lives.
class NoteWebEditor : public QWidget, public NoteEditorHandle {
    Q_OBJECT
public:
    NoteWebEditor(NoteDetailView& screen, WebViewPool& pool, QWidget* parent = nullptr);
    ~NoteWebEditor() override;

    // Opens a link of the note's body in the browser when the app's link
    // rule allows it (http, https, mailto); true when it was handed over.
    static bool openLink(const QUrl& url, BrowserOpener& browser);

    TiptapEditor* editor() const { return m_editor; }
    FullHeightEditor& host() const { return *m_host; }
    QWidget* loadingIndicator() const;
    // Set once the page applied this session's content.
    bool isContentShown() const;

    std::optional<EditorSnapshot> latestSnapshot() const override;
    void search(const QString& query, bool backwards) override;
    void fetchAuthoritativeSnapshot(
        const QString& context, std::function<void(std::optional<EditorSnapshot>)> answer) override;
    std::optional<EditorSnapshot> recordParentSnapshot(const QString& markdown) override;

Q_SIGNALS:
    // The page applied the content of the current session.
    void contentApplied();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void focusPage(Qt::FocusReason reason);
    struct Inputs;
    void sendInputs();
    void refreshReadiness();

    NoteDetailView& m_screen;
    FullHeightEditor* m_host = nullptr;
    EditorContentRef* m_contentRef = nullptr;
    TiptapEditor* m_editor = nullptr;
    QWidget* m_loading = nullptr;
    bool m_writingFromPage = false;
};

} // namespace corvane
