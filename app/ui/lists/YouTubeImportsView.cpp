/*
 * Shows notes as a scrolling grid of painted cards, or an empty state when there are none, under a
 * header with an import button. The grid makes no widget per card: cardRect turns an index and the
 * scroll position into a rectangle, and both painting and clicks go through it, so they agree on
 * where a card is. When the view model signals a change, the grid renews its scroll range and
 * repaints, while the screen picks the page to show.
 */
#include "app/ui/lists/YouTubeImportsView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/library/NoteCells.h"
#include "app/ui/lists/ListScreenParts.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/model/Note.h"
#include "core/util/Localized.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// Both import buttons take their text from here, so they read the same.
QString transcribeYouTubeText() { return localized("create.action_youtube", "Transcribe YouTube"); }

} // namespace

YouTubeImportsGrid::YouTubeImportsGrid(YouTubeImportsViewModel& model, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("youtube.grid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    connect(&model, &YouTubeImportsViewModel::notesChanged, this, [this] {
        // The range comes first: setRange pulls the scroll value back within bounds when notes are
        // gone, and the repaint places the cards by that value.
        updateScrollRange();
        viewport()->update();
    });
}

qreal YouTubeImportsGrid::columnWidth() const
{
    // What is left after the two side margins and the gaps between columns is shared equally. The
    // minimum of 10 keeps the width positive when the viewport is very narrow.
    const qreal inner = viewport()->width() - 2 * margin - (columns - 1) * spacing;
    return std::max<qreal>(10, inner / columns);
}

// The result is in viewport coordinates, so a card scrolled off the top has a negative y. With
// three columns, index 7 would be row 2, column 1, both counted from zero.
QRectF YouTubeImportsGrid::cardRect(qsizetype index) const
{
    const qsizetype row = index / columns;
    const qsizetype column = index % columns;
    const qreal w = columnWidth();
    const qreal x = margin + column * (w + spacing);
    const qreal y = margin + row * (NoteCells::cardHeight + spacing) - verticalScrollBar()->value();
    return { x, y, w, NoteCells::cardHeight };
}

void YouTubeImportsGrid::updateScrollRange()
{
    const qsizetype count = qsizetype(m_model.notes().size());
    // Rounds up so that a part-filled last row counts: with three columns, 7 notes give (7 + 2) /
    // 3 = 3 rows.
    const qsizetype rows = (count + columns - 1) / columns;
    // An empty list is its own case, as the formula would otherwise count the margins and minus
    // one gap.
    const qreal content = rows == 0 ? 0 : 2 * margin + rows * NoteCells::cardHeight + (rows - 1) * spacing;
    // Rounded up so the last fraction of a pixel can be reached: content of 700.5 in a viewport of
    // 600 scrolls to 101. Content that fits gives a range of 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
}

void YouTubeImportsGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range and page step depend on the viewport's height. Column widths need no update, as
    // cardRect works them out at each call.
    updateScrollRange();
}

void YouTubeImportsGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& notes = m_model.notes();
    const qreal pitch = NoteCells::cardHeight + spacing;
    // Skips the rows wholly above the viewport. With a margin of 16 and a pitch of 100, a scroll
    // of 250 gives 2.34, so painting starts at row 2, whose top is 34 above the edge.
    const qsizetype firstRow = std::max<qsizetype>(0, qsizetype((verticalScrollBar()->value() - margin) / pitch));
    const ColorScheme scheme = currentColorScheme();
    m_lastPainted = 0;
    for (qsizetype i = firstRow * columns; i < qsizetype(notes.size()); ++i) {
        const QRectF rect = cardRect(i);
        // Tops never decrease as the index grows, so no later card can be in view either.
        if (rect.top() > viewport()->height())
            break;
        NoteCells::paintGridCard(painter, rect, *notes[size_t(i)], nullptr, false, false, scheme);
        ++m_lastPainted;
    }
}

