/*
 * Draws the transcriptions screen: a header with an import button, below it either the scrolling
 * card list or an empty state, and a highlight while files are dragged over. The list creates card
 * widgets just for the rows in view and reuses them while scrolling. Model resets, scrolling,
 * resizing and showing lead to relayout(), which matches cards to rows by item id, while changed
 * data goes to the existing cards through rowsChanged(). Picked and dropped files are handed to
 * the view model, which also holds the drop state that the highlight follows.
 */
#include "app/ui/lists/TranscriptionsView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/common/FilePicker.h"
#include "app/ui/lists/ListScreenParts.h"
#include "app/ui/lists/TranscriptionItemCard.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/util/Localized.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Plain text in a colour that may be translucent (a stylesheet keeps its
// alpha where the palette's may be replaced by the application's).
QColor dropOrange() { return systemOrange(currentColorScheme()); }

// The layer over the screen while files are dragged over it.
class DropHighlight final : public QWidget {
public:
    explicit DropHighlight(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("transcriptions.dropHighlight"));
        // The layer covers the screen's content, so mouse events have to pass through to the
        // widgets below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Hidden explicitly, or it would appear together with its parent.
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor orange = dropOrange();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A pen 2 wide reaches 1 to each side of its path. Inset by 1, the border of a widget 200
        // wide runs from 0 to 200 and is not cut off.
        const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
        shape.addRoundedRect(area, 12, 12);
        p.fillPath(shape, withOpacity(orange, 0.1));
        QPen dashed(orange, 2);
        dashed.setDashPattern({ 4, 4 }); // in pen widths: 8-point dashes and gaps
        p.setPen(dashed);
        p.drawPath(shape);
        const QPointF centre = area.center();
        // Icon and text are placed as one group around the centre: the icon ends 8 below it (-40 +
        // 48) and the text starts at 16, which leaves a gap of 8.
        IconRegistry::paint(
            p, QRectF(centre.x() - 24, centre.y() - 40, 48, 48), QStringLiteral("arrow.down.doc.fill"), orange);
        p.setPen(orange);
        p.setFont(uiFont(16, QFont::DemiBold));
        p.drawText(QRectF(area.left(), centre.y() + 16, area.width(), 24), Qt::AlignHCenter | Qt::AlignTop,
            localized("Drop to transcribe"));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The card list

TranscriptionCardList::TranscriptionCardList(TranscriptionsViewModel& model, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("transcriptions.list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    TranscriptionItemsModel& items = m_model.items();
    // The range comes first: a shorter list can pull the scroll value back, and relayout() reads
    // that value to find the rows in view. A data change leaves rows and range alone, so it needs
    // neither step.
    connect(&items, &QAbstractItemModel::modelReset, this, [this] {
        updateScrollRange();
        relayout();
    });
    connect(&items, &QAbstractItemModel::dataChanged, this, &TranscriptionCardList::rowsChanged);
    m_spinners = new SpinnerLayer(viewport());
    updateScrollRange();
}

TranscriptionCardList::~TranscriptionCardList() = default;

QList<TranscriptionItemCard*> TranscriptionCardList::visibleCards() const
{
    QList<TranscriptionItemCard*> cards = m_cards.values();
    // The hash has no useful order, so the cards are sorted from top to bottom.
    std::sort(cards.begin(), cards.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    return cards;
}

// The two margins cancel out to row * pitch, which puts the card one margin below the viewport's
// top. The scroll bar limits the value to its range, so the last rows may end up lower.
void TranscriptionCardList::scrollToRow(int row) { verticalScrollBar()->setValue(margin + row * pitch - margin); }

void TranscriptionCardList::updateScrollRange()
{
    const int count = m_model.items().rowCount();
    // A pitch is a card plus the gap after it, and the last card has no such gap: three rows take
    // two margins, three cards and two gaps.
    const int total = count == 0 ? 0 : 2 * margin + count * pitch - spacing;
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, total - page));
}

// Takes every card off its row, tells the view model and keeps the widgets as spares. The spares
// are not trimmed here but at the end of the next relayout() of a visible list.
void TranscriptionCardList::releaseAll()
{
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        m_model.cardHidden(it.key());
        it.value()->hide();
        m_spare.append(it.value());
    }
    m_cards.clear();
    followSpinners();
}

