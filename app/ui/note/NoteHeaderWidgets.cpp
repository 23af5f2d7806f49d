/*
 * Draws the top of the note screen from three models: the header view, the folder control and the
 * attendees card. User actions go to a model's slot, and a model's change signal leads back to a
 * refresh here that reads the state again and redraws. The metadata row is built twice, wide and
 * narrow, over the same models; one container holds both and shows one, while both are kept
 * filled. Contents are set before the container refits, because the texts decide how much room a
 * row needs.
 */
#include "app/ui/note/NoteHeaderWidgets.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/PlainText.h"

#include "app/look/IconRegistry.h"
#include "app/ui/note/NotePanel.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/Localized.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The label is a fixed square two pixels larger than the symbol size: size 10 gives a 12 by 12
// label and asks for a pixmap of 12. The pixmap is made for the parent's device pixel ratio, so
// the parent must not be null.
QLabel* symbolLabel(const QString& symbol, qreal size, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(IconRegistry::pixmap(symbol, color, int(size + 2), parent->devicePixelRatioF()));
    l->setFixedSize(int(size + 2), int(size + 2));
    return l;
}

// Replaces the pixmap on an existing label, so a refresh can change symbol or colour without
// rebuilding the row. It adds the same two pixels as symbolLabel: size 9 asks for 11.
void setSymbol(QLabel* label, const QString& symbol, qreal size, const QColor& color)
{
    label->setPixmap(IconRegistry::pixmap(symbol, color, int(size + 2), label->devicePixelRatioF()));
}

void clearHeaderLayout(QLayout* layout)
{
    // takeAt gives up the layout's ownership of the item, and an item does not own its widget, so
    // both are deleted here. The widget is read from the item first, since the item is gone
    // afterwards. Deleting at once means old rows are not still on screen beside the new ones.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }
}

// A button whose face is a row of child labels; the whole row takes the click.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    // The size follows the child labels through the layout, so a longer text widens the button.
    // Before a layout is set the hint is an invalid size.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // QAbstractButton leaves painting to its subclasses. The empty body draws no button face, and
    // the child labels paint themselves on top of nothing.
    void paintEvent(QPaintEvent*) override { }
};

// Lets the mouse fall through to the button underneath, so a press on the text or icon counts as a
// press on the row. Returns the same label, so the call can wrap its creation.
QLabel* passThrough(QLabel* label)
{
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// "&" would mark a mnemonic in a menu entry; user text shows as typed.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

// --- Folder chip ---

NoteFolderChip::NoteFolderChip(NoteFolderControl& control, QWidget* parent)
    : QToolButton(parent)
    , m_control(control)
{
    setObjectName(QStringLiteral("note.folderChip"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A plain click opens the menu at once; the button has no click action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setFont(uiFont(12));
    setIconSize(QSize(12, 12));
    setCursor(Qt::PointingHandCursor);
    FocusRing::attach(this, 4);
    // Hides the small arrow Qt adds to a tool button with a menu, and the space kept for it.
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; } "
                                 "QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* menu = new QMenu(this);
    // The entries are made anew just before the menu shows, so folders added or renamed since the
    // last opening appear without the chip tracking them. The clear comes first, otherwise a
    // second opening would list the entries twice.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const auto& entry : m_control.menuEntries()) {
            using Kind = NoteFolderControl::MenuEntry::Kind;
            if (entry.kind == Kind::divider) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(
                IconRegistry::icon(entry.symbol, primaryLabel(currentColorScheme())), menuText(entry.text));
            // The action keeps its own copy of the entry's folder, because the click comes after
            // this loop has ended and must not depend on the list of entries still existing.
            auto folder = entry.folder;
            connect(a, &QAction::triggered, this, [this, folder] { m_control.assignFolder(folder); });
        }
    });
    setMenu(menu);
    // Choosing a folder does not touch the chip directly: the control takes the assignment, and
    // its changed signal brings the new name and symbol back through refresh.
    connect(&control, &NoteFolderControl::changed, this, &NoteFolderChip::refresh);
    connect(&control, &NoteFolderControl::seriesPromptRequested, this, &NoteFolderChip::askSeriesQuestion);
    connect(&Theme::shared(), &Theme::changed, this, &NoteFolderChip::refresh);
    refresh();
}

// Raises the menu's own aboutToShow signal, so the handler from the constructor fills it exactly
// as for a real opening, but nothing pops up. The menu stays owned by the chip, and a later call
// replaces the actions of an earlier one.
QMenu* NoteFolderChip::buildMenu()
{
    Q_EMIT menu()->aboutToShow();
    return menu();
}

