/*
 * Checks how a note gets filed into a folder and how that choice is remembered per meeting title.
 * The first tests call the SeriesFolderMemory functions directly on the fixture's defaults store;
 * the later ones call assignFolder on a NoteFolderControl, whose moves run through a real
 * NotesListView, and the last goes through the chip's menu and message box. Results are read back
 * from the note, from the defaults and from `calls`, where the library's sync and log callbacks
 * leave their text. A control borrows its library, so each test builds the library first.
 */
#include "app/models/SeriesFolderMemory.h"
#include "app/ui/library/NotesListView.h"
#include "app/ui/note/NoteFolderControl.h"
#include "app/ui/note/NoteHeaderWidgets.h"
#include "core/util/UuidString.h"
#include "tests/app/ui/note/OrganisationFixture.h"
#include "tests/support/RunTask.h"

#include <QMenu>
#include <QMessageBox>

namespace corvane::test {
namespace {

namespace Memory = SeriesFolderMemory;

class SeriesFolderMemoryTest : public OrganisationFixture { };

TEST_F(SeriesFolderMemoryTest, TitlesShareAnEntryAfterTrimmingAndLowerCasing)
{
    UserDefaults& d = defaults();
    const QUuid first = QUuid::createUuid();
    Memory::setSeriesFolderId(QStringLiteral("  Weekly Sync\n"), first, d);
    // Outer whitespace and case are the only differences, so all three spellings reduce to the key
    // "weekly sync".
    for (const QString& title :
        { QStringLiteral("weekly sync"), QStringLiteral("WEEKLY SYNC "), QStringLiteral("\tWeekly Sync") })
        EXPECT_EQ(Memory::seriesFolderId(title, d), first) << title.toStdString();
    // Only the ends are trimmed. The two inner spaces stay, which makes this a different key with
    // no entry.
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("weekly  sync"), d), std::nullopt);
    // Reads the raw dictionary to pin the stored form, a normalised key with the id as uuidString
    // text. Changing either could leave entries saved earlier out of reach.
    EXPECT_EQ(d.dictionary(QLatin1String(Memory::folderKey))->value(QStringLiteral("weekly sync")).toString(),
        uuidString(first));

    // The empty key is a key like any other.
    Memory::markSeriesFolderPrompted(QStringLiteral("   "), d);
    // "   " trims to the empty key, which a null QString reaches too.
    EXPECT_TRUE(Memory::wasSeriesFolderPrompted(QString(), d));
    EXPECT_FALSE(Memory::isSeriesAutoFileEnabled(QString(), d));

    const QUuid second = QUuid::createUuid();
    Memory::setSeriesFolderId(QStringLiteral("Weekly Sync"), second, d);
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("weekly sync"), d), second);
    Memory::setSeriesAutoFileEnabled(QStringLiteral("Weekly Sync"), true, d);
    Memory::setSeriesAutoFileEnabled(QStringLiteral("Weekly Sync"), false, d);
    EXPECT_FALSE(Memory::isSeriesAutoFileEnabled(QStringLiteral("weekly sync"), d));
    // Switching off stores false instead of dropping the key. isSeriesAutoFileEnabled answers
    // false in both cases, so only the raw dictionary shows the difference.
    EXPECT_TRUE(d.dictionary(QLatin1String(Memory::autoFileKey))->contains(QStringLiteral("weekly sync")));

    // nullopt clears the remembered folder alone; the auto-file entry for the same title has to
    // survive.
    Memory::setSeriesFolderId(QStringLiteral("Weekly Sync"), std::nullopt, d);
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("weekly sync"), d), std::nullopt);
    EXPECT_TRUE(d.dictionary(QLatin1String(Memory::autoFileKey))->contains(QStringLiteral("weekly sync")));
}

