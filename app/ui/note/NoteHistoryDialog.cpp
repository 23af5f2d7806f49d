/*
 * Shows the saved versions of a note, a list on the left and a read-only preview on the right,
 * over a sheet object that holds the revisions, the selection and the restore question. Clicks and
 * keys are passed to the sheet, and its signals drive the refresh methods, so the dialog follows
 * the sheet's state. List items carry only an id and an accessible text; a delegate paints them
 * straight from the sheet by row number, so items and revisions must stay in the same order. Long
 * previews are shown in two steps, the head first and the full text after the first paint.
 */
#include "app/ui/note/NoteHistoryDialog.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "core/model/NoteRevision.h"
#include "core/util/Localized.h"
#include "core/util/RelativeDate.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <unordered_map>

namespace corvane {

namespace {

// Holds the revision's id on a list item. It links the two directions of selection: from a clicked
// item to the sheet, and from the sheet's selection back to a row.
constexpr int revisionIdRole = Qt::UserRole;

QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    return line;
}

// Abbreviated date and shortened time: no seconds, no zone.
QString rowDate(const QDateTime& date) { return mediumDateShortTimeString(date, DateFormattingContext::current()); }

} // namespace

// Paints the list's rows from the sheet (date and reason, title, two lines
// of snippet): a row costs nothing until it is drawn, and a snippet is made
// and wrapped only for rows that are measured or drawn.
class NoteHistoryDialog::RowDelegate : public QAbstractItemDelegate {
public:
    static constexpr int paneWidth = 260;
    static constexpr int paneInset = 10; // from the pane's edges to the rows
    static constexpr int spacing = 2; // around each row: 4 between rows

    RowDelegate(const NoteHistorySheet& sheet, QListView* list)
        : QAbstractItemDelegate(list)
        , m_sheet(sheet)
        , m_list(list)
    {
    }

    // The cache is keyed by row number, so it has to be emptied whenever the revisions change;
    // otherwise a row would show the snippet of whichever version stood there before.
    void clear() { m_lines.clear(); }

    // Adds up the same parts, in the same order, that paint steps through; a change to one needs
    // the other. With line heights of 15, 15 and 13 and two snippet lines: 8 + 15 + 6 + 15 + 6 +
    // 26 + 8 = 84. At least one snippet line is counted even if none come back. Width 0 is enough,
    // since a vertical list without wrapping stretches its rows to the viewport.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const int lines = int(snippetLines(index.row()).size());
        return QSize(
            0, padTop + m_topLine + lineGap + m_titleLine + lineGap + std::max(lines, 1) * m_snippetLine + padBottom);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& revisions = m_sheet.revisions();
        // The row number is the index into the sheet's revisions, so a row outside them is left
        // unpainted, not read past the end.
        if (index.row() < 0 || size_t(index.row()) >= revisions.size())
            return;
        const NoteRevision& revision = *revisions[size_t(index.row())];
        const QRectF rect(option.rect);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected) {
            QPainterPath path;
            path.addRoundedRect(rect, 8, 8);
            p->fillPath(path, QColor(10, 132, 255, 36));
        }
        const QColor primary = primaryLabel(currentColorScheme());
        const QColor secondary = secondaryLabel(currentColorScheme());
        const QRectF content = rect.adjusted(padSide, padTop, -padSide, -padBottom);
        qreal y = content.top();
        const QString reason = NoteHistorySheet::reasonLabel(revision.reason());
        // The reason gets its natural width but at most half the row, so a long label is cut
        // before it crowds out the date. In a 200 wide row, a reason of 50 starts at 150 and the
        // date gets 200 - 50 - 4 = 146.
        const qreal reasonWidth = std::min(QFontMetricsF(m_reasonFont).horizontalAdvance(reason), content.width() / 2);
        drawLine(*p, QRectF(content.right() - reasonWidth, y, reasonWidth, m_topLine), reason, m_reasonFont, secondary);
        drawLine(*p, QRectF(content.left(), y, content.width() - reasonWidth - 4, m_topLine),
            rowDate(revision.createdAt()), m_dateFont, primary);
        y += m_topLine + lineGap;
        drawLine(*p, QRectF(content.left(), y, content.width(), m_titleLine),
            NoteHistorySheet::displayTitle(revision.title()), m_titleFont, primary);
        y += m_titleLine + lineGap;
        p->setFont(m_snippetFont);
        p->setPen(secondary);
        const QFontMetricsF fm(m_snippetFont);
        for (const QString& line : snippetLines(index.row())) {
            // Drawing at a point places the baseline there, not the top of the text, hence the
            // added ascent. The lines arrive already wrapped and cut to width.
            p->drawText(QPointF(content.left(), y + fm.ascent()), line);
            y += m_snippetLine;
        }
        p->restore();
    }

