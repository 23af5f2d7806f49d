/*
 * Builds the dictation page once, with a history tab and a replacement rules tab, and from then on
 * copies the view model's state into its widgets. Controls report to the model, whose changed
 * signal runs rebuild() and through it rebuildList(). Rows are kept while the same records are
 * listed in the same order and made anew otherwise; each row takes its look from the model in
 * refresh(), also on hover. Deleting a record and asking to clear the history are queued, so they
 * start after the click or signal that led to them has been handled.
 */
#include "app/ui/dictation/DictationView.h"

#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/ui/dictation/DictationWidgets.h"
#include "app/ui/dictation/ReplacementRulesView.h"
#include "core/util/Localized.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace corvane {

using namespace DictationWidgets;
using Button = DictationRecordRowModel::Button;
using Tab = DictationViewModel::Tab;

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain QFrame line is drawn in the foreground colour, so the style sets color and not a
    // background.
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
    return line;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and a dictation that contains tags would be shown as
    // markup instead of as it was spoken.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setColor(QLabel* label, const QColor& color)
{
    // Starts from the label's present palette, so the roles other than the text colour stay as
    // they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The record is the row's own copy, but the model is held by reference and must outlive the row.
DictationRecordRow::DictationRecordRow(DictationViewModel& model, DictationRecord record, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_record(std::move(record))
{
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    m_badge = new QLabel(this);
    m_badge->setFixedSize(28, 28);
    m_badge->setAlignment(Qt::AlignCenter);
    row->addWidget(m_badge, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_main = plainLabel(QString(), systemFont(13), this);
    m_main->setMinimumWidth(1);
    // The text must not decide the row's width. Ignored makes the layout disregard the label's
    // size hint and hand it the room that is left, and layoutMainText() then fits the text to
    // that. With a normal policy a long dictation would push the buttons out of view.
    m_main->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_error = plainLabel(QString(), systemFont(11), this);
    setColor(m_error, labelColor(this, 2));
    column->addWidget(m_main);
    column->addWidget(m_error);
    auto* detail = new QHBoxLayout;
    detail->setSpacing(8);
    m_time = plainLabel(QString(), systemFont(11), this);
    setColor(m_time, labelColor(this, 2));
    detail->addWidget(m_time);
    // The arrow and the app's name share one container, so refresh() shows or hides both with a
    // single call.
    m_target = new QWidget(this);
    auto* target = new QHBoxLayout(m_target);
    target->setContentsMargins(0, 0, 0, 0);
    target->setSpacing(3);
    target->addWidget(symbolLabel(QStringLiteral("arrow.right.circle.fill"), labelColor(this, 3), 9, m_target));
    auto* targetName = plainLabel(m_record.targetApp.value_or(QString()), systemFont(10), m_target);
    setColor(targetName, labelColor(this, 3));
    target->addWidget(targetName);
    detail->addWidget(m_target);
    detail->addStretch();
    column->addLayout(detail);
    row->addLayout(column, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_retry = circleButton(
        QStringLiteral("arrow.clockwise"), SystemColors::orange(), localized("Retry transcription"), this);
    m_copy = circleButton(QStringLiteral("doc.on.doc"), {}, localized("Copy to clipboard"), this);
    m_delete = circleButton(
        QStringLiteral("trash"), SystemColors::withOpacity(SystemColors::red(), 0.8), localized("Delete"), this);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_delete);
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignVCenter);
    connect(m_retry, &QToolButton::clicked, this, [this] { m_model.retryRecord(m_record); });
    connect(m_copy, &QToolButton::clicked, this, [this] { m_model.copyRecord(m_record); });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        // Deleting rebuilds the list this row belongs to.
        const DictationRecord record = m_record;
        // The call holds the model and a copy of the record but nothing of the row, and its
        // context is the model. It therefore runs once the click has been delivered, and also when
        // the row has gone by then.
        QMetaObject::invokeMethod(
            &m_model, [model = &m_model, record] { model->deleteRecord(record); }, Qt::QueuedConnection);
    });
    // Comes last, as refresh() writes to the labels and buttons made above.
    refresh();
}

