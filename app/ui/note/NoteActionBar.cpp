/*
 * Carries out the actions of a note's bar and draws its buttons. NoteActionBar changes, saves and
 * syncs the favourite itself and passes the other actions to its creator's callbacks, while
 * NoteActionBarWidget turns clicks into calls on the bar it points at. The bar's changed() signal
 * leads back to the widget's refresh(), which redraws the star. The widget does not own the bar,
 * so the bar has to live as long as the widget points at it.
 */
#include "app/ui/note/NoteActionBar.h"

#include "app/look/IconRegistry.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/Localized.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVariantAnimation>

namespace corvane {

// The note must not be null, since the methods that read or change it do so without a check. The
// three callbacks may be empty: their actions then do nothing.
NoteActionBar::NoteActionBar(NoteOrganisationServices services, std::shared_ptr<Note> note,
    std::vector<FolderPtr> folders, std::function<void()> onDelete, std::function<void()> onDuplicate,
    std::function<void(FolderPtr)> onMove, QObject* parent)
    : QObject(parent)
    , m_services(services.resolved())
    , m_note(std::move(note))
    , m_folders(std::move(folders))
    , m_onDelete(std::move(onDelete))
    , m_onDuplicate(std::move(onDuplicate))
    , m_onMove(std::move(onMove))
{
}

void NoteActionBar::toggleFavorite()
{
    // The flag and the modification mark are set before the save, so both are stored together. The
    // sync is scheduled after the save, and changed() comes last so that listeners read the new
    // state.
    m_note->setIsFavorite(!m_note->isFavorite());
    m_note->markModified(*m_services.clock);
    m_services.saveDroppingFailure("a favourite change");
    m_services.scheduleNoteSync(*m_note);
    Q_EMIT changed();
}

QString NoteActionBar::favoriteSymbol() const
{
    return m_note->isFavorite() ? QStringLiteral("star.fill") : QStringLiteral("star");
}

QString NoteActionBar::favoriteHelp() const
{
    return m_note->isFavorite() ? QStringLiteral("Unfavorite") : QStringLiteral("Favorite");
}

void NoteActionBar::duplicate()
{
    if (m_onDuplicate)
        m_onDuplicate();
}

void NoteActionBar::remove()
{
    if (m_onDelete)
        m_onDelete();
}

// An empty folder pointer is a valid argument: the "Remove from Folder" entry passes one, so the
// callback has to take it as "no folder". The signal goes out even when no callback is set.
void NoteActionBar::move(const FolderPtr& folder)
{
    if (m_onMove)
        m_onMove(folder);
    Q_EMIT changed();
}

// For a note in folder A with folders A and B, the result is remove, divider, A (disabled) and B.
// For a note without a folder and an empty folder list, it is the single disabled "No folders"
// entry.
std::vector<NoteActionBar::MoveEntry> NoteActionBar::moveMenuEntries() const
{
    std::vector<MoveEntry> entries;
    const std::optional<QUuid> current = m_note->folderId();
    if (current) {
        entries.push_back({ MoveEntry::Kind::remove, localized("Remove from Folder"),
            QStringLiteral("folder.badge.minus"), true, {} });
        entries.push_back({ MoveEntry::Kind::divider, {}, {}, true, {} });
    }
    // An unset current folder compares unequal to any id, so a note outside all folders gets each
    // folder enabled.
    for (const FolderPtr& folder : m_folders)
        entries.push_back({ MoveEntry::Kind::folder, folder->name(), folder->icon(), current != folder->id(), folder });
    if (m_folders.empty())
        entries.push_back(
            { MoveEntry::Kind::none, localized("folders.label_no_folders", "No folders"), {}, false, {} });
    return entries;
}

namespace {

GlassButton* roundButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* b = new GlassButton(GlassButtonKind::circle, symbol, parent);
    b->setFixedSize(36, 36);
    b->setSymbolSize(14);
    b->setHelp(help);
    return b;
}

} // namespace

