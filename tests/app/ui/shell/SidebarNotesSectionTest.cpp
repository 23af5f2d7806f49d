/*
 * Checks the sidebar's notes section at two levels: first its model alone, then the widget driven
 * by clicks, keys and drag events. Both levels report user actions through callbacks, which a
 * small recorder turns into lists that the tests compare. Setting data or selection on the model
 * reports nothing to those callbacks; actions such as selecting, committing a rename, confirming a
 * delete or dropping notes do. The widget updates its rows through posted events, so its test
 * flushes them after model changes before looking at rows, fields or dialogs. The text format of
 * dragged notes is tested in between.
 */
#include "app/ui/shell/SidebarNotesSection.h"

#include "app/ui/library/NoteDragPayload.h"
#include "core/model/NoteFolder.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using FolderPtr = SidebarNotesSectionModel::FolderPtr;

// Makes a folder with the given name. The tests tell folders apart by their id, not by this name.
FolderPtr folder(const QString& name)
{
    auto f = std::make_shared<NoteFolder>();
    f->setName(name);
    return f;
}

// Makes a note with a random id; std::nullopt stands for a note that is in no folder.
SidebarNoteRow noteIn(std::optional<QUuid> folderId)
{
    SidebarNoteRow note;
    note.id = QUuid::createUuid();
    note.folderId = folderId;
    return note;
}

// Records what the model reports, in order. The callbacks capture this object's address, so it
// must stay in place for as long as the model may call them.
struct Calls {
    // An entry of std::nullopt means that All Notes was chosen.
    QList<std::optional<QUuid>> selected;
    int created = 0;
    QList<std::pair<QUuid, QString>> renamed;
    QList<QUuid> deleted;
    // Pairs each note with its target folder; std::nullopt means it was taken out of its folder.
    QList<std::pair<QUuid, std::optional<QUuid>>> moved;

    SidebarNotesSectionModel::Callbacks callbacks()
    {
        // The callbacks are filled in by position: select, create, rename, delete, move. Changing
        // that order in the struct requires the same change here.
        return { [this](std::optional<QUuid> id) { selected.append(id); }, [this] { ++created; },
            [this](const FolderPtr& f, const QString& name) {
                renamed.append({ f->id(), name });
            },
            [this](const FolderPtr& f) { deleted.append(f->id()); },
            [this](const QUuid& note, std::optional<QUuid> f) {
                moved.append({ note, f });
            } };
    }
};

// Starts each model test with two folders and four notes: two in Work, one in no folder, and one
// whose folder id belongs to neither folder.
struct Fixture : ::testing::Test {
    void SetUp() override
    {
        work = folder("Work");
        empty = folder("Empty");
        model.setFolders({ work, empty });
        model.setNotes({ noteIn(work->id()), noteIn(work->id()), noteIn(std::nullopt), noteIn(QUuid::createUuid()) });
        // The recorder is attached last, so filling the model cannot leave entries in it.
        model.setCallbacks(calls.callbacks());
    }
    SidebarNotesSectionModel model;
    Calls calls;
    FolderPtr work, empty;
};

TEST_F(Fixture, CountsAndSelection)
{
    // All Notes counts the whole list, including the note without a folder and the one whose
    // folder is unknown: 2 + 1 + 1 = 4.
    EXPECT_EQ(model.allNotesCount(), 4);
    EXPECT_EQ(model.noteCount(*work), 2);
    EXPECT_EQ(model.noteCount(*empty), 0);
    const auto counts = SidebarNotesSectionModel::folderCounts(model.notes());
    EXPECT_EQ(counts.value(work->id()), 2);
    // value() gives 0 for a key that is not there, so this holds whether or not an empty folder
    // has an entry.
    EXPECT_EQ(counts.value(empty->id()), 0);

    model.setSelectedFolderId(work->id());
    EXPECT_FALSE(model.isFolderSelected(work->id())); // not the notes destination
    model.setActive(true);
    EXPECT_TRUE(model.isFolderSelected(work->id()));
    EXPECT_FALSE(model.isAllNotesSelected());
    model.setSelectedFolderId(std::nullopt);
    EXPECT_TRUE(model.isAllNotesSelected());

    model.selectFolder(work);
    model.selectAllNotes();
    // Just the two user-style calls are recorded; the setSelectedFolderId() calls above change the
    // state without reporting back.
    EXPECT_EQ(calls.selected, (QList<std::optional<QUuid>> { work->id(), std::nullopt }));
}

