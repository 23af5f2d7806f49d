/*
 * Shows the model's task groups as a column of cards and keeps that column in step with the model.
 * Each groupsChanged leads to refresh(), which reuses cards by note, drops the stale ones and
 * restores the scroll position. Scrolling, or a change of the scroll range, adds further batches
 * through addCards(). m_cards always matches the first groups of the model, index for index, once
 * a refresh is done, and the layout holds the same order followed by one stretch.
 */
#include "app/ui/lists/AllTasksView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/lists/ListScreenParts.h"
#include "app/ui/lists/TaskGroupCard.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/util/Localized.h"
#include "core/util/RelativeDate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace corvane {

AllTasksView::AllTasksView(AllTasksViewModel::Dependencies dependencies, const Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<AllTasksViewModel>(std::move(dependencies)))
    , m_clock(clock ? clock : &Clock::system())
{
    setObjectName(QStringLiteral("tasks.screen"));
    // build() comes first because refresh() writes to the widgets it makes. The model has already
    // read its groups in its own constructor, before this connection exists, so the first refresh
    // is called by hand.
    build();
    connect(m_model.get(), &AllTasksViewModel::groupsChanged, this, &AllTasksView::refresh);
    refresh();
}

AllTasksView::~AllTasksView() = default;

bool AllTasksView::showsEmptyState() const { return m_stack->currentWidget() == m_empty; }

void AllTasksView::build()
{
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = plainTextLabel(localized("Tasks"), 20, QFont::Bold, primary, this);
    title->setObjectName(QStringLiteral("tasks.title"));
    titles->addWidget(title);
    m_count = plainTextLabel(QString(), 12, QFont::Normal, secondary, this);
    m_count->setObjectName(QStringLiteral("tasks.count"));
    titles->addWidget(m_count);
    header->addLayout(titles);
    header->addStretch(1);
    m_filter = new QPushButton(this);
    m_filter->setObjectName(QStringLiteral("tasks.filter"));
    m_filter->setFlat(true);
    m_filter->setCursor(Qt::PointingHandCursor);
    m_filter->setFont(uiFont(12));
    m_filter->setIconSize(QSize(12, 12));
    // The click only reaches the model. The button's look follows in styleFilter(), which
    // refresh() calls.
    connect(m_filter, &QPushButton::clicked, m_model.get(), &AllTasksViewModel::toggleShowCompleted);
    header->addWidget(m_filter, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addWidget(ListScreenParts::headerDivider(primary, this));

    m_stack = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_stack);
    // A container: Tab goes to its controls, never to it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setObjectName(QStringLiteral("tasks.list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_content = new QWidget(m_scroll);
    m_content->setAutoFillBackground(false);
    m_cardColumn = new QVBoxLayout(m_content);
    m_cardColumn->setContentsMargins(24, 12, 24, 12 + 60);
    m_cardColumn->setSpacing(16);
    // Takes up the spare height so that a few cards stay at the top. It must remain the last item:
    // addCards() inserts just before it.
    m_cardColumn->addStretch(1);
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->setAutoFillBackground(false);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &AllTasksView::scrolled);
    // The range matters as well as the value: when the first batch does not fill the viewport
    // there is nothing to scroll, and only a range change can ask for more.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AllTasksView::scrolled);
    m_stack->addWidget(m_scroll);

    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("tasks.empty"));
    ListScreenParts::EmptyState emptyState;
    emptyState.symbol = QStringLiteral("checklist");
    emptyState.symbolColor = withOpacity(primary, 0.18);
    emptyState.symbolSize = 40;
    emptyState.title = localized("No tasks yet");
    emptyState.titleSize = 15;
    emptyState.titleColor = secondary;
    emptyState.hint = localized("Add checkboxes to your notes using the / menu \u2192 Task List");
    emptyState.hintSize = 12;
    emptyState.hintColor = withOpacity(primary, 0.3);
    emptyState.spacing = 12;
    emptyState.hintMaximumWidth = 250;
    emptyState.hintObjectName = QStringLiteral("tasks.emptyHint");
    QVBoxLayout* empty = ListScreenParts::addEmptyState(m_empty, emptyState);
    empty->addStretch(1);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);
}

void AllTasksView::styleFilter()
{
    const ColorScheme scheme = currentColorScheme();
    const bool all = m_model->showCompleted();
    // A style sheet set again restyles the button: only when its look changes.
    if (m_filterStyled == std::pair { all, scheme })
        return;
    m_filterStyled = std::pair { all, scheme };
    const QColor secondary = secondaryLabel(scheme);
    // Icon and word name the mode in force, not what a click would switch to.
    m_filter->setIcon(IconRegistry::icon(all ? QStringLiteral("eye.fill") : QStringLiteral("eye.slash"), secondary));
    m_filter->setText(all ? localized("All") : localized("Open"));
    m_filter->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                       "border-radius: 11px; padding: 5px 10px; }")
            .arg(secondary.name(QColor::HexArgb), withOpacity(primaryLabel(scheme), 0.05).name(QColor::HexArgb)));
}