void NoteFolderChip::refresh()
{
    setIcon(IconRegistry::icon(m_control.chipSymbol(), toneColor(WorkspaceIconTone::amber, currentColorScheme())));
    // Button texts treat "&" as a mnemonic mark just as menus do. A folder called "R&D" is set as
    // "R&&D" and shows as "R&D".
    setText(menuText(m_control.chipText()));
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, secondaryLabel(currentColorScheme()));
    setPalette(p);
}

// Shows the question without blocking: open() returns at once and the answer arrives later through
// buttonClicked.
void NoteFolderChip::askSeriesQuestion()
{
    // A request that arrives while this chip's box is still up is dropped, so boxes do not stack.
    if (m_prompt)
        return;
    auto* box = new QMessageBox(window());
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(m_control.seriesPromptTitle());
    box->setText(m_control.seriesPromptTitle());
    PlainText::setInformativeText(box, m_control.seriesPromptMessage());
    QPushButton* notNow = box->addButton(localized("note.series_not_now", "Not now"), QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(localized("note.series_yes", "File future ones"), QMessageBox::AcceptRole);
    box->setDefaultButton(yes);
    // Pressing Escape clicks this button, so the control receives false as it does for "Not now".
    box->setEscapeButton(notNow);
    // Closing deletes the box, which also empties the guarded m_prompt pointer; without that the
    // check at the top would refuse later questions.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box belongs to the window and may outlive the control, so the handler holds a guarded
    // pointer and drops the answer if the control has gone.
    QPointer<NoteFolderControl> control(&m_control);
    connect(box, &QMessageBox::buttonClicked, box, [control, yes](QAbstractButton* button) {
        if (control)
            control->answerSeriesPrompt(button == yes);
    });
    m_prompt = box;
    box->open();
}

// --- Attendees card ---

MeetingAttendeesCardWidget::MeetingAttendeesCardWidget(MeetingAttendeesCard& card, QWidget* parent)
    : NotePanel(14, parent)
    , m_card(card)
{
    setObjectName(QStringLiteral("note.attendees"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(10);
    // The icon, text and chevron are children of this button, each passed through passThrough, so
    // the three act as one click target.
    m_expand = new RowButton(this);
    m_expand->setObjectName(QStringLiteral("note.attendees.expand"));
    auto* el = new QHBoxLayout(m_expand);
    el->setContentsMargins(0, 0, 0, 0);
    el->setSpacing(8);
    m_expandIcon = passThrough(new QLabel(m_expand));
    el->addWidget(m_expandIcon);
    m_expandText
        = passThrough(plainTextLabel(QString(), 12, QFont::Medium, primaryLabel(currentColorScheme()), m_expand));
    el->addWidget(m_expandText);
    m_chevron = passThrough(new QLabel(m_expand));
    el->addWidget(m_chevron);
    // The click changes only the card's state; the list opens or closes when the card reports the
    // change and refresh runs.
    connect(m_expand, &QToolButton::clicked, &card, &MeetingAttendeesCard::toggleExpanded);
    header->addWidget(m_expand);
    header->addStretch();
    m_join = new WorkspaceCapsuleButton(localized("meeting.button_join", "Join"), true, false, true, this);
    m_join->setObjectName(QStringLiteral("note.attendees.join"));
    m_join->setSymbol(QStringLiteral("video.fill"), 11);
    m_join->setBoldLabel(true);
    m_join->setToolTip(localized("meeting.button_join", "Join"));
    connect(m_join, &QAbstractButton::clicked, &card, &MeetingAttendeesCard::join);
    header->addWidget(m_join);
    column->addLayout(header);
    m_divider = new QFrame(this);
    static_cast<QFrame*>(m_divider)->setFrameShape(QFrame::HLine);
    m_divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,50); margin-left: 12px; margin-right: 12px;"));
    column->addWidget(m_divider);
    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 10, 12, 10);
    m_listLayout->setSpacing(6);
    column->addWidget(m_list);
    connect(&card, &MeetingAttendeesCard::changed, this, &MeetingAttendeesCardWidget::refresh);
    connect(&Theme::shared(), &Theme::changed, this, &MeetingAttendeesCardWidget::refresh);
    refresh();
}

QAbstractButton* MeetingAttendeesCardWidget::expandButton() const { return m_expand; }

QAbstractButton* MeetingAttendeesCardWidget::joinButton() const { return m_join; }

// Counts rows of an open list and gives 0 for a closed one. isVisibleTo asks whether the list
// would show if this card did, so the number is right even before the window is on screen.
int MeetingAttendeesCardWidget::attendeeRowCount() const
{
    return m_list->isVisibleTo(this) ? m_listLayout->count() : 0;
}

void MeetingAttendeesCardWidget::refresh()
{
    const auto event = m_card.linkedEvent();
    // Visibility is set before the early return, so the card can hide itself when there is no
    // event. What follows reads the event and cannot run without one.
    setVisible(m_card.isVisible());
    if (!event)
        return;
    const bool attendees = !event->attendees.isEmpty();
    // With no attendees there is nothing to unfold, so the header stays as a plain line: button
    // disabled, chevron hidden.
    m_expand->setEnabled(attendees);
    m_expandText->setText(m_card.headerLabel());
    setSymbol(
        m_expandIcon, QStringLiteral("person.2.fill"), 12, toneColor(WorkspaceIconTone::blue, currentColorScheme()));
    m_chevron->setVisible(attendees);
    setSymbol(m_chevron, m_card.isExpanded() ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 9,
        withOpacity(secondaryLabel(currentColorScheme()), 0.7));
    m_expand->setAccessibleName(m_card.headerLabel());
    m_join->setVisible(event->meetingLink.has_value());
    // Needs both conditions: a card still marked expanded stays closed when its event has no
    // attendees.
    const bool open = attendees && m_card.isExpanded();
    m_divider->setVisible(open);
    m_list->setVisible(open);
    // Rows are thrown away on each pass that reaches this point, open or closed, and built again
    // below if needed. Skipping this would append the list a second time at the next theme or card
    // change.
    clearHeaderLayout(m_listLayout);
    if (!open)
        return;
    for (const QString& attendee : event->attendees) {
        auto* row = new QWidget(m_list);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(8);
        auto* initials = plainTextLabel(MeetingAttendeesCard::attendeeInitials(attendee), 9, QFont::DemiBold,
            secondaryLabel(currentColorScheme()), row);
        initials->setAlignment(Qt::AlignCenter);
        initials->setFixedSize(22, 22);
        const QColor fill = withOpacity(primaryLabel(currentColorScheme()), 0.08);
        // Radius 11 is half of the 22 pixel box, which turns the square behind the initials into a
        // circle.
        initials->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 11px;")
                                    .arg(fill.red())
                                    .arg(fill.green())
                                    .arg(fill.blue())
                                    .arg(fill.alpha()));
        rl->addWidget(initials);
        // The stretch of 1 gives the name the width left over beside the fixed initials.
        rl->addWidget(plainTextLabel(attendee, 12, QFont::Normal, primaryLabel(currentColorScheme()), row), 1);
        m_listLayout->addWidget(row);
    }
}

