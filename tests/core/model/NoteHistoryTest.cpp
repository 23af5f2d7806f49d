/*
 * Drives the note history store through capture, listing, pruning, restoring and deleting, and
 * checks the rows left behind. Most tests change one note, step the fixture's clock and capture,
 * then read the revisions back newest first with a fetch of their own, apart from the store's
 * listing. Creation times decide what counts as newest, so the clock has to move between captures.
 * Rows that a capture would not store, such as equal neighbours and empty versions, are inserted
 * by hand. File stores come in where a second context or a dropped table is needed.
 */
#include "core/model/NoteHistoryStore.h"

#include "tests/core/model/ModelFixture.h"
#include "tests/core/store/StoreFileFixtures.h"
#include "tests/support/LogCapture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using Reason = NoteRevisionReason;

class History : public ModelFixture {
protected:
    // Fetches the rows directly, so a test also sees those that revisions() would hide. front() is
    // the latest capture and back() the oldest.
    std::vector<std::shared_ptr<NoteRevision>> all(const Note& note)
    {
        FetchDescriptor<NoteRevision> descriptor;
        descriptor.predicate = Where(QStringLiteral("noteId")) == note.id();
        descriptor.sortBy = { { QStringLiteral("createdAt"), SortOrder::Reverse } };
        return context.fetch(descriptor);
    }

    // Steps the clock one second first, so two captures in a row never share a createdAt and the
    // sort in all() has a single possible order.
    void capture(const Note& note, Reason reason = Reason::bodySave)
    {
        clock.advance(1000);
        NoteHistoryStore::captureRevision(note, reason, context, clock);
    }

    static QStringList titles(const std::vector<std::shared_ptr<NoteRevision>>& revisions)
    {
        QStringList out;
        for (const auto& revision : revisions)
            out.append(revision->title());
        return out;
    }
};

} // namespace

// A capture is compared with the note's latest revision by trimmed title and body text. RTF, the
// reason and a plain body that stands beside Markdown do not make a version new, and a note
// without any text is not stored.
TEST_F(History, CaptureKeepsOnlyVersionsWithNewText)
{
    struct Step {
        const char* name;
        std::function<void(Note&)> change;
        Reason reason;
        size_t stored; // revisions of the note afterwards
    };
    const Step steps[] = {
        { "blank title, no body", [](Note& n) { n.setTitle(QStringLiteral(" \n")); }, Reason::bodySave, 0 },
        { "markdown of tags and blanks only",
            [](Note& n) { n.setUserNotesMarkdown(QStringLiteral("<p> </p>\n<br/>  ")); }, Reason::bodySave, 0 },
        { "a title", [](Note& n) { n.setTitle(QStringLiteral("Plan")); }, Reason::bodySave, 1 },
        { "unchanged", [](Note&) {}, Reason::bodySave, 1 },
        { "surrounding white space", [](Note& n) { n.setTitle(QStringLiteral("  Plan\n")); }, Reason::bodySave, 1 },
        { "RTF only", [](Note& n) { n.setUserNotesRTF(QByteArray("{\\rtf1 x}")); }, Reason::bodySave, 1 },
        { "plain body beside Markdown", [](Note& n) { n.setUserNotes(QStringLiteral("other plain")); },
            Reason::bodySave, 1 },
        { "reason plays no part", [](Note&) {}, Reason::titleSave, 1 },
        { "markdown text", [](Note& n) { n.setUserNotesMarkdown(QStringLiteral("**Body**")); }, Reason::bodySave, 2 },
        { "decomposed accent equals composed", [](Note& n) { n.setTitle(QString::fromUtf8("Cafe\xCC\x81")); },
            Reason::titleSave, 3 },
        { "composed again", [](Note& n) { n.setTitle(QString::fromUtf8("Caf\xC3\xA9")); }, Reason::titleSave, 3 },
    };
    // The steps share this note and its history, so each expected count builds on the steps before
    // it; a step moved or run alone would need another number.
    auto note = makeNote(QString(), QString());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*note);
        capture(*note, step.reason);
        EXPECT_EQ(all(*note).size(), step.stored);
    }
    // The last step stored nothing, so the newest row comes from the decomposed accent. It keeps
    // the title exactly as set, since normalising serves the comparison only, and it carries the
    // RTF that had not been reason enough for a capture of its own.
    const auto newest = all(*note).front();
    EXPECT_EQ(newest->noteId(), note->id());
    EXPECT_EQ(newest->title(), QString::fromUtf8("Cafe\xCC\x81"));
    EXPECT_EQ(newest->userNotesMarkdown(), QStringLiteral("**Body**"));
    EXPECT_EQ(newest->userNotesRTF(), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(newest->reason(), Reason::titleSave);
    // The eleventh step moved the clock on without storing a row, which puts the newest row one
    // second before now.
    EXPECT_EQ(newest->createdAt(), clock.now().addSecs(-1));
}

