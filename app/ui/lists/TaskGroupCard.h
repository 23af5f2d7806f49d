#pragma once

#include "app/ui/lists/NoteTaskGroup.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class TaskRowView;

// One note's card of the all-tasks screen: a header naming the note with
// its progress and last change, then a row per shown task. The header and
// every row run `onSelect`.
class TaskGroupCard final : public QWidget {
    Q_OBJECT
public:
    TaskGroupCard(const NoteTaskGroup& group, const QString& progress, const QString& changed,
        std::function<void()> onSelect, QWidget* parent = nullptr);

    // Shows `group` in place: a row whose task (by its id) stays is kept,
    // one whose task changed is told so, and only the others are made or
    // removed, so an edit or the open/all switch makes few widgets.
    void setGroup(
        const NoteTaskGroup& group, const QString& progress, const QString& changed, std::function<void()> onSelect);

    // The note whose group the card shows.
    const QUuid& noteId() const { return m_noteId; }
    QPushButton* header() const { return m_header; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* progressLabel() const { return m_progress; }
    QLabel* dateLabel() const { return m_date; }
    const QList<TaskRowView*>& rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QString shownTitle(const NoteTaskGroup& group);
    TaskRowView* makeRow(const ParsedTask& task);

    QUuid m_noteId;
    std::function<void()> m_onSelect;
    QVBoxLayout* m_column = nullptr;
    QPushButton* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_date = nullptr;
    QList<TaskRowView*> m_rows;
};

} // namespace corvane