// --- Title field ---

NoteTitleField::NoteTitleField(NoteHeaderView& header, QWidget* parent)
    : QLineEdit(parent)
    , m_header(header)
{
    setObjectName(QStringLiteral("note.title"));
    setFrame(false);
    setFont(uiFont(24, QFont::Bold));
    setPlaceholderText(NoteHeaderView::titlePlaceholder());
    setAccessibleName(localized("Note Title"));
    FocusRing::attach(this, 6);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The first text is set before textChanged is connected, so filling the field is not reported
    // to the header as typing.
    setText(header.editingTitle());
    // Setting the text leaves the cursor at its end; moving it to 0 shows the beginning of a title
    // too long for the field.
    setCursorPosition(0);
    // textChanged also fires for the setText in the handler below, which hands the header the text
    // it has just supplied.
    connect(this, &QLineEdit::textChanged, &header, &NoteHeaderView::setEditingTitle);
    connect(this, &QLineEdit::returnPressed, &header, &NoteHeaderView::submitTitle);
    connect(&header, &NoteHeaderView::editingTitleChanged, this, [this] {
        // Typing comes back here as editingTitleChanged with the text the field already holds.
        // Setting it again would move the cursor to the end on each key in mid-word and drop the
        // undo history, so equal text is left alone.
        if (text() != m_header.editingTitle())
            setText(m_header.editingTitle());
    });
}

void NoteTitleField::focusInEvent(QFocusEvent* event)
{
    // The base class runs first, so the field is in its focused state before the header hears of
    // it.
    QLineEdit::focusInEvent(event);
    m_header.setTitleFocused(true);
}