TEST_F(History, TwentyVersionsRemainNewestFirst)
{
    auto note = makeNote();
    // Twenty-one distinct titles are one over the limit, so the last capture itself has to drop v1
    // and leave v2 to v21.
    for (int i = 1; i <= 21; ++i) {
        note->setTitle(QStringLiteral("v%1").arg(i));
        capture(*note);
    }
    const auto stored = all(*note);
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.front()->title(), u"v21");
    EXPECT_EQ(stored.back()->title(), u"v2"); // the oldest went

    const auto listed = NoteHistoryStore::revisions(note->id(), context, 20);
    EXPECT_EQ(titles(listed), titles(stored));
    // A limit of 0 gives an empty list and a limit of 1 the newest row alone. Without a limit all
    // twenty come back, and an unknown note id gives an empty list.
    EXPECT_TRUE(NoteHistoryStore::revisions(note->id(), context, 0).empty());
    EXPECT_EQ(titles(NoteHistoryStore::revisions(note->id(), context, 1)), QStringList { "v21" });
    EXPECT_EQ(NoteHistoryStore::revisions(note->id(), context).size(), 20u);
    EXPECT_TRUE(NoteHistoryStore::revisions(QUuid::createUuid(), context).empty());
}

TEST_F(History, CollapsingComparesOnlyRetainedNeighbours)
{
    // No note with this id is inserted: listing and pruning work from the id alone.
    const QUuid noteId = QUuid::createUuid();
    const QDateTime t0 = clock.now();
    auto revision = [&](const QString& title, const QString& body, int secondsIn) {
        auto r = std::make_shared<NoteRevision>(QUuid::createUuid(), noteId, title, body, std::nullopt, std::nullopt,
            t0.addSecs(secondsIn), Reason::bodySave);
        context.insert(r);
        return r;
    };
    revision(QStringLiteral("A"), QStringLiteral("a"), 1);
    revision(QStringLiteral("B"), QStringLiteral("b"), 2);
    revision(QStringLiteral(" A "), QStringLiteral("a\n"), 3); // equivalent to the oldest, not to its neighbour
    EXPECT_EQ(titles(NoteHistoryStore::revisions(noteId, context)), QStringList({ " A ", "B", "A" }));

    revision(QStringLiteral("A"), QStringLiteral(" a"), 4); // hides its older, equivalent neighbour
    revision(QString(), QStringLiteral("<b></b>"), 5); // no content
    // Read from the newest: the empty row at 5 s is skipped, "A" at 4 s stays and hides the equal
    // " A " at 3 s, then "B" and the first "A" follow. The first title has no blanks, which shows
    // that the newer of two equal neighbours survives.
    EXPECT_EQ(titles(NoteHistoryStore::revisions(noteId, context)), QStringList({ "A", "B", "A" }));
    NoteHistoryStore::pruneRevisions(noteId, context);
    FetchDescriptor<NoteRevision> everything;
    // The descriptor has no predicate, so this counts the whole context: five rows went in, and
    // pruning deleted the empty one and the older equal one.
    EXPECT_EQ(context.fetchCount(everything), 3);
}