void DictationRecordRow::refresh()
{
    const DictationRecordRowModel row = m_model.row(m_record, m_isHovering);
    // Sized in device pixels: at a ratio of 2 the pixmap is 56 by 56, and with the ratio set on it
    // the painting below still uses coordinates from 0 to 28.
    QPixmap badge(28 * devicePixelRatio(), 28 * devicePixelRatio());
    badge.setDevicePixelRatio(devicePixelRatio());
    // A new QPixmap starts with undefined pixels, which would show in the corners around the
    // circle.
    badge.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label; a pixmap should not
        // be copied while it is still being painted on.
        QPainter painter(&badge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(row.badgeFill);
        painter.drawEllipse(QRectF(0, 0, 28, 28));
        // A symbol of 14 in a circle of 28 leaves (28 - 14) / 2 = 7 on each side.
        IconRegistry::paint(painter, QRectF(7, 7, 14, 14), row.badgeSymbol, row.badgeColor);
    }
    m_badge->setPixmap(badge);
    // The text, the number of lines and the font must be in place before layoutMainText(), which
    // measures with all three. The full text is kept because a wider row needs it again, and the
    // label holds just the shortened one.
    m_mainText = row.mainText;
    m_mainLines = row.failed ? 1 : 2;
    m_main->setFont(row.failed ? systemFont(13, QFont::Medium) : systemFont(13));
    layoutMainText();
    setColor(m_main, row.failed ? SystemColors::orange() : labelColor(this, 1));
    m_error->setVisible(row.errorLine.has_value());
    m_error->setText(fontMetrics().elidedText(row.errorLine.value_or(QString()), Qt::ElideRight, 480));
    m_time->setText(row.timeText);
    m_target->setVisible(row.targetApp.has_value());
    m_retry->setVisible(row.buttons.contains(Button::retry));
    m_copy->setVisible(row.buttons.contains(Button::copy));
    m_delete->setVisible(row.buttons.contains(Button::remove));
    setSymbol(m_copy, row.copySymbol, row.copyColor);
    update();
}

// Fits the full text to the label's present width, taken as at least 40 so that a very narrow
// label still has something to measure against. refresh() calls it when the text or font may have
// changed, resizeEvent() when the width has.
void DictationRecordRow::layoutMainText()
{
    // A finished entry's text takes at most two lines, a failure's title one.
    const QString shown = elideToLines(m_mainText, m_main->font(), std::max(40, m_main->width()), m_mainLines);
    m_main->setText(shown);
    // The height follows the lines in use: a text with one line break gets two line spacings, and
    // an empty one still gets one.
    m_main->setFixedHeight(QFontMetrics(m_main->font()).lineSpacing() * std::max<qsizetype>(1, shown.count('\n') + 1));
}

void DictationRecordRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Qt passes a resize to the widget's layout before this handler runs, so the label already has
    // its new width.
    layoutMainText();
}

void DictationRecordRow::enterEvent(QEnterEvent* event)
{
    // Set before refresh(), which passes it to the model to get the row's look under the pointer.
    m_isHovering = true;
    refresh();
    QWidget::enterEvent(event);
}

void DictationRecordRow::leaveEvent(QEvent* event)
{
    m_isHovering = false;
    refresh();
    QWidget::leaveEvent(event);
}