TEST_F(Fixture, SettersSignalOnlyRealChanges)
{
    // Activated before the signal is connected, so this real change is not counted.
    model.setActive(true);
    int changes = 0;
    QObject::connect(&model, &SidebarNotesSectionModel::changed, [&] { ++changes; });
    // What the sidebar's tick hands over again when nothing moved.
    const auto notes = model.notes();
    model.setNotes(notes);
    model.setFolders({ work, empty });
    model.setSelectedFolderId(std::nullopt);
    model.setActive(true);
    EXPECT_EQ(changes, 0);

    // A favourite changes no count; the rows are kept all the same.
    auto favourite = notes;
    // The first note is in Work, and marking it leaves the counts at 2 and 0, so no signal is due
    // although the stored rows must be replaced.
    favourite[0].isFavorite = true;
    model.setNotes(favourite);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(model.notes()[0].isFavorite);

    auto moved = favourite;
    // The third note had no folder. Moving it into Empty raises that count from 0 to 1, which is a
    // visible change and gives one signal.
    moved[2].folderId = empty->id();
    model.setNotes(moved);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.noteCount(*empty), 1);
    // A folder renamed in place is a change though the list holds the same objects.
    work->setName(QStringLiteral("Work, renamed"));
    // The model holds the same folder objects, whose name has already changed, so it can notice
    // the rename only against a name it remembered from before.
    model.setFolders({ work, empty });
    EXPECT_EQ(changes, 2);
}

TEST_F(Fixture, RenameCommitsAsTypedOrIsAbandoned)
{
    // Starting a rename copies the folder's name into a separate draft. The folder itself keeps
    // its name until someone acts on the rename callback.
    model.beginRename(work);
    EXPECT_EQ(model.editingName(), "Work");
    model.setEditingName("   ");
    model.commitRename(work);
    ASSERT_EQ(calls.renamed.size(), 1);
    EXPECT_EQ(calls.renamed[0].second, "   "); // blanks are the sidebar's to refuse
    EXPECT_FALSE(model.editingFolderId());

    model.beginRename(work);
    model.setEditingName("Half typed");
    model.cancelRename();
    EXPECT_FALSE(model.editingFolderId());
    EXPECT_EQ(calls.renamed.size(), 1);
    model.beginRename(work);
    EXPECT_EQ(model.editingName(), "Work"); // starts again from the name

    // Renaming another folder abandons the first without a report.
    model.setEditingName("x");
    model.beginRename(empty);
    EXPECT_EQ(model.editingFolderId(), empty->id());
    EXPECT_EQ(model.editingName(), "Empty");
    EXPECT_EQ(calls.renamed.size(), 1);

    // Collapsing keeps the rename.
    model.toggleExpanded();
    EXPECT_FALSE(model.isExpanded());
    EXPECT_EQ(model.editingFolderId(), empty->id());
}

TEST_F(Fixture, DeleteConfirmOrDismissAndMessageKeys)
{
    // Requesting a delete just opens the question; the callback runs on confirmation. The message
    // depends on how many notes the folder holds at that moment.
    model.requestDelete(empty);
    EXPECT_TRUE(model.isDeleteDialogPresented());
    EXPECT_EQ(model.deleteDialogMessage(), "This folder is empty.");
    model.cancelDelete();
    EXPECT_FALSE(model.isDeleteDialogPresented());
    EXPECT_TRUE(calls.deleted.isEmpty());

    // This replaces the whole list, so Work now holds one note instead of two and gets the message
    // for a folder that is not empty.
    model.setNotes({ noteIn(work->id()) });
    model.requestDelete(work);
    EXPECT_EQ(model.deleteDialogMessage(), "The 1 notes in this folder will be moved out of it, not deleted.");
    model.confirmDelete();
    EXPECT_EQ(calls.deleted, QList<QUuid> { work->id() });
    EXPECT_FALSE(model.isDeleteDialogPresented());
}

TEST_F(Fixture, DropsReportEachIdInOrder)
{
    const QList<QUuid> ids { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() };
    EXPECT_TRUE(model.dropOnFolder(work, ids));
    EXPECT_TRUE(model.dropOnAllNotes(ids));
    // Three ids dropped on two targets give six reports: entries 0 to 2 name the folder, entries 3
    // to 5 carry no folder.
    ASSERT_EQ(calls.moved.size(), 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls.moved[i], std::make_pair(ids[i], std::optional<QUuid>(work->id())));
        EXPECT_EQ(calls.moved[3 + i], std::make_pair(ids[i], std::optional<QUuid>()));
    }
    model.beginRename(work);
    // A folder whose name is being edited refuses drops, and the false result comes with no
    // report.
    EXPECT_FALSE(model.dropOnFolder(work, ids));
    EXPECT_EQ(calls.moved.size(), 6);
}

TEST(NoteDragPayload, OneJsonStringPerLine)
{
    const QList<QUuid> ids { QUuid::createUuid(), QUuid::createUuid() };
    const auto data = NoteDragPayload::encode(ids);
    EXPECT_TRUE(data->hasText());
    const QStringList lines = data->text().split('\n');
    // Two ids must give exactly two parts, so the encoded text has no trailing line break.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], '"' + ids[0].toString(QUuid::WithoutBraces).toUpper() + '"');
    EXPECT_EQ(NoteDragPayload::decode(data.get()), ids);

    QMimeData other;
    // Each line fails for its own reason: bare text, a quoted string that is no id, a JSON object,
    // and an id written with braces.
    other.setText("hello\n\"not-an-id\"\n{\"a\":1}\n\"{" + ids[0].toString(QUuid::WithoutBraces) + "}\"");
    EXPECT_TRUE(NoteDragPayload::decode(&other).isEmpty());
    // A bad line is skipped without spoiling the good one after it. The id is in lower case here,
    // so decoding accepts both cases although encoding writes upper case.
    other.setText("noise\n\"" + ids[1].toString(QUuid::WithoutBraces) + "\"");
    EXPECT_EQ(NoteDragPayload::decode(&other), QList<QUuid> { ids[1] });
    EXPECT_TRUE(NoteDragPayload::decode(nullptr).isEmpty());
}

