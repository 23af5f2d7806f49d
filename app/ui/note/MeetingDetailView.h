#pragma once

#include "app/models/MeetingItem.h"
#include "app/ui/note/ActionItemRow.h"
#include "core/async/Clock.h"

#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class MarkdownTextView;
class OrganizationStore;
class TagPicker;

// The page of one meeting entry: title and badges, date, duration and
// participants; tags and favourite; the summary as Markdown or in an editor;
// the action items. Edits stay on the page and leave it only through the
// callbacks. An edit whose callback is unset is not offered at all, so the
// page never looks saved when nothing keeps the change. Share and Ask AI
// always show; without their callbacks they do nothing.
class MeetingDetailView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QSet<QUuid>&)> onTagsChanged;
        std::function<void(bool)> onFavoriteChanged;
        std::function<void(const QString&)> onSummaryChanged;
        std::function<void()> onShare;
        std::function<void()> onAskAI;
    };

    MeetingDetailView(MeetingItem meeting, Callbacks callbacks = {}, Clock& clock = Clock::system(),
        OrganizationStore* store = nullptr, QWidget* parent = nullptr);
    ~MeetingDetailView() override;

    const MeetingItem& meeting() const { return m_meeting; }
    double duration() const { return m_duration; }
    const QSet<QUuid>& localTagIds() const { return m_localTagIds; }
    bool localIsFavorite() const { return m_localIsFavorite; }
    bool isEditingContent() const { return m_isEditingContent; }
    const QString& editableContent() const { return m_editableContent; }
    qint64 pendingCount() const;

    void toggleFavorite();
    void removeTag(const QUuid& id);
    // The tag picker's binding writes here.
    void setTagsFromPicker(const QSet<QUuid>& ids);
    void toggleEditing();
    void setEditableContent(const QString& text);
    void toggleTagPicker();
    void startLiveTimer();
    void stopLiveTimer();

    static QString dateText(const QDateTime& date);

    // What the page shows (tests).
    QLabel* durationLabel() const { return m_durationLabel; }
    QWidget* liveBadge() const { return m_liveBadge; }
    QToolButton* starButton() const { return m_star; }
    QToolButton* addTagButton() const { return m_addTag; }
    QToolButton* editButton() const { return m_edit; }
    QPushButton* shareButton() const { return m_share; }
    QPushButton* askAIButton() const { return m_askAI; }
    QWidget* tagsRow() const { return m_tagsRow; }
    QLabel* noTagsLabel() const { return m_noTags; }
    QWidget* summaryContent() const { return m_summaryContent; }
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* pendingBadge() const { return m_pending; }
    QWidget* tagPopover() const { return m_popover; }
    bool showTagPicker() const { return m_showTagPicker; }
    TagPicker* tagPicker() const { return m_picker; }
    QList<ActionItemRow*> actionRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTags();
    QWidget* buildSummary();
    QWidget* buildActionItems();
    void refreshTags();
    void refreshFavorite();
    void refreshSummary();
    void tick();

    MeetingItem m_meeting;
    Callbacks m_callbacks;
    Clock& m_clock;
    OrganizationStore& m_store;

    double m_duration;
    std::optional<Clock::TimerId> m_timer;
    bool m_showTagPicker = false;
    QSet<QUuid> m_localTagIds;
    bool m_localIsFavorite;
    bool m_isEditingContent = false;
    QString m_editableContent;

    QLabel* m_durationLabel = nullptr;
    QWidget* m_liveBadge = nullptr;
    QToolButton* m_star = nullptr;
    QToolButton* m_addTag = nullptr;
    QToolButton* m_edit = nullptr;
    QPushButton* m_share = nullptr;
    QPushButton* m_askAI = nullptr;
    QWidget* m_tagsRow = nullptr;
    QLabel* m_noTags = nullptr;
    QWidget* m_summaryHolder = nullptr;
    QWidget* m_summaryContent = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_pending = nullptr;
    QWidget* m_actionColumn = nullptr;
    QWidget* m_popover = nullptr;
    TagPicker* m_picker = nullptr;
};

} // namespace corvane