void DictationRecordRow::paintEvent(QPaintEvent*)
{
    if (!m_isHovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // A faint share of the text colour, so the highlight darkens a light scheme and lightens a
    // dark one.
    fill.setAlphaF(0.05f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

DictationView::DictationView(DictationViewModel& model, ReplacementRulesViewModel& rules, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 16, 24, 12);
    header->setSpacing(4);
    header->addWidget(plainLabel(localized("Dictation"), systemFont(24, QFont::Bold), this));
    m_subtitle = plainLabel(QString(), systemFont(13), this);
    setColor(m_subtitle, labelColor(this, 2));
    header->addWidget(m_subtitle);
    page->addLayout(header);

    auto* tabBar = new QHBoxLayout;
    tabBar->setContentsMargins(24, 0, 24, 12);
    auto* group = new QFrame(this);
    group->setObjectName(QStringLiteral("tabGroup"));
    // The selector names this one frame; a bare background rule would pass down to the tab buttons
    // inside it.
    group->setStyleSheet(QStringLiteral("#tabGroup { background: rgba(128,128,128,0.09); border-radius: 8px; }"));
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(3, 3, 3, 3);
    groupLayout->setSpacing(2);
    // The order counts: rebuild() takes the first button for the history and the second for the
    // replacements.
    for (Tab tab : { Tab::history, Tab::replacements }) {
        auto* button = new QToolButton(group);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(DictationViewModel::tabLabel(tab));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [this, tab] { m_model.setSelectedTab(tab); });
        groupLayout->addWidget(button);
        m_tabs << button;
    }
    tabBar->addWidget(group);
    tabBar->addStretch();
    page->addLayout(tabBar);
    page->addWidget(divider(this));

    m_pages = new QStackedWidget(this);
    auto* historyTab = new QWidget(m_pages);
    auto* history = new QVBoxLayout(historyTab);
    history->setContentsMargins(0, 0, 0, 0);
    history->setSpacing(0);
    auto* searchBar = new QFrame(historyTab);
    searchBar->setObjectName(QStringLiteral("searchBar"));
    searchBar->setStyleSheet(QStringLiteral("#searchBar { background: rgba(128,128,128,0.12); border-radius: 8px; }"));
    auto* search = new QHBoxLayout(searchBar);
    search->setContentsMargins(10, 10, 10, 10);
    search->setSpacing(8);
    search->addWidget(symbolLabel(QStringLiteral("magnifyingglass"), labelColor(this, 2), 12, searchBar));
    m_search = new QLineEdit(searchBar);
    m_search->setFrame(false);
    m_search->setFont(systemFont(13));
    m_search->setPlaceholderText(localized("Search dictations..."));
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    search->addWidget(m_search, 1);
    m_clearSearch = circleButton(QStringLiteral("xmark.circle.fill"), labelColor(this, 2), QString(), searchBar);
    m_clearSearch->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    search->addWidget(m_clearSearch);
    auto* searchWrap = new QVBoxLayout;
    searchWrap->setContentsMargins(16, 12, 16, 12);
    searchWrap->addWidget(searchBar);
    history->addLayout(searchWrap);
    connect(m_search, &QLineEdit::textChanged, &m_model, &DictationViewModel::setSearchText);
    // The button clears the field and not the model: textChanged then carries the empty text to
    // setSearchText(), the same path as typing.
    connect(m_clearSearch, &QToolButton::clicked, m_search, &QLineEdit::clear);

    m_historyPages = new QStackedWidget(historyTab);
    m_listPage = new QWidget(m_historyPages);
    auto* listPage = new QVBoxLayout(m_listPage);
    listPage->setContentsMargins(0, 0, 0, 0);
    listPage->setSpacing(0);
    auto* scroll = new QScrollArea(m_listPage);
    // A container: Tab goes to its controls, never to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the host follow the viewport's width, from which the rows' texts get the width they are
    // fitted to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* listHost = new QWidget(scroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(12, 4, 12, 4);
    m_list->setSpacing(6);
    // Keeps a short list at the top. It has to stay the last item, as rebuildList() inserts rows
    // just before it.
    m_list->addStretch();
    scroll->setWidget(listHost);
    listPage->addWidget(scroll, 1);
    listPage->addWidget(divider(m_listPage));
    m_footer = new QWidget(m_listPage);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(16, 10, 16, 10);
    auto* clear = new QToolButton(m_footer);
    clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clear->setAutoRaise(true);
    clear->setText(localized("Clear All"));
    clear->setIcon(IconRegistry::icon(QStringLiteral("trash"), SystemColors::red()));
    clear->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColors::red().name()));
    footer->addWidget(clear);
    footer->addStretch();
    listPage->addWidget(m_footer);
    // Deletes nothing yet: it asks the model, and rebuild() opens the question once the model's
    // flag is up.
    connect(clear, &QToolButton::clicked, this, [this] { m_model.requestClearHistory(); });

    m_empty = new QWidget(m_historyPages);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(16);
    empty->addStretch();
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptySymbol);
    m_emptyTitle = plainLabel(QString(), systemFont(15, QFont::Medium), m_empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    setColor(m_emptyTitle, labelColor(this, 2));
    empty->addWidget(m_emptyTitle);
    m_emptyHint = plainLabel(QString(), systemFont(13), m_empty);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    setColor(m_emptyHint, labelColor(this, 3));
    empty->addWidget(m_emptyHint);
    empty->addStretch();
    m_historyPages->addWidget(m_listPage);
    m_historyPages->addWidget(m_empty);
    history->addWidget(m_historyPages, 1);

    m_rules = new ReplacementRulesView(rules, m_pages);
    // The history must be page 0 and the rules page 1, the indexes rebuild() switches between.
    m_pages->addWidget(historyTab);
    m_pages->addWidget(m_rules);
    page->addWidget(m_pages, 1);

    connect(&m_model, &DictationViewModel::changed, this, &DictationView::rebuild);
    // The first fill is made by hand, since the connection brings later changes only. It needs the
    // tabs, the search field, the list and the stacked pages, so it stands after all of them.
    rebuild();
}

QList<DictationRecordRow*> DictationView::rows() const
{
    QList<DictationRecordRow*> out;
    for (int i = 0; i < m_list->count(); ++i) {
        // The trailing stretch has no widget; qobject_cast turns its null into null, and the item
        // is skipped.
        if (auto* row = qobject_cast<DictationRecordRow*>(m_list->itemAt(i)->widget()))
            out << row;
    }
    return out;
}