TEST_F(SeriesFolderMemoryTest, MistypedValuesEmptyTheDictionary)
{
    UserDefaults& d = defaults();
    // One text among booleans: every read gives false, the next write keeps only itself.
    d.setDictionary(QLatin1String(Memory::autoFileKey),
        { { QStringLiteral("a"), true }, { QStringLiteral("b"), QStringLiteral("yes") } });
    // "a" was stored as true, yet it reads false because the text under "b" spoils the whole
    // dictionary.
    EXPECT_FALSE(Memory::isSeriesAutoFileEnabled(QStringLiteral("a"), d));
    Memory::setSeriesAutoFileEnabled(QStringLiteral("c"), true, d);
    // The write started from an empty dictionary, so "a" is lost together with the mistyped "b".
    EXPECT_EQ(d.dictionary(QLatin1String(Memory::autoFileKey))->keys(), QStringList({ "c" }));

    // Not a dictionary at all.
    d.setString(QLatin1String(Memory::promptedKey), QStringLiteral("oops"));
    EXPECT_FALSE(Memory::wasSeriesFolderPrompted(QStringLiteral("a"), d));
    Memory::markSeriesFolderPrompted(QStringLiteral("a"), d);
    EXPECT_TRUE(Memory::wasSeriesFolderPrompted(QStringLiteral("a"), d));

    // A stored text that is no identifier reads as none and stays.
    d.setDictionary(QLatin1String(Memory::folderKey), { { QStringLiteral("x"), QStringLiteral("not-a-uuid") } });
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("x"), d), std::nullopt);
    // Here the value has the expected type, text, so the dictionary is kept; only turning it into
    // an id fails, and reading doesn't erase it.
    EXPECT_TRUE(d.dictionary(QLatin1String(Memory::folderKey))->contains(QStringLiteral("x")));
}

class NoteFolderControlTest : public OrganisationFixture {
protected:
    // Filing goes through a real library, as on the note screen.
    std::unique_ptr<NotesListView> makeLibrary()
    {
        // The dependencies hold plain pointers to fixture members and the callbacks capture
        // `this`, so the library must not outlive the fixture.
        NotesListView::Dependencies deps;
        deps.context = &context();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.defaults = &defaults();
        deps.clock = &clock;
        // Sync requests and log messages share one list, told apart by the prefixes "sync " and
        // "log ". Tests compare these strings exactly.
        deps.services.scheduleSync = [this](ModelContext&, const SyncTarget& t) { calls << "sync " + t.logLabel(); };
        deps.services.personalWatermark = [] { return std::optional<QDateTime>(); };
        deps.services.personalDefaultWorkspaceId = [] { return std::optional<QUuid>(); };
        deps.services.log.log = [this](const QString& message, RemoteLogger::Level, RemoteLogger::Category,
                                    const RemoteLogger::Metadata&) { calls << "log " + message; };
        deps.services.track = [](const AnalyticEvent&) {};
        return std::make_unique<NotesListView>(std::move(deps), false, std::nullopt);
    }

    // Swaps the moveNote of a local copy of the services for the library's. The lambda holds the
    // library by reference, so the library has to live as long as the control may move notes.
    std::unique_ptr<NoteFolderControl> makeControl(const std::shared_ptr<Note>& note, NotesListView& library)
    {
        NoteOrganisationServices s = services();
        s.moveNote = [&library](const std::shared_ptr<Note>& n, const std::shared_ptr<NoteFolder>& f) {
            return library.moveNote(n, f);
        };
        return std::make_unique<NoteFolderControl>(s, note);
    }

    // Flattens each entry to "text|symbol" and a divider to "--", so one comparison covers
    // wording, icons and order, as in "Work|checkmark".
    static QStringList describe(const std::vector<NoteFolderControl::MenuEntry>& entries)
    {
        QStringList out;
        for (const auto& e : entries)
            out << (e.kind == NoteFolderControl::MenuEntry::Kind::divider ? QStringLiteral("--")
                                                                          : e.text + QLatin1Char('|') + e.symbol);
        return out;
    }
};