private:
    static constexpr int padSide = 10;
    static constexpr int padTop = 8;
    static constexpr int padBottom = 8;
    static constexpr int lineGap = 6;

    // Cuts the text with an ellipsis at the rectangle's width, and the single-line flag keeps a
    // line break in a title from starting a second line.
    static void drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color)
    {
        p.setFont(font);
        p.setPen(color);
        p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
    }

    // The room a snippet wraps in, whether or not the scroll bar shows: a
    // scroll bar that comes or goes then wraps no row again.
    qreal textWidth() const
    {
        // Pane, less both insets, the scroll bar and both side paddings: with a scroll bar of 14
        // this is 260 - 20 - 14 - 20 = 206.
        return paneWidth - 2 * paneInset - m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list)
            - 2 * padSide;
    }

    // Returns the row's wrapped lines, making them on first use. Measuring and painting both come
    // through here, so they agree on the number of lines. The reference stays valid while other
    // rows are added to the map, but not past clear().
    const QStringList& snippetLines(int row) const
    {
        static const QStringList none;
        if (row < 0 || size_t(row) >= m_sheet.revisions().size())
            return none;
        // try_emplace reports whether the row is new, and that decides, not whether the lines are
        // empty; a row with nothing to show is therefore not worked out again each time.
        auto [at, made] = m_lines.try_emplace(row);
        if (made)
            at->second = NoteHistoryDialog::snippetLines(m_sheet.snippet(size_t(row)), textWidth());
        return at->second;
    }

    const NoteHistorySheet& m_sheet;
    QListView* m_list;
    const QFont m_dateFont = uiFont(12, QFont::Medium);
    const QFont m_reasonFont = uiFont(10, QFont::Medium);
    const QFont m_titleFont = uiFont(12, QFont::DemiBold);
    const QFont m_snippetFont = NoteHistoryDialog::snippetFont();
    // Members are initialised in the order they are declared, so the heights have to stay below
    // the fonts they measure. The top line takes the taller of its two fonts.
    const int m_topLine = std::max(QFontMetrics(m_dateFont).height(), QFontMetrics(m_reasonFont).height());
    const int m_titleLine = QFontMetrics(m_titleFont).height();
    const int m_snippetLine = QFontMetrics(m_snippetFont).lineSpacing();
    // Mutable because the const sizeHint and paint fill it as they go.
    mutable std::unordered_map<int, QStringList> m_lines;
};