void DictationView::rebuild()
{
    m_subtitle->setText(m_model.subtitle());
    const Tab selected = m_model.selectedTab();
    for (int i = 0; i < m_tabs.size(); ++i) {
        const Tab tab = i == 0 ? Tab::history : Tab::replacements;
        const bool on = tab == selected;
        m_tabs[i]->setIcon(IconRegistry::icon(DictationViewModel::tabIcon(tab), labelColor(this, on ? 1 : 2)));
        m_tabs[i]->setFont(systemFont(13, on ? QFont::Medium : QFont::Normal));
        // The other tab in the secondary label colour, which reads in both
        // schemes (the palette's mid shade is near the dark background).
        const QColor dim = labelColor(this, 2);
        m_tabs[i]->setStyleSheet(on ? QStringLiteral("QToolButton { padding: 7px 14px; border-radius: 6px; "
                                                     "background: rgba(128,128,128,0.16); }")
                                    : QStringLiteral("QToolButton { padding: 7px 14px; border: none; color: "
                                                     "rgba(%1,%2,%3,%4); }")
                                          .arg(dim.red())
                                          .arg(dim.green())
                                          .arg(dim.blue())
                                          .arg(dim.alphaF()));
    }
    m_pages->setCurrentIndex(selected == Tab::history ? 0 : 1);
    // setText() moves the caret to the end even for an equal text, so writing it back on each
    // rebuild would throw out someone typing in the middle. The check also ends the round trip
    // that begins with textChanged.
    if (m_search->text() != m_model.searchText())
        m_search->setText(m_model.searchText());
    m_clearSearch->setVisible(!m_model.searchText().isEmpty());
    rebuildList();
    // The question runs an event loop of its own. Queued, it opens after this rebuild and the
    // model's signal have returned, not in the middle of them.
    if (m_model.showClearConfirmation())
        QMetaObject::invokeMethod(this, &DictationView::askToClear, Qt::QueuedConnection);
}

void DictationView::rebuildList()
{
    const QList<DictationRecord> records = m_model.filteredRecords();
    QList<QUuid> ids;
    for (const DictationRecord& record : records)
        ids << record.id;
    // The order is compared too. With A, B, C shown, the same three are refreshed in place and
    // keep their hover state, while a new D in front has all four rows made afresh.
    if (ids == m_shownIds) {
        for (DictationRecordRow* row : rows())
            row->refresh();
    } else {
        // rows() returns a list of its own, so taking rows out of the layout does not disturb the
        // loop.
        for (DictationRecordRow* row : rows()) {
            m_list->removeWidget(row);
            // Deletion waits for the event loop, so the old row is hidden at once or it would lie
            // over the new ones.
            row->hide();
            // Retry and copy call the model straight from a row's click, so the row may still be
            // in use further up the call stack; deleting it here would pull it away from under its
            // own handler.
            row->deleteLater();
        }
        // With the old rows gone only the stretch is left and count() is 1, so the new rows land
        // at 0, 1, 2 in the order of the records. Adding them to the layout also gives them their
        // parent.
        for (const DictationRecord& record : records)
            m_list->insertWidget(m_list->count() - 1, new DictationRecordRow(m_model, record));
        m_shownIds = ids;
    }
    if (records.isEmpty()) {
        const DictationViewModel::EmptyState state = m_model.emptyState();
        m_emptySymbol->setPixmap(IconRegistry::pixmap(state.symbol, labelColor(this, 2), 40, devicePixelRatioF()));
        m_emptyTitle->setText(state.title);
        m_emptyHint->setVisible(state.hint.has_value());
        m_emptyHint->setText(state.hint.value_or(QString()));
        // The footer belongs to the list's page, so Clear All disappears along with the list.
        m_historyPages->setCurrentWidget(m_empty);
    } else {
        m_historyPages->setCurrentWidget(m_listPage);
    }
}

void DictationView::askToClear()
{
    // Asked again because the call was queued: the model may have withdrawn the request in the
    // meantime.
    if (!m_model.showClearConfirmation())
        return;
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(localized("dictation.dialog_title_clear_history", "Clear dictation history?"));
    box.setInformativeText(localized("dictation.message_clear_history_confirmation",
        "All dictations and their saved audio will be deleted. This cannot be undone."));
    QPushButton* clear
        = box.addButton(localized("dictation.button_clear_all", "Clear All"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    // A click on Clear All alone gives true; Cancel, Escape and closing the box give false. The
    // model gets its answer in each case.
    m_model.answerClearHistory(box.clickedButton() == clear);
}

} // namespace corvane
