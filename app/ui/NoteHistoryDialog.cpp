/*
 * Shows a note's saved versions beside a preview of the chosen one, while the NoteHistorySheet
 * holds the revisions, the selection and the restore question. Clicks and keys are handed to the
 * sheet, and its signals lead back to the refresh methods, which redraw from it. Long texts reach
 * the preview in two steps: refreshPreview sets a head, eventFilter notices its paint, and
 * completePreview puts in the whole text. The sheet is held by reference and must outlive the
 * dialog.
 */
#include "app/ui/NoteHistoryDialog.h"

#include "app/ui/IconRegistry.h"
#include "app/ui/WorkspaceStyle.h"
#include "core/model/NoteRevision.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Each list item carries its revision's id under this role. Picking a row and finding it again
// after a rebuild both go by the id, not by the row number.
constexpr int revisionIdRole = Qt::UserRole;

ColorScheme scheme() { return Theme::shared().colorScheme(); }

QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    return line;
}

QString rowDate(const QDateTime& date) { return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat); }

// One version in the list: date and reason, title, two lines of snippet.
QWidget* makeRow(const NoteRevision& revision, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* l = new QVBoxLayout(row);
    l->setContentsMargins(10, 8, 10, 8);
    l->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addWidget(plainTextLabel(rowDate(revision.createdAt()), 12, QFont::Medium, primaryLabel(scheme()), row));
    top->addStretch();
    top->addWidget(plainTextLabel(
        NoteHistorySheet::reasonLabel(revision.reason()), 10, QFont::Medium, secondaryLabel(scheme()), row));
    l->addLayout(top);
    auto* title = plainTextLabel(
        NoteHistorySheet::displayTitle(revision.title()), 12, QFont::DemiBold, primaryLabel(scheme()), row);
    l->addWidget(title);
    auto* snippet
        = plainTextLabel(NoteHistorySheet::previewSnippet(revision), 11, QFont::Normal, secondaryLabel(scheme()), row);
    snippet->setWordWrap(true);
    // Caps the wrapped snippet at two lines plus 2 pixels of slack, so a line spacing of 14 gives
    // at most 30. refreshList takes the item height from the row, so long snippets don't stretch
    // the list.
    snippet->setMaximumHeight(snippet->fontMetrics().lineSpacing() * 2 + 2);
    l->addWidget(snippet);
    // A label that took the mouse would keep the click from the list, and the row would not become
    // current.
    for (QLabel* label : row->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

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
    icon->setPixmap(IconRegistry::pixmap(QStringLiteral("clock.arrow.circlepath"), secondaryLabel(scheme()), 20));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainTextLabel(localized("Version History"), 16, QFont::DemiBold, primaryLabel(scheme()), this));
    titles->addWidget(plainTextLabel(NoteHistorySheet::subtitle(), 12, QFont::Normal, secondaryLabel(scheme()), this));
    header->addLayout(titles);
    header->addStretch();
    root->addLayout(header);
    root->addWidget(divider(this));

    // The empty notice must be added first and the list with its preview second, because
    // refreshList reaches the second page by its index 1.
    m_content = new QStackedWidget(this);
    m_empty = new QWidget(m_content);
    {
        auto* l = new QVBoxLayout(m_empty);
        l->setContentsMargins(32, 32, 32, 32);
        l->setSpacing(10);
        l->addStretch();
        auto* clock = new QLabel(m_empty);
        clock->setPixmap(IconRegistry::pixmap(QStringLiteral("clock"), withOpacity(secondaryLabel(scheme()), 0.7), 34));
        clock->setAlignment(Qt::AlignCenter);
        l->addWidget(clock);
        auto* t
            = plainTextLabel(localized("No saved versions yet"), 15, QFont::Medium, primaryLabel(scheme()), m_empty);
        t->setAlignment(Qt::AlignCenter);
        l->addWidget(t);
        auto* m = plainTextLabel(localized("Versions appear here after note text or title changes are saved."), 12,
            QFont::Normal, secondaryLabel(scheme()), m_empty);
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
        m_list = new QListWidget(versions);
        m_list->setObjectName(QStringLiteral("note.history.list"));
        m_list->setFixedWidth(260);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setSpacing(2);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->setStyleSheet(QStringLiteral("QListWidget { background: palette(base); padding: 10px; } "
                                             "QListWidget::item { border-radius: 8px; } "
                                             "QListWidget::item:selected { background: rgba(10,132,255,36); }"));
        l->addWidget(m_list);
        l->addWidget(divider(versions, Qt::Vertical));
        // Page 0 is the hint to select a version and page 1 the preview pane; refreshPreview
        // switches by these indexes.
        m_previewStack = new QStackedWidget(versions);
        auto* none = new QWidget(m_previewStack);
        auto* nl = new QVBoxLayout(none);
        auto* select = plainTextLabel(localized("Select a version"), 13, QFont::Normal, secondaryLabel(scheme()), none);
        select->setAlignment(Qt::AlignCenter);
        nl->addWidget(select);
        m_previewStack->addWidget(none);
        auto* pane = new QWidget(m_previewStack);
        auto* pl = new QVBoxLayout(pane);
        pl->setContentsMargins(20, 20, 20, 20);
        pl->setSpacing(12);
        auto* heading = new QVBoxLayout;
        heading->setSpacing(6);
        m_previewTitle = plainTextLabel(QString(), 20, QFont::DemiBold, primaryLabel(scheme()), pane);
        m_previewTitle->setWordWrap(true);
        m_previewTitle->setMaximumHeight(m_previewTitle->fontMetrics().lineSpacing() * 2 + 4);
        heading->addWidget(m_previewTitle);
        m_previewDate = plainTextLabel(QString(), 12, QFont::Normal, secondaryLabel(scheme()), pane);
        heading->addWidget(m_previewDate);
        pl->addLayout(heading);
        pl->addWidget(divider(pane));
        m_preview = new QPlainTextEdit(pane);
        m_preview->setObjectName(QStringLiteral("note.history.preview"));
        m_preview->setReadOnly(true);
        m_preview->setFrameShape(QFrame::NoFrame);
        m_preview->setFont(uiFont(13));
        m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Paint events of a scroll area go to its viewport, so the filter has to sit there and not
        // on the editor itself.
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
    // A focused auto-default button clicks itself on Return. With that off here and on the restore
    // button, the key is left to keyPressEvent.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, &sheet, &NoteHistorySheet::dismiss);
    footer->addWidget(close);
    m_restore = new QPushButton(localized("Restore Version"), this);
    m_restore->setObjectName(QStringLiteral("note.history.restore"));
    m_restore->setAutoDefault(false);
    connect(m_restore, &QPushButton::clicked, &sheet, &NoteHistorySheet::requestRestore);
    footer->addWidget(m_restore);
    root->addLayout(footer);

    // The item is null when the list has no current row. A pick only tells the sheet; the preview
    // follows when selectionChanged arrives.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            m_sheet.selectRevision(item->data(revisionIdRole).toUuid());
    });
    connect(&sheet, &NoteHistorySheet::revisionsChanged, this, &NoteHistoryDialog::refreshList);
    connect(&sheet, &NoteHistorySheet::selectionChanged, this, &NoteHistoryDialog::refreshPreview);
    connect(&sheet, &NoteHistorySheet::confirmationChanged, this, &NoteHistoryDialog::refreshConfirmation);
    connect(&sheet, &NoteHistorySheet::dismissed, this, &QDialog::accept);
    refreshList();
}