TEST_F(NoteFolderControlTest, ChipAndMenuFollowTheLiveFolders)
{
    auto library = makeLibrary();
    auto work = addFolder(QStringLiteral("Work"));
    auto home = addFolder(QStringLiteral("Home"));
    auto note = addNote(QStringLiteral("N"));
    auto control = makeControl(note, *library);
    EXPECT_EQ(control->chipSymbol(), QStringLiteral("folder.badge.plus"));
    EXPECT_EQ(control->chipText(), QStringLiteral("Add to folder"));
    // Folders appear in the order they were added here, not alphabetically.
    EXPECT_EQ(describe(control->menuEntries()), QStringList({ "Work|folder", "Home|folder" }));

    control->assignFolder(work);
    EXPECT_EQ(note->folderId(), work->id());
    EXPECT_TRUE(isSaved(*note));
    EXPECT_EQ(control->chipText(), QStringLiteral("Work"));
    // The current folder carries the checkmark, and the divider with the remove entry shows up
    // only once the note is filed.
    EXPECT_EQ(describe(control->menuEntries()),
        QStringList({ "Work|checkmark", "Home|folder", "--", "Remove from folder|folder.badge.minus" }));
    EXPECT_FALSE(control->showSeriesPrompt()); // no calendar event

    // Soft-deleted elsewhere: gone from the menu, the note reads as unfiled.
    work->setDeletedAt(clock.now());
    context().save();
    // The control may pick up the saved change later, so the test waits before it looks at the
    // chip and menu.
    ASSERT_TRUE(waitUntil([&] { return control->folders().size() == 1; }));
    EXPECT_EQ(control->chipText(), QStringLiteral("Add to folder"));
    EXPECT_EQ(describe(control->menuEntries()), QStringList({ "Home|folder" }));
    // Only the display changes: the note still holds the id of the deleted folder.
    EXPECT_EQ(note->folderId(), work->id());

    home->setDeletedAt(clock.now());
    context().save();
    ASSERT_TRUE(waitUntil([&] { return control->folders().empty(); }));
    // The note's folderId is still set, but without live folders not even the remove entry is
    // offered.
    EXPECT_TRUE(control->menuEntries().empty());
}

TEST_F(NoteFolderControlTest, SeriesQuestionIsAskedOncePerMeetingTitle)
{
    auto library = makeLibrary();
    auto folder = addFolder(QStringLiteral("Standups"));
    auto other = addFolder(QStringLiteral("Other"));
    auto monday = addNote(QStringLiteral("Team Standup"));
    monday->setCalendarEventId(QString()); // any value counts, the empty one too
    auto tuesday = addNote(QStringLiteral("  team standup"));
    tuesday->setCalendarEventId(QStringLiteral("evt-2"));
    context().save();

    auto control = makeControl(monday, *library);
    int asked = 0;
    // Connected before assignFolder because the signal arrives during that call; a later
    // connection would miss it.
    QObject::connect(control.get(), &NoteFolderControl::seriesPromptRequested, [&] { ++asked; });
    control->assignFolder(folder);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(control->seriesPromptMessage(),
        QStringLiteral("File future \u201cTeam Standup\u201d meetings into this folder automatically?"));
    control->answerSeriesPrompt(false);
    EXPECT_FALSE(control->showSeriesPrompt());
    // Declining turns down automatic filing only. The folder is remembered all the same.
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("team standup"), defaults()), folder->id());

    auto second = makeControl(tuesday, *library);
    QObject::connect(second.get(), &NoteFolderControl::seriesPromptRequested, [&] { ++asked; });
    second->assignFolder(other);
    // "  team standup" shares its key with Monday's title, which was already asked about, so the
    // count stays at 1 while the remembered folder moves on to `other`.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("Team Standup"), defaults()), other->id());

    // Taking a note out leaves the memory as it was.
    second->assignFolder(nullptr);
    EXPECT_EQ(tuesday->folderId(), std::nullopt);
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("Team Standup"), defaults()), other->id());

    // Auto-filing on: no question for a new title either.
    auto review = addNote(QStringLiteral("Review"));
    review->setCalendarEventId(QStringLiteral("evt-3"));
    Memory::setSeriesAutoFileEnabled(QStringLiteral("review"), true, defaults());
    auto third = makeControl(review, *library);
    QObject::connect(third.get(), &NoteFolderControl::seriesPromptRequested, [&] { ++asked; });
    third->assignFolder(folder);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("Review"), defaults()), folder->id());
}