NoteHistoryDialog::NoteHistoryDialog(NoteHistorySheet& sheet, QWidget* parent)
    : QDialog(parent)
    , m_sheet(sheet)
{
    setObjectName(QStringLiteral("note.history"));
    setWindowTitle(localized("Version History"));
    setMinimumSize(sheetMinimumWidth, sheetMinimumHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        IconRegistry::pixmap(QStringLiteral("clock.arrow.circlepath"), secondaryLabel(currentColorScheme()), 20));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        plainTextLabel(localized("Version History"), 16, QFont::DemiBold, primaryLabel(currentColorScheme()), this));
    titles->addWidget(
        plainTextLabel(NoteHistorySheet::subtitle(), 12, QFont::Normal, secondaryLabel(currentColorScheme()), this));
    header->addLayout(titles);
    header->addStretch();
    root->addLayout(header);
    root->addWidget(divider(this));

    // Two pages: the empty notice is added first and the versions second, and refreshList fetches
    // the second by its index 1.
    m_content = new QStackedWidget(this);
    m_empty = new QWidget(m_content);
    {
        auto* l = new QVBoxLayout(m_empty);
        l->setContentsMargins(32, 32, 32, 32);
        l->setSpacing(10);
        l->addStretch();
        auto* clock = new QLabel(m_empty);
        clock->setPixmap(
            IconRegistry::pixmap(QStringLiteral("clock"), withOpacity(secondaryLabel(currentColorScheme()), 0.7), 34));
        clock->setAlignment(Qt::AlignCenter);
        l->addWidget(clock);
        auto* t = plainTextLabel(
            localized("No saved versions yet"), 15, QFont::Medium, primaryLabel(currentColorScheme()), m_empty);
        t->setAlignment(Qt::AlignCenter);
        l->addWidget(t);
        auto* m = plainTextLabel(localized("Versions appear here after note text or title changes are saved."), 12,
            QFont::Normal, secondaryLabel(currentColorScheme()), m_empty);
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        l->addWidget(m);
        l->addStretch();
    }
    m_content->addWidget(m_empty);
    auto* versions = new QWidget(m_content);
    {
        auto* l = new QHBoxLayout(versions);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto* listPane = new QWidget(versions);
        listPane->setFixedWidth(RowDelegate::paneWidth);
        listPane->setBackgroundRole(QPalette::Base);
        listPane->setAutoFillBackground(true);
        auto* ll = new QVBoxLayout(listPane);
        // The list adds its own spacing of 2 around rows, so the margin is 10 - 2 = 8 and rows end
        // up 10 from the pane's edges, as textWidth assumes.
        const int inset = RowDelegate::paneInset - RowDelegate::spacing;
        ll->setContentsMargins(inset, inset, inset, inset);
        m_list = new QListWidget(listPane);
        m_list->setObjectName(QStringLiteral("note.history.list"));
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setSpacing(RowDelegate::spacing);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The view does not take ownership of a delegate; passing the list as its parent is what
        // gets it deleted.
        m_rows = new RowDelegate(sheet, m_list);
        m_list->setItemDelegate(m_rows);
        ll->addWidget(m_list);
        l->addWidget(listPane);
        l->addWidget(divider(versions, Qt::Vertical));
        m_previewStack = new QStackedWidget(versions);
        auto* none = new QWidget(m_previewStack);
        auto* nl = new QVBoxLayout(none);
        auto* select = plainTextLabel(
            localized("Select a version"), 13, QFont::Normal, secondaryLabel(currentColorScheme()), none);
        select->setAlignment(Qt::AlignCenter);
        nl->addWidget(select);
        // Index 0 of the preview stack is the prompt to select a version, index 1 the preview
        // itself; refreshPreview switches by these numbers.
        m_previewStack->addWidget(none);
        auto* pane = new QWidget(m_previewStack);
        auto* pl = new QVBoxLayout(pane);
        pl->setContentsMargins(20, 20, 20, 20);
        pl->setSpacing(12);
        auto* heading = new QVBoxLayout;
        heading->setSpacing(6);
        m_previewTitle = plainTextLabel(QString(), 20, QFont::DemiBold, primaryLabel(currentColorScheme()), pane);
        m_previewTitle->setWordWrap(true);
        // Room for two wrapped lines plus 4 pixels: a line spacing of 24 allows 52. A longer title
        // cannot push the preview down.
        m_previewTitle->setMaximumHeight(m_previewTitle->fontMetrics().lineSpacing() * 2 + 4);
        heading->addWidget(m_previewTitle);
        m_previewDate = plainTextLabel(QString(), 12, QFont::Normal, secondaryLabel(currentColorScheme()), pane);
        heading->addWidget(m_previewDate);
        pl->addLayout(heading);
        pl->addWidget(divider(pane));
        m_preview = new QPlainTextEdit(pane);
        m_preview->setObjectName(QStringLiteral("note.history.preview"));
        m_preview->setReadOnly(true);
        m_preview->setFrameShape(QFrame::NoFrame);
        m_preview->setFont(uiFont(13));
        // Comes after setReadOnly, which sets these flags itself and would overwrite them.
        m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A scroll area's paint events go to its viewport, not to the editor, so the filter is
        // installed there.
        m_preview->viewport()->installEventFilter(this);
        pl->addWidget(m_preview, 1);
        m_previewStack->addWidget(pane);
        l->addWidget(m_previewStack, 1);
    }
    m_content->addWidget(versions);
    root->addWidget(m_content, 1);
    root->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 14, 20, 14);
    footer->setSpacing(10);
    footer->addStretch();
    auto* close = new QPushButton(localized("Close"), this);
    // With auto-default on, a focused push button takes Return as its own click. Off, the key can
    // travel up to keyPressEvent.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, &sheet, &NoteHistorySheet::dismiss);
    footer->addWidget(close);
    m_restore = new QPushButton(localized("Restore Version"), this);
    m_restore->setObjectName(QStringLiteral("note.history.restore"));
    m_restore->setAutoDefault(false);
    connect(m_restore, &QPushButton::clicked, &sheet, &NoteHistorySheet::requestRestore);
    footer->addWidget(m_restore);
    root->addLayout(footer);

    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The current item is null when the list loses its selection; the sheet's choice is then
        // left as it is.
        if (item)
            m_sheet.selectRevision(item->data(revisionIdRole).toUuid());
    });
    connect(&sheet, &NoteHistorySheet::revisionsChanged, this, &NoteHistoryDialog::refreshList);
    connect(&sheet, &NoteHistorySheet::selectionChanged, this, &NoteHistoryDialog::refreshPreview);
    connect(&sheet, &NoteHistorySheet::confirmationChanged, this, &NoteHistoryDialog::refreshConfirmation);
    // Close and Escape ask the sheet to dismiss, and the dialog closes when the sheet says so.
    connect(&sheet, &NoteHistorySheet::dismissed, this, &QDialog::accept);
    // The first fill comes after everything is built and connected, and it refreshes the preview
    // as well.
    refreshList();
}

