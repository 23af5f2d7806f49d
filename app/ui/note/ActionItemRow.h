#pragma once

#include "app/models/MeetingItem.h"
#include "core/async/Clock.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace corvane {

// The tick box of an action item: a 22-point rounded box centred in a
// 44-point square that takes the click. Ticked, it fills with a blue to cyan
// gradient and a white tick grows in; each change eases out over 0.15 s.
class ActionItemCheckBox final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 44;
    static constexpr qreal boxSide = 22;
    static constexpr int animationMs = 150;

    explicit ActionItemCheckBox(bool completed, QWidget* parent = nullptr);

    // Sets the state, easing the look towards it.
    void setCompleted(bool completed);
    bool isCompleted() const { return m_completed; }
    // 0 for the empty box, 1 for the ticked one; in between while easing.
    qreal progress() const { return m_progress; }

    QSize sizeHint() const override { return QSize(side, side); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_completed;
    qreal m_progress;
    QVariantAnimation* m_animation = nullptr;
};

// One action item of a meeting as a card: the tick box, the text (struck
// through and dimmed once ticked), then the due date and the assignee.
// Ticking changes this row's own state only; nothing is stored or sent.
class ActionItemRow final : public QWidget {
    Q_OBJECT
public:
    ActionItemRow(ActionItem item, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    const ActionItem& item() const { return m_item; }
    bool isCompleted() const { return m_isCompleted; }
    void toggleCompletion();

    ActionItemCheckBox* checkBox() const { return m_check; }
    QLabel* textLabel() const { return m_text; }
    // The due label's text part; none without a due date.
    QLabel* dueLabel() const { return m_due; }
    QLabel* assigneeLabel() const { return m_assignee; }

    // "Today", "Tomorrow", else the day as "MMM d" in the current locale;
    // days are taken in the local time zone as of `now`.
    static QString dueDateText(const QDateTime& due, const QDateTime& now);
    static bool isDueSoon(const QDateTime& due, const QDateTime& now);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ActionItem m_item;
    bool m_isCompleted;
    ActionItemCheckBox* m_check = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_due = nullptr;
    QLabel* m_assignee = nullptr;
};

} // namespace corvane
