#pragma once

#include <QAccessible>
#include <QString>

class QListView;

namespace corvane {

class Note;

// What assistive technology reads of the painted note collections (the grid,
// the list and the compact column): one list item per displayed note named
// by the label of its kind of cell, selected while it is the library's
// selection, pressable like a click; a grid card holds its star button.
namespace NoteCollectionAccessible {

// Gives the view, set up with the library's model and cell delegate, its
// interface.
void attach(QListView& view);

// "Remove from favorites" for a favourite, else "Add to favorites".
QString starButtonName(const Note& note);

} // namespace NoteCollectionAccessible

} // namespace corvane