// Delivers posted events at once, without running an event loop. Row and field pointers fetched
// before a rebuild should be fetched again afterwards.
void settle() { QCoreApplication::sendPostedEvents(); }

TEST(SidebarNotesSection, RowsRenameFieldDropsAndDialog)
{
    SidebarNotesSection section;
    Calls calls;
    auto work = folder("Work");
    auto home = folder("Home");
    SidebarNotesSectionModel& model = section.model();
    model.setCallbacks(calls.callbacks());
    model.setFolders({ work, home });
    model.setNotes({ noteIn(work->id()), noteIn(std::nullopt) });
    model.setActive(true);
    section.resize(260, 400);
    section.show();
    settle();

    ASSERT_TRUE(section.allNotesRow());
    EXPECT_EQ(section.allNotesRow()->count(), 2);
    EXPECT_TRUE(section.allNotesRow()->isSelected());
    auto rows = section.folderRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->title(), "Work");
    EXPECT_EQ(rows[0]->count(), 1);
    // An empty folder shows a written zero rather than a blank.
    EXPECT_EQ(rows[1]->countText(), "0");
    EXPECT_EQ(rows[1]->accessibleValueText(), "0");

    rows[0]->click();
    EXPECT_EQ(calls.selected, QList<std::optional<QUuid>> { work->id() });

    // A drag of three notes dropped on the "Home" row: reported in order.
    const QList<QUuid> ids { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() };
    auto payload = NoteDragPayload::encode(ids);
    // The drag events are built by hand and sent straight to the row. They hold a plain pointer to
    // the payload, which therefore has to live until the drop is handled.
    QDragEnterEvent enter(QPoint(20, 10), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rows[1], &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 10), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rows[1], &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(calls.moved.size(), 3);
    EXPECT_EQ(calls.moved[2], std::make_pair(ids[2], std::optional<QUuid>(home->id())));
    QMimeData plain;
    plain.setText("just words");
    QDragEnterEvent refused(QPoint(20, 10), Qt::MoveAction, &plain, Qt::LeftButton, Qt::NoModifier);
    // Text that decodes to no note id is refused on entering, and the number of recorded moves
    // stays at three.
    QApplication::sendEvent(rows[1], &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(calls.moved.size(), 3);

    // Rename: the row becomes a focused field; Escape reports nothing.
    model.beginRename(work);
    settle();
    auto* field = qobject_cast<QLineEdit*>(section.renameField());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Work");
    // The edit field takes the place of the Work row, so Home is the one folder row left.
    EXPECT_EQ(section.folderRows().size(), 1);
    QTest::keyClicks(field, " Q1");
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(calls.renamed.isEmpty());
    EXPECT_FALSE(section.renameField());
    model.beginRename(work);
    settle();
    // The earlier field went away with the cancelled rename, so the pointer must be looked up
    // again.
    field = qobject_cast<QLineEdit*>(section.renameField());
    ASSERT_TRUE(field);
    // The field starts with the old name; selecting it all makes the typed text replace it instead
    // of being added to it.
    field->selectAll();
    QTest::keyClicks(field, "Clients");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_EQ(calls.renamed.size(), 1);
    EXPECT_EQ(calls.renamed[0], std::make_pair(work->id(), QString("Clients")));

    // Delete: the dialog's destructive button reports the folder.
    model.requestDelete(home);
    settle();
    QMessageBox* dialog = section.deleteDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->informativeText(), "This folder is empty.");
    QAbstractButton* destroy = nullptr;
    // The button is found by its role, so the test does not depend on its wording.
    for (QAbstractButton* b : dialog->buttons())
        if (dialog->buttonRole(b) == QMessageBox::DestructiveRole)
            destroy = b;
    ASSERT_TRUE(destroy);
    destroy->click();
    settle();
    EXPECT_EQ(calls.deleted, QList<QUuid> { home->id() });
    EXPECT_FALSE(model.isDeleteDialogPresented());

    // Dismissed without a button: nothing deleted.
    model.requestDelete(work);
    settle();
    ASSERT_TRUE(section.deleteDialog());
    section.deleteDialog()->reject();
    settle();
    // The single entry is Home from the step before; dismissing the question about Work added
    // none.
    EXPECT_EQ(calls.deleted.size(), 1);
    EXPECT_FALSE(model.isDeleteDialogPresented());

    // Collapsed: no rows.
    section.toggleButton()->click();
    settle();
    EXPECT_FALSE(section.allNotesRow());
    // The button for a new folder keeps working while the section is collapsed.
    section.newFolderButton()->click();
    EXPECT_EQ(calls.created, 1);
}

} // namespace
} // namespace corvane