NoteActionBarWidget::NoteActionBarWidget(NoteActionBar& bar, QWidget* parent)
    : NotePanel(24, parent)
    , m_bar(&bar)
{
    setObjectName(QStringLiteral("note.actionBar"));
    const ColorScheme scheme = Theme::shared().colorScheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);
    auto divider = [this, row] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFixedHeight(20);
        line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,70);"));
        row->addWidget(line);
    };
    m_favorite = roundButton(bar.favoriteSymbol(), bar.favoriteHelp(), this);
    // The handler goes through m_bar rather than the constructor's argument, so after setBar() the
    // same connection serves the new bar.
    connect(m_favorite, &QAbstractButton::clicked, this, [this] { m_bar->toggleFavorite(); });
    row->addWidget(m_favorite);
    divider();
    auto* duplicate = roundButton(QStringLiteral("plus.square.on.square"), QStringLiteral("Duplicate"), this);
    duplicate->setSymbolColor(withOpacity(primaryLabel(scheme), 0.8));
    connect(duplicate, &QAbstractButton::clicked, this, [this] { m_bar->duplicate(); });
    row->addWidget(duplicate);
    divider();
    m_move = new QToolButton(this);
    m_move->setObjectName(QStringLiteral("note.actionBar.move"));
    m_move->setIcon(IconRegistry::icon(QStringLiteral("folder"), withOpacity(primaryLabel(scheme), 0.8)));
    m_move->setIconSize(QSize(14, 14));
    m_move->setPopupMode(QToolButton::InstantPopup);
    m_move->setToolTip(localized("Move to Folder"));
    m_move->setAccessibleName(localized("Move to Folder"));
    const QColor fill = withOpacity(primaryLabel(scheme), 0.06);
    m_move->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 15px; padding: 8px 12px; "
                                         "background: rgba(%1,%2,%3,%4); }")
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue())
                              .arg(fill.alpha()));
    auto* menu = new QMenu(m_move);
    // The entries are made anew each time the menu is about to open, so they follow the note's
    // present folder and, after setBar(), the other bar's folder list.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const auto& entry : m_bar->moveMenuEntries()) {
            using Kind = NoteActionBar::MoveEntry::Kind;
            if (entry.kind == Kind::divider) {
                menu->addSeparator();
                continue;
            }
            QString text = entry.text;
            // A single & in a menu text marks the next letter as a shortcut and is not drawn.
            // Doubled, a folder called "R&D" becomes "R&&D" and shows as "R&D".
            text.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* a = entry.symbol.isEmpty()
                ? menu->addAction(text)
                : menu->addAction(IconRegistry::icon(entry.symbol, primaryLabel(Theme::shared().colorScheme())), text);
            a->setEnabled(entry.enabled);
            // Copied out of the loop's entry because the click comes after the entry list is gone;
            // the copy in the handler keeps the folder alive until then.
            auto folder = entry.folder;
            if (entry.kind != Kind::none)
                connect(a, &QAction::triggered, this, [this, folder] { m_bar->move(folder); });
        }
    });
    m_move->setMenu(menu);
    row->addWidget(m_move);
    divider();
    auto* remove = roundButton(QStringLiteral("trash"), QStringLiteral("Delete"), this);
    remove->setSymbolColor(withOpacity(toneColor(WorkspaceIconTone::rose, scheme), 0.8));
    connect(remove, &QAbstractButton::clicked, this, [this] { m_bar->remove(); });
    row->addWidget(remove);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    connect(&bar, &NoteActionBar::changed, this, &NoteActionBarWidget::refresh);
    // Gives the star its colour, which roundButton() leaves unset.
    refresh();
}

// The old bar must still exist here, since its signals are disconnected through the pointer:
// switch first, then destroy it.
void NoteActionBarWidget::setBar(NoteActionBar& bar)
{
    if (m_bar == &bar)
        return;
    disconnect(m_bar, nullptr, this, nullptr);
    m_bar = &bar;
    connect(&bar, &NoteActionBar::changed, this, &NoteActionBarWidget::refresh);
    refresh();
}

// Emitting the signal by hand runs the filling code without opening the menu. The menu belongs to
// the move button, and its actions are replaced the next time it is filled.
QMenu* NoteActionBarWidget::buildMoveMenu()
{
    Q_EMIT m_move->menu()->aboutToShow();
    return m_move->menu();
}

void NoteActionBarWidget::refresh()
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    const bool favorite = m_bar->note()->isFavorite();
    m_favorite->setSymbol(m_bar->favoriteSymbol());
    m_favorite->setHelp(m_bar->favoriteHelp());
    m_favorite->setSymbolColor(
        withOpacity(favorite ? toneColor(WorkspaceIconTone::amber, scheme) : primaryLabel(scheme), 0.8));
}

void NoteActionBarWidget::showEvent(QShowEvent* event)
{
    NotePanel::showEvent(event);
    // Rises 10 points into place as it appears.
    auto* rise = new QVariantAnimation(this);
    // The resting place is read when the widget is shown, so it must be positioned before that. A
    // move made from outside during the 350 ms is overwritten by the next animation step.
    const QPoint end = pos();
    rise->setStartValue(end + QPoint(0, 10));
    rise->setEndValue(end);
    rise->setDuration(350);
    // This curve overshoots, so the bar passes a little above its place before it settles.
    rise->setEasingCurve(QEasingCurve::OutBack);
    connect(rise, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { move(v.toPoint()); });
    rise->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace corvane