TEST_F(NoteFolderControlTest, AMoveBetweenWorkspacesIsRefusedAndRemembersNothing)
{
    auto otherTeam = workspace(QStringLiteral("Other"), APIWorkspaceResponseDto::Type::team);
    workspaces.setWorkspaces({ team, otherTeam });
    teams.setIsEnabled(true);
    auto library = makeLibrary();
    auto folder = addFolder(QStringLiteral("Theirs"), otherTeam.id);
    auto note = addNote(QStringLiteral("Sprint"), team.id);
    note->setCalendarEventId(QStringLiteral("evt"));
    context().save();
    auto control = makeControl(note, *library);
    control->assignFolder(folder);
    // A refused move must stop everything that follows it: no folder id, no question, no
    // remembered folder.
    EXPECT_EQ(note->folderId(), std::nullopt);
    EXPECT_FALSE(control->showSeriesPrompt());
    EXPECT_EQ(Memory::seriesFolderId(QStringLiteral("Sprint"), defaults()), std::nullopt);
    EXPECT_TRUE(calls.contains(QStringLiteral("log moveNote blocked: cross-workspace mismatch")));

    // Within the note's own workspace it files and syncs that workspace.
    auto own = addFolder(QStringLiteral("Ours"), team.id);
    // Drops the refusal's log entry so the exact comparison below sees the second move alone.
    calls.clear();
    control->assignFolder(own);
    EXPECT_EQ(note->folderId(), own->id());
    EXPECT_EQ(calls, QStringList({ "sync workspace:" + uuidString(team.id) }));
    // The refused attempt did not use up the one question for this title.
    EXPECT_TRUE(control->showSeriesPrompt());
}

TEST_F(NoteFolderControlTest, ChipMenuFilesAndAsksInAWindowModalBox)
{
    auto library = makeLibrary();
    auto folder = addFolder(QStringLiteral("R&D"));
    auto note = addNote(QStringLiteral("Design & review"));
    note->setCalendarEventId(QStringLiteral("evt"));
    context().save();
    auto control = makeControl(note, *library);
    // Declared before the chip so that it is destroyed after it. Otherwise the window would delete
    // its child, which lives on the stack.
    QWidget window;
    NoteFolderChip chip(*control, &window);
    window.show();
    QMenu* menu = chip.buildMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    // Qt takes a single & in menu and button text as a shortcut marker, so "R&D" has to be doubled
    // to show as written.
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("R&&D"));
    menu->actions().first()->trigger();
    EXPECT_EQ(chip.text(), QStringLiteral("R&&D"));
    // trigger() has returned with the question still open, so the box must not block; a nested
    // event loop would keep the test from reaching the click.
    ASSERT_TRUE(chip.seriesPrompt());
    EXPECT_EQ(chip.seriesPrompt()->windowModality(), Qt::WindowModal);
    // The title goes into the message with its single &, without the doubling used for the menu
    // and chip.
    EXPECT_TRUE(chip.seriesPrompt()->informativeText().contains(QStringLiteral("\u201cDesign & review\u201d")));
    QAbstractButton* yes = nullptr;
    for (QAbstractButton* b : chip.seriesPrompt()->buttons())
        if (b->text() == QStringLiteral("File future ones"))
            yes = b;
    ASSERT_TRUE(yes);
    yes->click();
    // Accepting leaves both marks under the normalised title: filing is automatic from now on, and
    // the question counts as asked.
    EXPECT_TRUE(Memory::isSeriesAutoFileEnabled(QStringLiteral("design & review"), defaults()));
    EXPECT_TRUE(Memory::wasSeriesFolderPrompted(QStringLiteral("design & review"), defaults()));
}

} // namespace
} // namespace corvane::test