void NoteTitleField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or a popup taking the focus leaves the field being edited.
    if (event->reason() != Qt::PopupFocusReason)
        m_header.setTitleFocused(false);
}

// --- Header ---

NoteHeaderWidget::NoteHeaderWidget(NoteHeaderView& header, QWidget* parent)
    : QWidget(parent)
    , m_header(header)
{
    setObjectName(QStringLiteral("note.header"));
    // Both models are created before any widget that uses them: makeMetadataRow dereferences
    // m_folder for its chip, and the attendees widget takes m_attendees by reference.
    m_folder = new NoteFolderControl(header.services(), header.note(), this);
    m_attendees = new MeetingAttendeesCard(header.services(), header.note(), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    m_title = new NoteTitleField(header, this);
    titleRow->addWidget(m_title, 1);
    titleRow->addSpacing(16);
    m_favorite = new GlassButton(GlassButtonKind::circle, header.favoriteSymbol(), this);
    m_favorite->setObjectName(QStringLiteral("note.favorite"));
    m_favorite->setSymbolSize(16);
    connect(m_favorite, &QAbstractButton::clicked, &header, &NoteHeaderView::toggleFavorite);
    titleRow->addWidget(m_favorite);
    column->addLayout(titleRow);

    m_metadata = new FirstFitContainer(this);
    // The order matters: the wide row becomes index 0, which metadataArrangement relies on.
    m_metadata->addCandidate(makeMetadataRow(true));
    m_metadata->addCandidate(makeMetadataRow(false));
    column->addWidget(m_metadata);

    m_attendeesWidget = new MeetingAttendeesCardWidget(*m_attendees, this);
    column->addWidget(m_attendeesWidget);

    connect(&header, &NoteHeaderView::noteChanged, this, &NoteHeaderWidget::refresh);
    // A new folder name changes the width of the chip, so the choice between the two rows is made
    // again.
    connect(m_folder, &NoteFolderControl::changed, this, [this] { m_metadata->refit(); });
    connect(&Theme::shared(), &Theme::changed, this, &NoteHeaderWidget::refresh);
    refresh();
}

QString NoteHeaderWidget::metadataArrangement() const
{
    return m_metadata->currentIndex() == 0 ? QStringLiteral("wide") : QStringLiteral("narrow");
}

// Each row has its own chip, so the search is confined to the row now in use. The result can
// change after a refit and is null when no row is current.
NoteFolderChip* NoteHeaderWidget::folderChip() const
{
    QWidget* row = m_metadata->currentCandidate();
    return row ? row->findChild<NoteFolderChip*>() : nullptr;
}

// Builds one version of the row with empty texts and adds a function to m_refreshers that fills
// it. Wide places the tags at the right end of the same line; narrow places them on a second line
// below, starting at the left.
QWidget* NoteHeaderWidget::makeMetadataRow(bool wide)
{
    auto* row = new QWidget;
    row->setObjectName(wide ? QStringLiteral("note.metadata.wide") : QStringLiteral("note.metadata.narrow"));
    QBoxLayout* outer = wide ? static_cast<QBoxLayout*>(new QHBoxLayout(row)) : new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(wide ? 16 : 8);

    auto* items = new QHBoxLayout;
    items->setSpacing(14);
    auto* date = plainTextLabel(QString(), 12, QFont::Normal, secondaryLabel(currentColorScheme()), row);
    date->setObjectName(QStringLiteral("note.date"));
    items->addWidget(date);
    auto* chip = new NoteFolderChip(*m_folder, row);
    items->addWidget(chip);
    auto* badge = new QWidget(row);
    badge->setObjectName(QStringLiteral("note.recordings"));
    auto* bl = new QHBoxLayout(badge);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(5);
    auto* wave
        = symbolLabel(QStringLiteral("waveform"), 10, toneColor(WorkspaceIconTone::teal, currentColorScheme()), badge);
    bl->addWidget(wave);
    auto* count = plainTextLabel(QString(), 12, QFont::Medium, secondaryLabel(currentColorScheme()), badge);
    bl->addWidget(count);
    auto* dot = plainTextLabel(
        QStringLiteral("·"), 10, QFont::Normal, withOpacity(secondaryLabel(currentColorScheme()), 0.5), badge);
    bl->addWidget(dot);
    auto* duration = plainTextLabel(QString(), 12, QFont::Normal, secondaryLabel(currentColorScheme()), badge);
    // A fixed-width font gives digits equal width, so durations such as "1:02:05" line up whatever
    // their digits. The style hint guides the fallback where no family has that name.
    duration->setFont([] {
        QFont f = uiFont(12);
        f.setStyleHint(QFont::Monospace);
        f.setFamily(QStringLiteral("monospace"));
        return f;
    }());
    bl->addWidget(duration);
    items->addWidget(badge);
    auto* sync = new QLabel(row);
    sync->setObjectName(QStringLiteral("note.syncStatus"));
    items->addWidget(sync);
    if (!wide)
        items->addStretch();
    outer->addLayout(items);
    if (wide)
        outer->addStretch();

    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    outer->addLayout(tags);
    if (!wide)
        tags->addStretch();

    // The captured pointers are widgets and layouts belonging to this row, so the function may run
    // only while the row exists. It must not capture anything local by reference, since it runs
    // long after this method has returned.
    m_refreshers << [this, date, badge, count, dot, duration, sync, tags, wide] {
        date->setText(m_header.dateText());
        const auto recordings = m_header.recordingsBadge();
        // Without recordings the whole badge is hidden and its labels keep their old texts. With a
        // count but no duration, the dot goes too, so no separator is left trailing.
        badge->setVisible(recordings.has_value());
        if (recordings) {
            count->setText(recordings->count);
            dot->setVisible(recordings->duration.has_value());
            duration->setVisible(recordings->duration.has_value());
            duration->setText(recordings->duration.value_or(QString()));
        }
        const auto icon = m_header.syncStatusIcon();
        sync->setVisible(icon.has_value());
        if (icon) {
            const QColor colour
                = icon->tone ? toneColor(*icon->tone, currentColorScheme()) : secondaryLabel(currentColorScheme());
            sync->setPixmap(
                IconRegistry::pixmap(icon->symbol, withOpacity(colour, icon->opacity), 13, sync->devicePixelRatioF()));
            PlainText::setToolTip(sync, icon->tooltip);
            sync->setAccessibleName(icon->label);
        }
        // The narrow row ends in a stretch that has to survive, so it stops at one item; the wide
        // row has none and empties fully. Taking from the front leaves the stretch for last.
        while (tags->count() > (wide ? 0 : 1)) {
            QLayoutItem* item = tags->takeAt(0);
            delete item->widget();
            delete item;
        }
        int at = 0;
        for (const QString& tag : m_header.tagChips()) {
            auto* chip = plainTextLabel(tag, 11, QFont::Medium, secondaryLabel(currentColorScheme()), nullptr);
            chip->setObjectName(QStringLiteral("note.tag"));
            const QColor fill = withOpacity(primaryLabel(currentColorScheme()), 0.05);
            chip->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 9px; "
                                               "padding: 3px 8px; }")
                                    .arg(fill.red())
                                    .arg(fill.green())
                                    .arg(fill.blue())
                                    .arg(fill.alpha()));
            // Inserting at a running index keeps the chips in tag order and ahead of the narrow
            // row's stretch. The layout also gives the parentless chip its parent.
            tags->insertWidget(at++, chip);
        }
        // The overflow text uses the next index, so three chips at 0 to 2 put "+N" at 3.
        if (const auto more = m_header.tagOverflow()) {
            auto* extra = plainTextLabel(
                *more, 11, QFont::Medium, withOpacity(secondaryLabel(currentColorScheme()), 0.6), nullptr);
            extra->setObjectName(QStringLiteral("note.tagOverflow"));
            tags->insertWidget(at++, extra);
        }
    };
    return row;
}

// Brings both copies of the row up to date, not just the one on show, so a later switch between
// them finds current texts.
void NoteHeaderWidget::refresh()
{
    m_favorite->setSymbol(m_header.favoriteSymbol());
    m_favorite->setSymbolColor(m_header.note()->isFavorite()
            ? std::optional<QColor>(toneColor(WorkspaceIconTone::amber, currentColorScheme()))
            : std::optional<QColor>(secondaryLabel(currentColorScheme())));
    m_favorite->setHelp(m_header.favoriteHelp());
    for (const auto& refresh : m_refreshers)
        refresh();
    // Passes the header's present note on, because the folder control and the attendees card hold
    // a note of their own and would otherwise stay on the previous one.
    m_folder->setNote(m_header.note());
    m_attendees->setNote(m_header.note());
    // Comes last: the fit has to be judged with the new texts, tags and folder in place.
    m_metadata->refit();
}

} // namespace corvane