QFont NoteHistoryDialog::snippetFont() { return uiFont(11); }

// Wraps the snippet to the width and stops at snippetLineLimit. With a limit of two and enough
// width, "Agenda", "Budget" and "Hiring" on three lines give "Agenda" and "Budget…", the ellipsis
// standing for the paragraph left out.
QStringList NoteHistoryDialog::snippetLines(const QString& snippet, qreal width)
{
    // Blank lines say nothing in two lines of preview: a run of breaks is drawn as one.
    static const QRegularExpression breaks(QStringLiteral("\\s*\\n\\s*"));
    QString text = snippet.trimmed();
    // QTextLayout does not break at a newline but does at the line separator character. Whitespace
    // around the break goes as well, so "a", two newlines and an indented "b" become "a", one
    // separator, "b".
    text.replace(breaks, QString(QChar::LineSeparator));
    const QFont font = snippetFont();
    const QFontMetricsF fm(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's start and length are read, because it is what
        // decides where the line ends.
        line.setLineWidth(width);
        if (lines.size() + 1 < snippetLineLimit) {
            QString shown = text.mid(line.textStart(), line.textLength());
            // A wrapped line's length includes the space or separator it broke at; these are
            // removed from the end.
            while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace()))
                shown.chop(1);
            lines.append(shown);
            continue;
        }
        // The last line takes the rest of its paragraph, cut to fit.
        const qsizetype end = text.indexOf(QChar::LineSeparator, line.textStart());
        // Without another separator end is -1, and a length of -1 takes everything to the end of
        // the text.
        const QString rest = text.mid(line.textStart(), end < 0 ? -1 : end - line.textStart());
        // Text in a later paragraph adds an ellipsis even when this one fits; eliding then makes
        // sure that the result, mark included, stays within the width.
        const bool more = end >= 0 && !QStringView(text).sliced(end).trimmed().isEmpty();
        lines.append(fm.elidedText(more ? rest + QChar(0x2026) : rest, Qt::ElideRight, width));
        break;
    }
    layout.endLayout();
    return lines;
}

QString NoteHistoryDialog::contentName() const
{
    return m_content->currentWidget() == m_empty ? QStringLiteral("empty") : QStringLiteral("versions");
}

// Rebuilds the list from the sheet. Items append themselves in the order of the revisions, which
// is what lets the delegate use the row as an index.
void NoteHistoryDialog::refreshList()
{
    // Clearing and filling can change the current item. Blocked, that does not reach the sheet as
    // a selection made by the user.
    const QSignalBlocker block(m_list);
    m_list->clear();
    // Goes with the clear above: the cached lines belong to the old rows.
    m_rows->clear();
    for (const auto& revision : m_sheet.revisions()) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(revisionIdRole, revision->id());
        // The items have no text of their own because the delegate paints them, so a screen reader
        // gets date, reason and title from here.
        item->setData(Qt::AccessibleTextRole,
            QStringList { rowDate(revision->createdAt()), NoteHistorySheet::reasonLabel(revision->reason()),
                NoteHistorySheet::displayTitle(revision->title()) }
                .join(QStringLiteral(", ")));
    }
    m_content->setCurrentWidget(m_sheet.revisions().empty() ? m_empty : m_content->widget(1));
    // The rebuilt list has lost its highlighted row; this sets it again from the sheet's
    // selection.
    refreshPreview();
}