void AllTasksView::refresh()
{
    m_count->setText(m_model->countLine());
    styleFilter();
    // The groups are new values: as many cards are made as before, so the
    // list keeps its place. A note's card stays and shows its group anew;
    // cards of notes no longer listed go.
    const qsizetype made = m_cards.size();
    // Read before any card changes, since a change of the content's height can move the bar.
    const int position = m_scroll->verticalScrollBar()->value();
    QHash<QUuid, TaskGroupCard*> reusable;
    reusable.reserve(m_cards.size());
    for (TaskGroupCard* card : std::as_const(m_cards))
        reusable.insert(card->noteId(), card);
    // Emptying m_cards makes addCards() start again at group 0. `before` keeps the old order for
    // the comparison below.
    const QList<TaskGroupCard*> before = std::exchange(m_cards, {});
    if (!m_model->isEmpty())
        addCards(std::max<qsizetype>(made, batchEnd(0)), &reusable);
    // What is left was not taken by any group; with an empty model that is every card. `before`
    // may now hold deleted cards, so its pointers are only compared, never followed.
    for (TaskGroupCard* card : std::as_const(reusable))
        delete card;
    // Cards that keep their places keep their places in the layout too.
    if (m_cards != before.mid(0, m_cards.size())) {
        // All are taken out before any goes back, so that list index and layout index agree and
        // the stretch ends up last. removeWidget() leaves the cards as children of m_content.
        for (TaskGroupCard* card : std::as_const(m_cards))
            m_cardColumn->removeWidget(card);
        for (qsizetype i = 0; i < m_cards.size(); ++i) {
            m_cardColumn->insertWidget(int(i), m_cards[i]);
            // A child added to a visible parent starts hidden, and a layout gives hidden widgets
            // no room. Shown now, the new cards count in the height measured below.
            if (m_content->isVisible())
                m_cards[i]->show();
        }
    }
    if (m_model->isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_scroll);
    // The height the scroll area gives it at this width: at its hinted
    // width, every row would be wrapped once more.
    const int width = m_scroll->viewport()->width();
    const int height = m_content->heightForWidth(width);
    // heightForWidth() is negative when the layout has no height that depends on width; the size
    // hint then serves. The resize must precede setValue(), which clamps to the bar's current
    // range.
    m_content->resize(width, height >= 0 ? height : m_content->sizeHint().height());
    m_scroll->verticalScrollBar()->setValue(position);
}

void AllTasksView::addCards(qsizetype upTo, QHash<QUuid, TaskGroupCard*>* reusable)
{
    // Cards are only appended, from m_cards.size() on, so an `upTo` at or below that adds nothing.
    const qsizetype end = std::min(upTo, m_model->groups().size());
    // One context serves the whole batch, so its cards' dates are worded against the same moment.
    const DateFormattingContext dates = DateFormattingContext::current(*m_clock);
    AllTasksViewModel* model = m_model.get();
    for (qsizetype i = m_cards.size(); i < end; ++i) {
        // Its note is made now, for its card.
        const NoteTaskGroup& group = m_model->group(i);
        const QString progress = AllTasksViewModel::progressText(group);
        const QString changed = group.note
            ? relativeString(group.note->updatedAt(), RelativeDateStyle::weekdayRelative, dates)
            : QString();
        // The callback shares ownership of the note but holds the model by plain pointer, so it
        // must not run once the model is gone. A null note is ignored by selectNote().
        auto select = [model, note = group.note] { model->selectNote(note); };
        // take() gives null for a note without a card, and removes a found one from the hash so
        // that refresh() does not delete it.
        TaskGroupCard* card = reusable ? reusable->take(group.id) : nullptr;
        if (card) {
            card->setGroup(group, progress, changed, std::move(select));
        } else {
            card = new TaskGroupCard(group, progress, changed, std::move(select), m_content);
            // Before the closing stretch.
            m_cardColumn->insertWidget(m_cardColumn->count() - 1, card);
        }
        m_cards << card;
    }
}

void AllTasksView::scrolled()
{
    // Near the end of what is made: the next batch.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // With a viewport 600 high and a maximum of 2000, the next batch comes from 1400 on. If
    // nothing scrolls yet, the maximum is 0 and the test holds at once.
    if (m_cards.size() < m_model->groups().size() && bar->value() >= bar->maximum() - m_scroll->viewport()->height())
        addCards(batchEnd(m_cards.size()));
}

qsizetype AllTasksView::batchEnd(qsizetype from) const
{
    const auto& groups = m_model->groups();
    qsizetype end = from;
    qsizetype rows = 0;
    // The limits are tested before a group is added, so its rows may overshoot: groups of 50 and
    // 30 rows make a batch of two with 80. A single group of 200 still forms a batch, so each call
    // moves on while groups remain. `tasks` are the rows shown, not all of the note's tasks.
    while (end < groups.size() && end - from < cardBatch && rows < rowBatch)
        rows += groups[end++].tasks.size();
    return end;
}

} // namespace corvane
