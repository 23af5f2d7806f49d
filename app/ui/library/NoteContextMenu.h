#pragma once

#include "app/ui/library/NoteExport.h"

#include <QKeySequence>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace corvane {

class Note;
class NotesListView;

// One entry of a note menu; the same description builds the QMenu and is
// what tests read.
struct NoteMenuItem {
    enum class Kind { action, divider, submenu, text };
    Kind kind = Kind::action;
    QString text;
    QString symbol;
    QKeySequence shortcut;
    bool enabled = true;
    bool destructive = false;
    std::function<void()> action;
    std::vector<NoteMenuItem> children;

    static NoteMenuItem divider() { return { Kind::divider, {}, {}, {}, true, false, {}, {} }; }
};

// The notes library's menu for one note: favourite, duplicate, folders, AI,
// share (link, content, export) and delete, acting through the library.
std::vector<NoteMenuItem> noteContextMenu(
    NotesListView& library, const std::shared_ptr<Note>& note, const NoteExportServices& exports);

// Builds the menu's actions; "&" in user text stays a character.
void fillMenu(QMenu& menu, const std::vector<NoteMenuItem>& items);

} // namespace corvane