QString NoteHistoryDialog::contentName() const
{
    return m_content->currentWidget() == m_empty ? QStringLiteral("empty") : QStringLiteral("versions");
}

void NoteHistoryDialog::refreshList()
{
    // Held to the end of the method, refreshPreview included. Without it, clearing and refilling
    // could emit currentItemChanged and make the sheet select a revision the user never picked.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const auto& revision : m_sheet.revisions()) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(revisionIdRole, revision->id());
        QWidget* row = makeRow(*revision, m_list);
        // 236 is the list's 260 pixels less 10 of padding and 2 of spacing on both sides: 260 - 20
        // - 4. The height must be given, as the item doesn't measure the widget laid over it.
        item->setSizeHint(QSize(236, row->sizeHint().height()));
        m_list->setItemWidget(item, row);
    }
    m_content->setCurrentWidget(m_sheet.revisions().empty() ? m_empty : m_content->widget(1));
    refreshPreview();
}

void NoteHistoryDialog::refreshPreview()
{
    const auto revision = m_sheet.selectedRevision();
    // Drops the pending text of the version shown before; a completion already posted would
    // otherwise write it over the new preview.
    m_previewRest.clear();
    m_restore->setEnabled(revision != nullptr);
    {
        // Moving the highlight to match the sheet must not report back to it as a new pick. When
        // refreshList is the caller, its own blocker stays in force, since a blocker restores the
        // state it found.
        const QSignalBlocker block(m_list);
        for (int i = 0; i < m_list->count(); ++i)
            if (revision && m_list->item(i)->data(revisionIdRole).toUuid() == revision->id())
                m_list->setCurrentRow(i);
    }
    m_previewStack->setCurrentIndex(revision ? 1 : 0);
    if (!revision)
        return;
    m_previewTitle->setText(NoteHistorySheet::displayTitle(revision->title()));
    m_previewDate->setText(QLocale().toString(revision->createdAt().toLocalTime(), QLocale::LongFormat));
    QString text = NoteHistorySheet::previewText(*revision);
    if (text.size() > previewHeadLength) {
        // A long paragraph is laid out whole before it can be painted; its
        // head fills the pane, the rest follows once the sheet is on screen.
        qsizetype cut = previewHeadLength;
        // A character outside the basic plane takes two QChars. If the last one kept is the first
        // half of such a pair, the cut moves back by one so that the head doesn't end in half a
        // character.
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        m_preview->setPlainText(text.left(cut));
        // Despite the name this keeps the whole text, head included, since completePreview
        // replaces the content rather than appending to it.
        m_previewRest = std::move(text);
        return;
    }
    m_preview->setPlainText(text);
}

