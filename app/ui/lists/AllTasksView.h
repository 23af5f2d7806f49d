#pragma once

#include "app/look/Theme.h"
#include "app/ui/lists/AllTasksViewModel.h"

#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class Clock;
class TaskGroupCard;

// The all-tasks screen: "Tasks" with its counts and the open/all switch,
// then a card per note with tasks, or the empty state. Cards are made as
// they scroll into view, a batch at a time.
class AllTasksView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardBatch = 24;
    // A batch also ends once its cards hold this many rows: long task lists
    // would otherwise make hundreds of rows nobody sees yet.
    static constexpr int rowBatch = 60;

    AllTasksView(AllTasksViewModel::Dependencies dependencies, const Clock* clock = nullptr, QWidget* parent = nullptr);
    ~AllTasksView() override;

    AllTasksViewModel& model() const { return *m_model; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* filterButton() const { return m_filter; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* emptyState() const { return m_empty; }
    bool showsEmptyState() const;
    // The cards made so far, top to bottom.
    QList<TaskGroupCard*> cards() const { return m_cards; }

private:
    void build();
    void refresh();
    void styleFilter();
    // Makes the cards up to `upTo`, taking the card of the same note from
    // `reusable` (it shows its new group in place); the ones taken leave it.
    void addCards(qsizetype upTo, QHash<QUuid, TaskGroupCard*>* reusable = nullptr);
    void scrolled();
    // Where the batch of cards from `from` on ends.
    qsizetype batchEnd(qsizetype from) const;

    std::unique_ptr<AllTasksViewModel> m_model;
    const Clock* m_clock;
    QLabel* m_count = nullptr;
    QPushButton* m_filter = nullptr;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    QWidget* m_empty = nullptr;
    QList<TaskGroupCard*> m_cards;
    // What the filter capsule was last styled for: the mode and the scheme.
    std::optional<std::pair<bool, ColorScheme>> m_filterStyled;
};

} // namespace corvane
