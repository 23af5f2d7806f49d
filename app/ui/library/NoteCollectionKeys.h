#pragma once

#include <QObject>
#include <QUuid>

class QListView;

namespace corvane {

class NotesListView;

// Keyboard for a note collection's view: the library's keys (arrows move the
// selection, Return opens it, the note shortcuts) go to the library before the
// view's own cursor handling, the view's current row follows the library's
// selection (so focus and the screen reader stay on the selected note), and
// a change of selection is announced.
class NoteCollectionKeys : public QObject {
    Q_OBJECT
public:
    NoteCollectionKeys(QListView& view, NotesListView& library);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSelection();
    void announceSelectedName();

    QListView& m_view;
    NotesListView& m_library;
    QUuid m_announced;
};

} // namespace corvane