void NoteHistoryDialog::refreshPreview()
{
    const auto revision = m_sheet.selectedRevision();
    // Dropped before anything else: a completion may already be posted for the previous version,
    // and it must not put that version's text under the new heading.
    m_previewRest.clear();
    m_restore->setEnabled(revision != nullptr);
    {
        // Marks the selected version's row with signals blocked, since the sheet already knows the
        // selection and would otherwise be told of it again.
        const QSignalBlocker block(m_list);
        for (int i = 0; i < m_list->count(); ++i)
            if (revision && m_list->item(i)->data(revisionIdRole).toUuid() == revision->id())
                m_list->setCurrentRow(i);
    }
    m_previewStack->setCurrentIndex(revision ? 1 : 0);
    if (!revision)
        return;
    m_previewTitle->setText(NoteHistorySheet::displayTitle(revision->title()));
    m_previewDate->setText(fullDateShortTimeString(revision->createdAt(), DateFormattingContext::current()));
    QString text = NoteHistorySheet::previewText(*revision);
    if (text.size() > previewHeadLength) {
        // A long paragraph is laid out whole before it can be painted; its
        // head fills the pane, the rest follows once the sheet is on screen.
        qsizetype cut = previewHeadLength;
        // A character outside the basic plane takes two units in a QString. If the last unit kept
        // is the first of such a pair, the cut moves back by one so that the pair is not split.
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        m_preview->setPlainText(text.left(cut));
        // Keeps the full text, not just the part after the cut, because completePreview replaces
        // the head as a whole. The head is copied out first, as the move empties text.
        m_previewRest = std::move(text);
        return;
    }
    m_preview->setPlainText(text);
}

void NoteHistoryDialog::completePreview()
{
    // Reset before the early return, so a later long version can post its own completion even when
    // this one had nothing left to do.
    m_previewCompletionPosted = false;
    if (m_previewRest.isEmpty())
        return;
    // The member is emptied before the text is set, so the paints that follow find nothing pending
    // and do not post again.
    m_preview->setPlainText(std::exchange(m_previewRest, QString()));
}

bool NoteHistoryDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Waits for the first paint of a shortened preview. The flag keeps further paints, such as
    // those from scrolling, from posting a second completion before the first has run.
    if (watched == m_preview->viewport() && event->type() == QEvent::Paint && !m_previewRest.isEmpty()
        && !m_previewCompletionPosted) {
        m_previewCompletionPosted = true;
        // A zero timer runs after the current event has been handled, so the head is painted first
        // and the document is not replaced in the middle of its own painting.
        QTimer::singleShot(0, this, &NoteHistoryDialog::completePreview);
    }
    return QDialog::eventFilter(watched, event);
}

void NoteHistoryDialog::refreshConfirmation()
{
    // The signal can come for a question that is being withdrawn as well as for a new one, and a
    // box may already be open; a new box is made in neither case.
    if (!m_sheet.showRestoreConfirmation() || m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(localized("Restore this version?"));
    box->setInformativeText(
        localized("The current note will be saved to history first, so you can return to it later."));
    QPushButton* restore = box->addButton(localized("Restore"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(localized("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both fall on Cancel, so replacing the note's text takes a deliberate
    // choice of Restore.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Both buttons answer the sheet, Cancel with false, so it learns the outcome either way.
    connect(box, &QMessageBox::buttonClicked, this,
        [this, restore](QAbstractButton* button) { m_sheet.answerRestoreConfirmation(button == restore); });
    m_confirmation = box;
    box->open();
}

void NoteHistoryDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Goes through the sheet, not QDialog's own reject, so Escape and the Close button take
        // the same path.
        m_sheet.dismiss();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return asks for a restore just as the button does. The key is handled here and does not
        // reach QDialog, which would look for a default button.
        m_sheet.requestRestore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace corvane