// Hands the layer the spinners of the current cards as a whole new list. It has to run after each
// change to m_cards and whenever a card rebuilds itself, as the spinner may then be another one.
void TranscriptionCardList::followSpinners()
{
    QList<ActivitySpinner*> spinners;
    spinners.reserve(m_cards.size());
    for (TranscriptionItemCard* card : std::as_const(m_cards))
        spinners.append(card->statusSpinner());
    m_spinners->setSpinners(spinners);
}

void TranscriptionCardList::relayout()
{
    if (!isVisible()) {
        releaseAll();
        return;
    }
    const TranscriptionItemsModel& items = m_model.items();
    const int count = items.rowCount();
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    // First and last row touching the viewport. With a margin of 20, a pitch of 100, a scroll
    // value of 250 and a height of 300, they are 230 / 100 = 2 and 530 / 100 = 5. For an empty
    // model last is -1, so neither row loop runs.
    const int first = std::max(0, (top - margin) / pitch);
    const int last = std::min(count - 1, (top + height - margin) / pitch);
    QSet<QUuid> wanted;
    for (int row = first; row <= last; ++row)
        wanted.insert(items.item(row).id);
    // Rows that left the view give up their cards before new rows ask for one, so a scroll step
    // mostly reuses widgets within the same pass.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        m_model.cardHidden(it.key());
        it.value()->hide();
        m_spare.append(it.value());
        it = m_cards.erase(it);
    }
    const int width = viewport()->width() - 2 * margin;
    for (int row = first; row <= last; ++row) {
        const TranscriptionItem& item = items.item(row);
        TranscriptionItemCard* card = m_cards.value(item.id);
        const bool fresh = card == nullptr;
        if (fresh) {
            if (m_spare.isEmpty()) {
                card = new TranscriptionItemCard(m_model, viewport());
                connect(card, &TranscriptionItemCard::rebuilt, this, &TranscriptionCardList::followSpinners);
            } else {
                card = m_spare.takeLast();
            }
            m_cards.insert(item.id, card);
        }
        // A spare still carries the item of its former row, so it is always set. A card that
        // stayed is set again only if its item differs, which saves work on every scroll step.
        if (fresh || !(card->item() == item))
            card->setItem(item);
        // Turns list coordinates into viewport ones: in the example above, row 2 lies at 20 + 200
        // - 250 = -30, partly above the edge.
        card->setGeometry(margin, margin + row * pitch - top, width, TranscriptionItemCard::cardHeight);
        // Shown only after item and position are set, so the former row is never seen. cardShown()
        // is called once per appearance and is matched by cardHidden() when the card is released.
        if (fresh) {
            card->show();
            m_model.cardShown(item.id);
        }
    }
    // A few spare cards are kept for scrolling; the rest go.
    while (m_spare.size() > 4)
        delete m_spare.takeLast();
    followSpinners();
}

void TranscriptionCardList::rowsChanged(const QModelIndex& from, const QModelIndex& to)
{
    const TranscriptionItemsModel& items = m_model.items();
    // Rows out of view have no card and are skipped: relayout() reads their current data when they
    // scroll in.
    for (int row = from.row(); row <= to.row(); ++row) {
        const TranscriptionItem& item = items.item(row);
        if (TranscriptionItemCard* card = m_cards.value(item.id))
            card->setItem(item);
    }
    // A card's spinner may have come or gone.
    followSpinners();
}

void TranscriptionCardList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    relayout();
}

// The offsets are not needed, because relayout() places each card from the scroll bar's absolute
// value.
void TranscriptionCardList::scrollContentsBy(int, int) { relayout(); }

void TranscriptionCardList::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // While hidden, the list held no cards and rows may have come or gone, so both range and cards
    // are set up again.
    updateScrollRange();
    relayout();
}

void TranscriptionCardList::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    releaseAll();
}

// ---------------------------------------------------------------------------
// The screen

TranscriptionsView::TranscriptionsView(TranscriptionsViewModel::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<TranscriptionsViewModel>(std::move(dependencies)))
{
    setObjectName(QStringLiteral("Transcriptions"));
    setAcceptDrops(true);
    // Has to come before the connections, whose handlers use the stack and the highlight. The list
    // also connects to modelReset in here, so it handles a reset before refreshContent() picks the
    // page.
    build();
    connect(&m_model->items(), &TranscriptionItemsModel::modelReset, this, &TranscriptionsView::refreshContent);
    connect(m_model.get(), &TranscriptionsViewModel::dropTargetedChanged, this, [this](bool targeted) {
        m_highlight->setVisible(targeted);
        if (targeted)
            m_highlight->raise();
    });
}

