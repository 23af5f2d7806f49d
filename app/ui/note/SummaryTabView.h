#pragma once

#include "app/ui/note/SummaryTabModel.h"

#include <QWidget>

class QLabel;
class QStackedLayout;
class QTextBrowser;
class QToolButton;

namespace corvane {

class ActivitySpinner;
class SummaryLanguageMenuButton;
class SummaryWebView;
class WorkspaceCapsuleButton;

// The note's Summary tab: a toolbar with the style menu, a spinner and the
// more menu over the summary page (the note's own summary), the plain text
// of another style, the error view or the empty state. The model holds the
// state; this lays it out and forwards clicks. Shown, it catches up with the
// server; hidden, it stops the running stream.
class SummaryTabView final : public QWidget {
    Q_OBJECT
public:
    SummaryTabView(
        std::shared_ptr<Note> note, ModelContext* context, SummaryTabServices services = {}, QWidget* parent = nullptr);

    SummaryTabModel& model() const { return *m_model; }
    QWidget* toolbar() const { return m_toolbar; }
    QToolButton* styleMenuButton() const { return m_styleButton; }
    QToolButton* moreMenuButton() const { return m_moreButton; }
    ActivitySpinner* spinner() const { return m_spinner; }
    QWidget* currentContent() const;
    QWidget* errorView() const { return m_errorView; }
    QWidget* emptyState() const { return m_emptyState; }
    QTextBrowser* plainTextView() const { return m_plainText; }
    QLabel* errorLabel() const { return m_errorLabel; }
    WorkspaceCapsuleButton* generateButton() const { return m_generateButton; }
    WorkspaceCapsuleButton* tryAgainButton() const { return m_tryAgainButton; }
    QLabel* noContentHint() const { return m_noContentHint; }
    // The web view is made when the note's summary is first shown.
    SummaryWebView* summaryWebView() const { return m_webView; }

    // The more menu's and the style menu's entries as they would open now.
    void fillMoreMenu(QMenu& menu);
    void fillStyleMenu(QMenu& menu);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QToolButton* makeStyleButton(QWidget* parent);
    QWidget* makeErrorView();
    QWidget* makeEmptyState();
    void refresh();
    void refreshStyleButton(QToolButton* button);

    SummaryTabModel* m_model = nullptr;
    QWidget* m_toolbar = nullptr;
    QWidget* m_divider = nullptr;
    QToolButton* m_styleButton = nullptr;
    QToolButton* m_emptyStyleButton = nullptr;
    QToolButton* m_moreButton = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QStackedLayout* m_content = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_errorLabel = nullptr;
    WorkspaceCapsuleButton* m_tryAgainButton = nullptr;
    QWidget* m_emptyState = nullptr;
    WorkspaceCapsuleButton* m_generateButton = nullptr;
    QLabel* m_noContentHint = nullptr;
    QTextBrowser* m_plainText = nullptr;
    QWidget* m_webHost = nullptr;
    SummaryWebView* m_webView = nullptr;
};

} // namespace corvane