TEST_F(History, RestoringWritesTheVersionAfterCapturingTheNote)
{
    auto note = makeNote(QStringLiteral("Title"), QStringLiteral("Body"));
    note->setSyncStatus(SyncStatus::synced);
    capture(*note);
    const QDateTime updated = note->updatedAt();

    // Exactly the note: nothing happens.
    const auto same = all(*note).front();
    // False means there was nothing to restore. The date and the synced status must stay as they
    // were, or a restore without effect would look like an edit.
    EXPECT_FALSE(NoteHistoryStore::restore(*same, *note, context, clock));
    EXPECT_EQ(note->updatedAt(), updated);
    EXPECT_EQ(note->syncStatus(), SyncStatus::synced);

    // Only the RTF differs: restored, and the capture adds nothing (the note
    // is equivalent to its latest version).
    note->setUserNotesRTF(QByteArray("{\\rtf1 Body}"));
    clock.advance(1000);
    EXPECT_TRUE(NoteHistoryStore::restore(*same, *note, context, clock));
    // The version was captured without RTF, so restoring it removes the RTF instead of leaving the
    // note's present one beside the restored text.
    EXPECT_FALSE(note->userNotesRTF());
    EXPECT_EQ(note->updatedAt(), clock.now());
    EXPECT_EQ(note->syncStatus(), SyncStatus::local);
    EXPECT_EQ(all(*note).size(), 1u);

    // A different version: the present state becomes a restore point.
    note->setTitle(QStringLiteral("Edited"));
    note->setUserNotesMarkdown(QStringLiteral("# Edited"));
    clock.advance(1000);
    // The order inside restore() matters: the edited state is captured first, with the reason
    // `restore`, and only then overwritten. The other way round, "Edited" would be lost.
    EXPECT_TRUE(NoteHistoryStore::restore(*same, *note, context, clock));
    EXPECT_EQ(note->title(), u"Title");
    EXPECT_FALSE(note->userNotesMarkdown()); // absent in the version, absent again
    const auto stored = all(*note);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.front()->reason(), Reason::restore);
    EXPECT_EQ(stored.front()->title(), u"Edited");
}

// The capture made by restore() is the twenty-first row and prunes v1, the very revision being
// restored. The note must still receive the text of v1 although its row is gone by then.
TEST_F(History, RestoringTheOldestOfTwentyWhoseCapturePrunesIt)
{
    auto note = makeNote();
    for (int i = 1; i <= 20; ++i) {
        note->setTitle(QStringLiteral("v%1").arg(i));
        capture(*note);
    }
    const auto oldest = all(*note).back();
    ASSERT_EQ(oldest->title(), u"v1");
    note->setTitle(QStringLiteral("present"));
    clock.advance(1000);
    EXPECT_TRUE(NoteHistoryStore::restore(*oldest, *note, context, clock));
    EXPECT_EQ(note->title(), u"v1");
    const auto stored = all(*note);
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.front()->title(), u"present");
    EXPECT_EQ(stored.back()->title(), u"v2");
    // The save runs with v1 deleted from the context while `oldest` still holds the object.
    context.save();
}

TEST_F(History, DeletingRevisionsBeforeTheNoteGoes)
{
    auto note = makeNote(QStringLiteral("one"));
    auto other = makeNote(QStringLiteral("other"));
    capture(*note);
    note->setTitle(QStringLiteral("two"));
    capture(*note);
    capture(*other);
    context.save();

    // True means that the history could be read and cleared, not that rows were found: the unknown
    // id further down gives true as well.
    EXPECT_TRUE(NoteHistoryStore::deleteRevisions(note->id(), context));
    EXPECT_TRUE(all(*note).empty());
    EXPECT_EQ(all(*other).size(), 1u);
    EXPECT_TRUE(NoteHistoryStore::deleteRevisions(QUuid::createUuid(), context)); // none: nothing to do
    context.save();
    EXPECT_EQ(context.fetchCount(FetchDescriptor<NoteRevision> {}), 1);
}