void YouTubeImportsGrid::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so the release comes back to the grid.
    event->accept();
}

void YouTubeImportsGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto& notes = m_model.notes();
    // A release in a margin or a gap lies in no card's rectangle and selects nothing.
    for (qsizetype i = 0; i < qsizetype(notes.size()); ++i) {
        const QRectF rect = cardRect(i);
        if (rect.top() > viewport()->height())
            break;
        if (rect.contains(event->position())) {
            m_model.selectNote(notes[size_t(i)]);
            return;
        }
    }
}

YouTubeImportsView::YouTubeImportsView(YouTubeImportsViewModel::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<YouTubeImportsViewModel>(std::move(dependencies)))
{
    setObjectName(QStringLiteral("youtube.screen"));
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 16);
    auto* title = plainTextLabel(localized("YouTube"), 24, QFont::Bold, primary, this);
    title->setObjectName(QStringLiteral("youtube.title"));
    header->addWidget(title);
    header->addStretch(1);
    m_import = new TopActionButton(transcribeYouTubeText(), this);
    m_import->setObjectName(QStringLiteral("youtube.import"));
    m_import->setSymbol(QStringLiteral("play.rectangle.fill"));
    m_import->setAccessibleName(m_import->text());
    connect(m_import, &QAbstractButton::clicked, m_model.get(), &YouTubeImportsViewModel::startYouTubeImport);
    header->addWidget(m_import);
    column->addLayout(header);

    column->addWidget(ListScreenParts::headerDivider(primary, this));

    m_stack = new QStackedWidget(this);
    // The grid keeps a reference to the model this view owns, so the model is made first, in the
    // initializer list, and must not be replaced while the grid lives.
    m_grid = new YouTubeImportsGrid(*m_model, m_stack);
    m_stack->addWidget(m_grid);
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("youtube.empty"));
    ListScreenParts::EmptyState emptyState;
    emptyState.symbol = QStringLiteral("play.rectangle.fill");
    emptyState.symbolColor = withOpacity(secondary, 0.5);
    emptyState.title = localized("youtube.label_no_imports", "No YouTube imports yet");
    emptyState.titleColor = secondary;
    emptyState.hint = localized("youtube.label_no_imports_hint", "Paste a YouTube link to transcribe a video.");
    emptyState.hintColor = withOpacity(primary, 0.3);
    QVBoxLayout* empty = ListScreenParts::addEmptyState(m_empty, emptyState);
    empty->addSpacing(8);
    m_emptyImport = new QPushButton(
        IconRegistry::icon(QStringLiteral("play.rectangle"), primary), transcribeYouTubeText(), m_empty);
    m_emptyImport->setObjectName(QStringLiteral("youtube.emptyImport"));
    connect(m_emptyImport, &QPushButton::clicked, m_model.get(), &YouTubeImportsViewModel::startYouTubeImport);
    empty->addWidget(m_emptyImport, 0, Qt::AlignCenter);
    // Takes the spare height below the button, which keeps it close under the hint.
    empty->addStretch(1);
    m_stack->addWidget(m_empty);
    // The stretch gives the stack all the height the header and divider leave.
    column->addWidget(m_stack, 1);

    connect(m_model.get(), &YouTubeImportsViewModel::notesChanged, this, &YouTubeImportsView::refresh);
    // The signal tells only of later changes, so the first page is chosen here; without this the
    // stack would open on the grid, the page added first, even with no notes.
    refresh();
}

YouTubeImportsView::~YouTubeImportsView() = default;

// Answers from the page on show, not from the model, so it changes only when refresh has run.
bool YouTubeImportsView::showsEmptyState() const { return m_stack->currentWidget() == m_empty; }

void YouTubeImportsView::refresh()
{
    m_stack->setCurrentWidget(m_model->isEmpty() ? m_empty : static_cast<QWidget*>(m_grid));
}

} // namespace corvane