void NoteHistoryDialog::completePreview()
{
    // Cleared before the early return, or a completion that finds nothing left would keep the
    // filter from posting another for later long texts.
    m_previewCompletionPosted = false;
    if (m_previewRest.isEmpty())
        return;
    // The member is emptied before setPlainText runs, so the paint that follows finds nothing
    // pending and posts no further timer.
    m_preview->setPlainText(std::exchange(m_previewRest, QString()));
}

bool NoteHistoryDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the paint before the viewport does, so a zero timer puts the swap off until
    // this event is done. The posted flag keeps several paints before then to one timer.
    if (watched == m_preview->viewport() && event->type() == QEvent::Paint && !m_previewRest.isEmpty()
        && !m_previewCompletionPosted) {
        m_previewCompletionPosted = true;
        QTimer::singleShot(0, this, &NoteHistoryDialog::completePreview);
    }
    return QDialog::eventFilter(watched, event);
}

void NoteHistoryDialog::refreshConfirmation()
{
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
    // Cancel answers both Return and Escape, so replacing the note takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // open() below returns at once, so the answer comes through buttonClicked and the box deletes
    // itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this,
        [this, restore](QAbstractButton* button) { m_sheet.answerRestoreConfirmation(button == restore); });
    m_confirmation = box;
    box->open();
}

void NoteHistoryDialog::keyPressEvent(QKeyEvent* event)
{
    // The base class would reject the dialog on Escape by itself, and the sheet would not learn of
    // it.
    if (event->key() == Qt::Key_Escape) {
        m_sheet.dismiss();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_sheet.requestRestore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace corvane