// A caller about to delete a note needs to tell an empty history from one that could not be read,
// so deleteRevisions() gives false here. revisions() can return only a list, which is empty in
// both cases; the log lines make the difference visible.
TEST_F(History, AnUnreadableHistoryIsReportedNotSilentlyOrphaned)
{
    const auto store = openFileStore();
    ModelContext& fileContext = store->mainContext();
    auto note = std::make_shared<Note>(QStringLiteral("T"), QStringLiteral("body"), std::nullopt, QString(),
        std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    fileContext.insert(note);
    NoteHistoryStore::captureRevision(*note, Reason::bodySave, fileContext, clock);
    fileContext.save();
    {
        // Opens the store's own file a second time to remove the table under the running context.
        // The path must match the place where openFileStore() puts its file, and the inner block
        // ends this connection before the store is used again.
        TestDatabase db(home.dataHome() + QStringLiteral("/store/default.store"));
        db.exec(QStringLiteral("DROP TABLE ZNOTEREVISION"));
    }
    LogCapture log("NoteHistory");
    EXPECT_FALSE(NoteHistoryStore::deleteRevisions(note->id(), fileContext));
    EXPECT_TRUE(NoteHistoryStore::revisions(note->id(), fileContext).empty());
    EXPECT_EQ(log.lines().size(), 2);
}

TEST_F(History, RevisionTextsAndReason)
{
    auto revision = std::make_shared<NoteRevision>(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("  T "),
        QStringLiteral("plain"), std::nullopt, QStringLiteral("  <p>**Hi** &amp; bye</p> \n"), clock.now(),
        Reason::titleSave);
    EXPECT_EQ(revision->reasonRaw(), u"titleSave");
    EXPECT_EQ(revision->trimmedTitle(), u"T");
    // Markdown is present, so it is the body and "plain" is ignored. trimmedBody() only cuts the
    // outer white space, while plainText() also drops the tags and asterisks and decodes the
    // entity.
    EXPECT_EQ(revision->trimmedBody(), u"<p>**Hi** &amp; bye</p>");
    EXPECT_EQ(revision->plainText(), u"Hi & bye");
    EXPECT_TRUE(revision->hasBodyText());
    EXPECT_EQ(revision->previewText(), u"Hi & bye");

    // An unknown raw reason reads as bodySave, yet the stored text stays. The fallback belongs to
    // reason(), since fromRaw() gives no value for it.
    revision->setReasonRaw(QStringLiteral("autosave"));
    EXPECT_EQ(revision->reason(), Reason::bodySave);
    EXPECT_EQ(label(revision->reason()), u"Text edit");
    EXPECT_EQ(revision->reasonRaw(), u"autosave");
    EXPECT_FALSE(fromRaw<NoteRevisionReason>(u"autosave"));

    revision->setUserNotesMarkdown(QString()); // present and empty: the plain body is not used
    EXPECT_FALSE(revision->hasBodyText());
    // The title "  T " still counts as content, although the preview looks at the body alone and
    // reports an empty note.
    EXPECT_TRUE(revision->hasContent());
    EXPECT_EQ(revision->previewText(), u"Empty note");
    revision->setUserNotesMarkdown(std::nullopt);
    revision->setUserNotes(QString(200, QLatin1Char('x')));
    // With the Markdown absent the plain body counts again. Its 200 characters are cut to 180,
    // with no ellipsis added.
    EXPECT_EQ(revision->previewText(), QString(180, QLatin1Char('x')));
}

TEST_F(History, AFullHistoryReadFromTheStoreIsPrunedToTheNewestTwentyDistinct)
{
    // The rows of equal and empty versions come from outside the capture
    // (an older build, another process); the capture reads the file.
    const auto store = openFileStore();
    auto note = std::make_shared<Note>(QStringLiteral("Plan"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    store->mainContext().insert(note);
    const QDateTime t0 = clock.now();
    auto bodyOf = [](int i) -> QString {
        switch (i) {
        case 5:
            return QStringLiteral("  text 4 \n"); // equivalent to version 4
        case 14:
            return QString::fromUtf8("Cafe\xCC\x81 14");
        case 15:
            return QString::fromUtf8("Caf\xC3\xA9 14"); // equivalent to version 14
        default:
            return QStringLiteral("text %1").arg(i);
        }
    };
    // Twenty-two rows, one second apart, from 100 to 79 seconds before t0, so whatever is captured
    // later is newer than all of them. Row 10 has neither a title nor body text.
    for (int i = 0; i < 22; ++i) {
        const bool empty = i == 10;
        store->mainContext().insert(std::make_shared<NoteRevision>(QUuid::createUuid(), note->id(),
            empty ? QString() : QStringLiteral("Plan"), QStringLiteral("plain %1").arg(i), QByteArray("{\\rtf1 x}"),
            empty ? QStringLiteral("<p> </p>") : bodyOf(i), t0.addSecs(i - 100), Reason::bodySave));
    }
    store->mainContext().save();
    auto markdowns = [&] {
        // A new context for each call shows what was saved to the store, not what another context
        // still holds in memory.
        auto reader = store->makeContext();
        FetchDescriptor<NoteRevision> d;
        d.predicate = Where(QStringLiteral("noteId")) == note->id();
        d.sortBy = { { QStringLiteral("createdAt"), SortOrder::Reverse } };
        QStringList out;
        for (const auto& r : reader->fetch(d))
            out << r->userNotesMarkdown().value_or(QStringLiteral("-"));
        return out;
    };
    QStringList expected;
    for (int i = 21; i >= 0; --i) {
        // Rows 4 and 14 give way to their newer equals 5 and 15, and row 10 is empty: 22 less 3
        // leaves 19.
        if (i != 4 && i != 10 && i != 14)
            expected << bodyOf(i);
    }
    ASSERT_EQ(expected.size(), 19);

    LogCapture log("NoteHistory");
    // Nineteen distinct: a capture keeps them all and drops the three others.
    auto capturing = store->makeContext();
    FetchDescriptor<Note> byId;
    byId.predicate = Where(QStringLiteral("id")) == note->id();
    // The note is fetched again through the capturing context, because `note` belongs to the
    // store's main context.
    auto present = capturing->fetch(byId).front();
    present->setUserNotesMarkdown(QStringLiteral("text 22"));
    clock.advance(1000);
    NoteHistoryStore::captureRevision(*present, Reason::titleSave, *capturing, clock);
    capturing->save();
    expected.prepend(QStringLiteral("text 22"));
    EXPECT_EQ(markdowns(), expected);

    // Equal to the newest: nothing. One more: the oldest goes; the kept
    // rows keep all their bodies.
    clock.advance(1000);
    NoteHistoryStore::captureRevision(*present, Reason::titleSave, *capturing, clock);
    // "text 23" would be the twenty-first distinct version, so "text 0", the last entry of
    // `expected`, has to go.
    present->setUserNotesMarkdown(QStringLiteral("text 23"));
    clock.advance(1000);
    NoteHistoryStore::captureRevision(*present, Reason::titleSave, *capturing, clock);
    capturing->save();
    expected.prepend(QStringLiteral("text 23"));
    expected.removeLast();
    EXPECT_EQ(markdowns(), expected);
    const auto listed = NoteHistoryStore::revisions(note->id(), *capturing);
    ASSERT_EQ(listed.size(), 20u);
    // Index 2 comes after "text 23" and "text 22", so it is row 21, written by the main context.
    // Pruning from another context must leave its plain, RTF and Markdown bodies whole.
    EXPECT_EQ(listed[2]->userNotes(), QStringLiteral("plain 21"));
    EXPECT_EQ(listed[2]->userNotesRTF(), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(listed[2]->userNotesMarkdown(), QStringLiteral("text 21"));
    // A pending delete counts: the newest left is the present state.
    capturing->deleteObject(listed[0]);
    // listed[0] is "text 23", deleted but not yet saved. A comparison with the saved rows alone
    // would still find it as the newest and store "text 22" a second time.
    present->setUserNotesMarkdown(QStringLiteral("text 22"));
    clock.advance(1000);
    NoteHistoryStore::captureRevision(*present, Reason::titleSave, *capturing, clock);
    capturing->save();
    expected.removeFirst(); // equal to the newest left, so not captured
    EXPECT_EQ(markdowns(), expected);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}