// Members are destroyed before the QWidget base deletes the children, so without this the list
// would outlive m_model, to which it holds a reference.
TranscriptionsView::~TranscriptionsView()
{
    // The cards read the view model until they go.
    delete m_list;
}

void TranscriptionsView::build()
{
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 16);
    auto* title = ListScreenParts::styledLabel(localized("Transcriptions"), 24, QFont::Bold, primary, this);
    title->setObjectName(QStringLiteral("transcriptions.title"));
    header->addWidget(title);
    header->addStretch(1);
    m_import = new TopActionButton(localized("dashboard.button_import", "Add files"), this);
    m_import->setObjectName(QStringLiteral("transcriptions.import"));
    m_import->setSymbol(QStringLiteral("square.and.arrow.down"));
    m_import->setAccessibleName(m_import->text());
    connect(m_import, &QAbstractButton::clicked, this, &TranscriptionsView::chooseFiles);
    header->addWidget(m_import);
    column->addLayout(header);

    column->addWidget(ListScreenParts::headerDivider(primary, this));

    m_stack = new QStackedWidget(this);
    m_list = new TranscriptionCardList(*m_model, m_stack);
    m_stack->addWidget(m_list);

    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("transcriptions.empty"));
    ListScreenParts::EmptyState emptyState;
    emptyState.symbol = QStringLiteral("waveform.badge.plus");
    emptyState.symbolColor = withOpacity(secondary, 0.5);
    emptyState.title = localized("transcriptions.no_transcriptions", "No transcriptions yet");
    emptyState.titleColor = secondary;
    emptyState.hint = localized("transcriptions.drop_audio_files_here_or_click_import",
        "Drop audio files here or click Add files to transcribe them");
    emptyState.hintColor = withOpacity(primary, 0.3);
    emptyState.styleSheetColors = true;
    QVBoxLayout* empty = ListScreenParts::addEmptyState(m_empty, emptyState);
    empty->addSpacing(8);
    m_emptyImport = new QPushButton(IconRegistry::icon(QStringLiteral("plus.circle"), primary),
        localized("dashboard.button_import", "Add files"), m_empty);
    m_emptyImport->setObjectName(QStringLiteral("transcriptions.emptyImport"));
    connect(m_emptyImport, &QPushButton::clicked, this, &TranscriptionsView::chooseFiles);
    empty->addWidget(m_emptyImport, 0, Qt::AlignCenter);
    empty->addStretch(1);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    // Not part of the layout, as it lies over the other widgets: resizeEvent() gives it its place.
    m_highlight = new DropHighlight(this);
    m_highlight->setVisible(m_model->isDropTargeted());
    refreshContent();
}

void TranscriptionsView::refreshContent()
{
    m_stack->setCurrentWidget(m_model->isEmpty() ? m_empty : static_cast<QWidget*>(m_list));
}

void TranscriptionsView::chooseFiles()
{
    // Non-blocking: the panel reports back when the user is done.
    auto* dialog = new QFileDialog(this, TranscriptionsViewModel::fileDialogTitle());
    dialog->setObjectName(QStringLiteral("transcriptions.filePanel"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(TranscriptionsViewModel::fileDialogNameFilters());
    // open() returns at once, so the dialog cannot be a local variable. It deletes itself on
    // closing, also when the user cancels.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    TranscriptionsViewModel* model = m_model.get();
    FilePicker::onAccepted(dialog, this, [model](const QList<QUrl>& urls) { model->importFiles(urls); });
    dialog->open();
}

void TranscriptionsView::dragEnterEvent(QDragEnterEvent* event)
{
    // Without acceptance here, Qt sends this widget no move or drop events for the drag, which is
    // why dragMoveEvent() need not check for URLs again.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    m_model->setDropTargeted(true);
}

void TranscriptionsView::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void TranscriptionsView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    m_model->setDropTargeted(false);
}

void TranscriptionsView::dropEvent(QDropEvent* event)
{
    // A drop arrives instead of a leave event, so the highlight has to be cleared here too,
    // whether or not the model takes the files.
    m_model->setDropTargeted(false);
    if (m_model->drop(*event->mimeData()))
        event->acceptProposedAction();
}

void TranscriptionsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Leaves 16 free on each side: a screen of 800 by 600 gets a highlight of 768 by 568.
    m_highlight->setGeometry(rect().adjusted(16, 16, -16, -16));
}

} // namespace corvane
