/*
 * Describes a note's menu as plain data and then turns such data into a QMenu. noteContextMenu
 * builds the entries from the note's state at that moment, with closures that act through the
 * library, the copy service or the export services. fillMenu walks the tree, calling itself for
 * submenus, and wires each action to its closure. Labels and enabled states are not updated
 * afterwards, so a changed note needs a newly built menu.
 */
#include "app/ui/library/NoteContextMenu.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/library/NotesListView.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/Localized.h"

#include <QMenu>

namespace corvane {

namespace {

// kind and enabled keep their defaults, so the result is an enabled action entry.
NoteMenuItem item(const QString& text, const char* symbol, std::function<void()> action, QKeySequence shortcut = {})
{
    NoteMenuItem i;
    i.text = text;
    i.symbol = QLatin1String(symbol);
    i.action = std::move(action);
    i.shortcut = shortcut;
    return i;
}

NoteMenuItem submenu(const QString& text, const char* symbol, std::vector<NoteMenuItem> children)
{
    NoteMenuItem i;
    i.kind = NoteMenuItem::Kind::submenu;
    i.text = text;
    i.symbol = QLatin1String(symbol);
    i.children = std::move(children);
    return i;
}

} // namespace

// The closures share ownership of the note but hold the library by plain pointer, so the library
// must outlive the menu.
std::vector<NoteMenuItem> noteContextMenu(
    NotesListView& library, const std::shared_ptr<Note>& note, const NoteExportServices& exports)
{
    NotesListView* lib = &library;
    std::vector<NoteMenuItem> menu;
    menu.push_back(item(
        note->isFavorite() ? localized("Remove from Favorites") : localized("Add to Favorites"),
        note->isFavorite() ? "star.slash" : "star", [lib, note] { lib->toggleFavorite(note); },
        QKeySequence(Qt::ControlModifier | Qt::Key_D)));
    menu.push_back(item(
        localized("Duplicate"), "plus.square.on.square", [lib, note] { lib->duplicateNote(note); },
        QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_D)));
    menu.push_back(NoteMenuItem::divider());

    std::vector<NoteMenuItem> folders;
    // The divider is added together with the remove entry, so the submenu doesn't open with a
    // separator for an unfiled note.
    if (note->folderId()) {
        folders.push_back(
            item(localized("Remove from Folder"), "folder.badge.minus", [lib, note] { lib->removeFromFolder(note); }));
        folders.push_back(NoteMenuItem::divider());
    }
    const auto scoped = library.scopedFolders();
    for (const auto& folder : scoped) {
        NoteMenuItem entry = item(folder->name(), "folder", [lib, note, folder] { lib->moveNote(note, folder); });
        // item() takes a literal symbol, so the folder's own icon replaces it here.
        entry.symbol = folder->icon();
        // A note in folder A gets A greyed out and B enabled.
        entry.enabled = note->folderId() != folder->id();
        folders.push_back(std::move(entry));
    }
    // Without folders a disabled line stands in for the list.
    if (scoped.empty()) {
        NoteMenuItem none;
        none.kind = NoteMenuItem::Kind::text;
        none.text = localized("No folders");
        none.enabled = false;
        folders.push_back(std::move(none));
    }
    menu.push_back(submenu(localized("Move to Folder"), "folder", std::move(folders)));
    menu.push_back(NoteMenuItem::divider());

    menu.push_back(submenu(localized("AI"), "sparkles",
        { item(
              localized("Ask AI about this note"), "bubble.left.and.text.bubble.right",
              [lib, note] { lib->askAIAboutNote(note); }, QKeySequence(Qt::ControlModifier | Qt::Key_J)),
            item(
                localized("Generate Summary"), "text.badge.star", [lib, note] { lib->generateSummaryForNote(note); },
                QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_S)) }));
    menu.push_back(NoteMenuItem::divider());

    // Copied out of the services now and tested at the click, since the function can be empty.
    auto copy = library.services().copyText;
    // Returns a closure with the format bound to it. exports is captured by value because the
    // click comes after this function has returned.
    auto exportAs = [note, exports](NoteShareFormat format) {
        return [note, exports, format] { exportNote(*note, format, exports); };
    };
    menu.push_back(submenu(localized("Share"), "square.and.arrow.up",
        { item(localized("Copy Link"), "link",
              [note, copy] {
                  if (copy)
                      copy(noteLink(*note));
              }),
            item(localized("Copy Content"), "doc.on.doc",
                [note, copy] {
                    if (copy)
                        copy(note->shareText(NoteShareFormat::markdown));
                }),
            NoteMenuItem::divider(),
            item(localized("Export as Markdown"), "text.document", exportAs(NoteShareFormat::markdown)),
            item(localized("Export as Plain Text"), "doc.plaintext", exportAs(NoteShareFormat::plainText)),
            item(localized("Export Transcript"), "waveform", exportAs(NoteShareFormat::transcript)) }));
    menu.push_back(NoteMenuItem::divider());

    NoteMenuItem remove = item(
        localized("Delete"), "trash", [lib, note] { lib->deleteNote(note); },
        QKeySequence(Qt::ControlModifier | Qt::Key_Backspace));
    remove.destructive = true;
    menu.push_back(std::move(remove));
    return menu;
}

void fillMenu(QMenu& menu, const std::vector<NoteMenuItem>& items)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    for (const NoteMenuItem& entry : items) {
        QString text = entry.text;
        // A single & would mark a mnemonic in a QMenu, so R&D is passed as R&&D and reads R&D.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        switch (entry.kind) {
        case NoteMenuItem::Kind::divider:
            menu.addSeparator();
            break;
        case NoteMenuItem::Kind::submenu: {
            QMenu* sub = menu.addMenu(IconRegistry::icon(entry.symbol, primaryLabel(scheme)), text);
            fillMenu(*sub, entry.children);
            break;
        }
        case NoteMenuItem::Kind::text:
            // Disabled whatever entry.enabled says, as a text entry has no action to run.
            menu.addAction(text)->setEnabled(false);
            break;
        case NoteMenuItem::Kind::action: {
            const QColor colour = entry.destructive ? toneColor(WorkspaceIconTone::rose, scheme) : primaryLabel(scheme);
            QAction* a = menu.addAction(IconRegistry::icon(entry.symbol, colour), text);
            a->setShortcut(entry.shortcut);
            // The library handles the keys itself; the menu only names them.
            a->setShortcutContext(Qt::WidgetShortcut);
            a->setEnabled(entry.enabled);
            // connect stores a copy of the function, so the items may be destroyed once the menu
            // is filled. Calling an empty std::function throws, so each action entry needs one.
            QObject::connect(a, &QAction::triggered, &menu, entry.action);
            break;
        }
        }
    }
}

} // namespace corvane
