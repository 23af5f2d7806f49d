// Contexts over a real store file: fetching, pending changes, deletion rules,
// rollback, uniqueness, observation and relationship loading.
#include "platform/persistence/SqliteConnection.h"
#include "tests/core/store/StoreFileFixtures.h"
#include "tests/core/store/StoreFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <chrono>
#include <thread>

namespace corvane::test {
namespace {

class ModelContextTest : public StoreFixture {
protected:
    void SetUp() override
    {
        container = open();
        context = &container->mainContext();
    }

    std::shared_ptr<Note> saved(const QString& title, int minute)
    {
        auto note = makeNote(title);
        note->setUpdatedAt(QDateTime::fromSecsSinceEpoch(1700000000 + minute * 60, Qt::UTC));
        context->insert(note);
        context->save();
        return note;
    }

    static QStringList titles(const std::vector<std::shared_ptr<Note>>& notes)
    {
        QStringList out;
        for (const auto& n : notes)
            out << n->title();
        return out;
    }

    void keyLoadsAndCopiedReadsSeeTheStoreAsTheContextDoes()
    {
        auto note = saved(QStringLiteral("first"), 1);
        const PersistentIdentifier key = note->persistentModelID();
        note->setTitle(QStringLiteral("second"));
        context->save();
        note.reset(); // let go: the next look-up loads the row

        FetchDescriptor<Note> all;
        const auto copiedTitle = [&] {
            const auto rows
                = context->fetchProperties(all, { QStringLiteral("title") }, ModelContext::PageReads::copied);
            return rows.size() == 1 ? std::get<QString>(rows[0].values[0]) : QStringLiteral("%1 rows").arg(rows.size());
        };
        EXPECT_EQ(copiedTitle(), QStringLiteral("second"));
        auto loaded = std::dynamic_pointer_cast<Note>(context->model(key));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->title(), QStringLiteral("second"));
        loaded.reset();

        auto other = open();
        auto elsewhere = other->makeContext();
        auto theirs = elsewhere->fetch(all);
        ASSERT_EQ(theirs.size(), 1u);
        theirs[0]->setTitle(QStringLiteral("third"));
        elsewhere->save();
        EXPECT_EQ(copiedTitle(), QStringLiteral("third"));
        loaded = std::dynamic_pointer_cast<Note>(context->model(key));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->title(), QStringLiteral("third"));
        const qint64 recordingKey = addRecording(loaded, QStringLiteral("spoken"))->persistentModelID().primaryKey;
        EXPECT_EQ(recordingKey, 0); // unsaved
        context->save();
        const PersistentIdentifier recording = loaded->recordings().at(0)->persistentModelID();
        loaded.reset();

        elsewhere->deleteObject(theirs[0]);
        elsewhere->save();
        EXPECT_EQ(copiedTitle(), QStringLiteral("0 rows"));
        EXPECT_EQ(context->model(key), nullptr);
        EXPECT_EQ(context->model(recording), nullptr);
    }

    std::unique_ptr<ModelContainer> container;
    ModelContext* context = nullptr;
};

TEST_F(ModelContextTest, FetchFiltersSortsSlicesAndCounts)
{
    for (int i = 0; i < 6; ++i)
        saved(QStringLiteral("note %1").arg(i), i);
    auto binned = saved(QStringLiteral("binned 100%"), 20);
    binned->setDeletedAt(QDateTime::currentDateTimeUtc());
    context->save();
    auto fresh = container->makeContext(); // nothing loaded yet

    struct Case {
        const char* name;
        FetchDescriptor<Note> descriptor;
        QStringList expected;
    };
    auto make = [](Predicate p, std::vector<SortDescriptor> sort, std::optional<qint64> limit = {}, qint64 offset = 0) {
        FetchDescriptor<Note> d;
        d.predicate = std::move(p);
        d.sortBy = std::move(sort);
        d.fetchLimit = limit;
        d.fetchOffset = offset;
        return d;
    };
    const SortDescriptor newest { QStringLiteral("updatedAt"), SortOrder::Reverse };
    const SortDescriptor byTitle { QStringLiteral("title"), SortOrder::Forward };
    const Predicate live = Where(QStringLiteral("deletedAt")).isNull();
    const Case cases[] = {
        { "live, newest first", make(live, { newest }),
            { "note 5", "note 4", "note 3", "note 2", "note 1", "note 0" } },
        { "limit and offset", make(live, { byTitle }, 2, 3), { "note 3", "note 4" } },
        { "offset past the end", make(live, { byTitle }, 2, 10), {} },
        { "binned only", make(Where(QStringLiteral("deletedAt")).isNotNull(), {}), { "binned 100%" } },
        { "contains is case-insensitive", make(Where(QStringLiteral("title")).contains(QStringLiteral("NOTE 1")), {}),
            { "note 1" } },
        { "percent is a plain character", make(Where(QStringLiteral("title")).contains(QStringLiteral("0%")), {}),
            { "binned 100%" } },
        { "underscore is a plain character", make(Where(QStringLiteral("title")).contains(QStringLiteral("note_")), {}),
            {} },
        { "quotes are values, not SQL", make(Where(QStringLiteral("title")) == QStringLiteral("x' OR '1'='1"), {}),
            {} },
        { "or, not and in",
            make((Where(QStringLiteral("title")) == QStringLiteral("note 0")
                     || Where(QStringLiteral("title")).in({ QStringLiteral("note 2"), QStringLiteral("note 4") }))
                    && !(Where(QStringLiteral("title")) == QStringLiteral("note 2")),
                { byTitle }),
            { "note 0", "note 4" } },
        { "date comparison",
            make(Where(QStringLiteral("updatedAt")) >= QDateTime::fromSecsSinceEpoch(1700000000 + 3 * 60, Qt::UTC),
                { byTitle }),
            { "binned 100%", "note 3", "note 4", "note 5" } },
        { "by id", make(Where(QStringLiteral("id")) == binned->id(), {}), { "binned 100%" } },
        // Absent sorts first going forward and last in reverse; ties keep the saved order.
        { "absent first", make(Predicate(), { { QStringLiteral("deletedAt"), SortOrder::Forward } }, 3),
            { "note 0", "note 1", "note 2" } },
        { "absent last in reverse", make(Predicate(), { { QStringLiteral("deletedAt"), SortOrder::Reverse }, byTitle }),
            { "binned 100%", "note 0", "note 1", "note 2", "note 3", "note 4", "note 5" } },
        { "absent last in reverse, sliced",
            make(Predicate(), { { QStringLiteral("deletedAt"), SortOrder::Reverse } }, 2),
            { "binned 100%", "note 0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(fresh->fetch(c.descriptor)), c.expected);
        EXPECT_EQ(fresh->fetchCount(c.descriptor), c.expected.size());
    }
    EXPECT_THROW(fresh->fetch(make(Where(QStringLiteral("nope")).isNull(), {})), PersistenceError);
    EXPECT_THROW(fresh->fetch(make(Where(QStringLiteral("title")) == 3, {})), PersistenceError);
}

TEST_F(ModelContextTest, FetchesMergeThePendingChangesOfTheContext)
{
    auto a = saved(QStringLiteral("a"), 1);
    auto b = saved(QStringLiteral("b"), 2);
    auto c = saved(QStringLiteral("c"), 3);
    auto unsaved = makeNote(QStringLiteral("aa unsaved"));
    context->insert(unsaved);
    context->deleteObject(b);
    c->setTitle(QStringLiteral("ab changed"));

    FetchDescriptor<Note> all;
    all.sortBy = { { QStringLiteral("title"), SortOrder::Forward } };
    EXPECT_EQ(titles(context->fetch(all)), (QStringList { "a", "aa unsaved", "ab changed" }));
    EXPECT_EQ(context->fetchCount(all), 3);
    FetchDescriptor<Note> startsWithA = all;
    startsWithA.predicate = Where(QStringLiteral("title")).contains(QStringLiteral("a"));
    startsWithA.fetchLimit = 2;
    startsWithA.fetchOffset = 1;
    EXPECT_EQ(titles(context->fetch(startsWithA)), (QStringList { "aa unsaved", "ab changed" }));
    EXPECT_EQ(context->fetchCount(startsWithA), 2);
    // The unsaved values are what matches: "c" is no longer there.
    FetchDescriptor<Note> oldTitle;
    oldTitle.predicate = Where(QStringLiteral("title")) == QStringLiteral("c");
    EXPECT_TRUE(context->fetch(oldTitle).empty());

    // A long "in" list (searched in order, not entry by entry) matches the
    // unsaved values as a short one does.
    for (const int extra : { 0, 40 }) {
        SCOPED_TRACE(extra);
        std::vector<PredicateValue> wanted { QStringLiteral("ab changed"), QStringLiteral("aa unsaved"),
            QStringLiteral("b"), QStringLiteral("c") };
        for (int i = 0; i < extra; ++i)
            wanted.emplace_back(QStringLiteral("other %1").arg(i));
        FetchDescriptor<Note> named = all;
        named.predicate = Where(QStringLiteral("title")).in(std::move(wanted));
        EXPECT_EQ(titles(context->fetch(named)), (QStringList { "aa unsaved", "ab changed" }));
    }

    // Another context sees only what was saved.
    auto other = container->makeContext();
    EXPECT_EQ(titles(other->fetch(all)), (QStringList { "a", "b", "c" }));

    // Identity: one object per row in a context.
    FetchDescriptor<Note> byId;
    byId.predicate = Where(QStringLiteral("id")) == a->id();
    EXPECT_EQ(context->fetch(byId).front(), a);
    EXPECT_EQ(context->model(a->persistentModelID()), a);
    EXPECT_EQ(other->fetch(byId).front(), other->fetch(byId).front());
    EXPECT_NE(other->fetch(byId).front(), a);
}

// Property rows come in the order and with the pending changes `fetch` has,
// and make no objects.
TEST_F(ModelContextTest, PropertyRowsFollowTheFetchWithoutObjects)
{
    auto a = saved(QStringLiteral("a"), 3);
    auto b = saved(QStringLiteral("b"), 2);
    auto c = saved(QStringLiteral("c"), 1);
    const qint64 cKey = c->persistentModelID().primaryKey;
    const QUuid cId = c->id();
    c.reset(); // not loaded any more
    auto unsaved = makeNote(QStringLiteral("aa unsaved"));
    context->insert(unsaved);
    context->deleteObject(b);
    a->setUpdatedAt(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)); // now the oldest

    const auto titlesOf = [](const std::vector<ModelContext::PropertyRow>& rows) {
        QStringList out;
        for (const auto& row : rows)
            out << std::get<QString>(row.values[0]);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<SortDescriptor> sortBy;
        std::optional<qint64> limit;
    };
    const Case cases[] = {
        { "newest first", { { QStringLiteral("updatedAt"), SortOrder::Reverse } }, std::nullopt },
        { "by title", { { QStringLiteral("title"), SortOrder::Forward } }, std::nullopt },
        { "first two by title", { { QStringLiteral("title"), SortOrder::Forward } }, 2 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FetchDescriptor<Note> descriptor;
        descriptor.sortBy = k.sortBy;
        descriptor.fetchLimit = k.limit;
        // Copied pages come from another connection; the pending changes merge the same.
        for (const auto reads : { ModelContext::PageReads::mapped, ModelContext::PageReads::copied })
            EXPECT_EQ(titlesOf(context->fetchProperties(descriptor, { QStringLiteral("title") }, reads)),
                titles(context->fetch(descriptor)));
    }

    FetchDescriptor<Note> titled;
    titled.predicate = Where(QStringLiteral("title")) == QStringLiteral("c");
    const auto rows = context->fetchProperties(titled, { QStringLiteral("id"), QStringLiteral("deletedAt") });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, cKey);
    EXPECT_EQ(std::get<QUuid>(rows[0].values[0]), cId);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[0].values[1]));

    FetchDescriptor<Note> unsavedOnly;
    unsavedOnly.predicate = Where(QStringLiteral("title")) == QStringLiteral("aa unsaved");
    const auto pending = context->fetchProperties(unsavedOnly, { QStringLiteral("id") });
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].key, 0);
    EXPECT_EQ(std::get<QUuid>(pending[0].values[0]), unsaved->id());

    EXPECT_THROW(context->fetchProperties(titled, { QStringLiteral("recordings") }), PersistenceError);
}

// A visit hands over the rows `fetchProperties` gives, pending changes,
// rows deleted in bulk and to-one keys included, in whatever order.
TEST_F(ModelContextTest, VisitedPropertyRowsAreTheFetchedOnes)
{
    auto kept = saved(QStringLiteral("kept"), 1);
    auto renamed = saved(QStringLiteral("renamed"), 2);
    auto deleted = saved(QStringLiteral("deleted"), 3);
    saved(QStringLiteral("bulk gone"), 4);
    auto recorded = saved(QStringLiteral("recorded"), 5);
    addRecording(recorded, QStringLiteral("spoken"));
    context->save();
    context->insert(makeNote(QStringLiteral("unsaved")));
    renamed->setTitle(QStringLiteral("renamed again"));
    renamed->setIsFavorite(true);
    context->deleteObject(deleted);
    context->deleteAll<Note>(Where(QStringLiteral("title")) == QStringLiteral("bulk gone"));

    using Row = std::pair<qint64, std::vector<PersistentValue>>;
    const auto sorted = [](std::vector<Row> rows) {
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.first != b.first ? a.first < b.first
                                      : std::get<QString>(a.second[0]) < std::get<QString>(b.second[0]);
        });
        return rows;
    };
    const auto check = [&](const auto& descriptor, const QStringList& attributes) {
        for (const auto reads : { ModelContext::PageReads::mapped, ModelContext::PageReads::copied }) {
            std::vector<Row> fetched;
            for (const auto& row : context->fetchProperties(descriptor, attributes, reads))
                fetched.emplace_back(row.key, row.values);
            std::vector<Row> visited;
            context->visitProperties(
                descriptor, attributes,
                [&](const ModelContext::PropertyRowView& row) {
                    std::vector<PersistentValue> values;
                    for (qsizetype i = 0; i < attributes.size(); ++i)
                        values.push_back(row.value(size_t(i)));
                    visited.emplace_back(row.key(), std::move(values));
                },
                reads);
            EXPECT_EQ(sorted(visited), sorted(fetched));
        }
    };
    const QStringList noteColumns { QStringLiteral("title"), QStringLiteral("isFavorite"), QStringLiteral("id") };
    FetchDescriptor<Note> all;
    FetchDescriptor<Note> favourites;
    favourites.predicate = Where(QStringLiteral("isFavorite")) == true;
    {
        SCOPED_TRACE("all");
        check(all, noteColumns);
    }
    {
        SCOPED_TRACE("favourites");
        check(favourites, noteColumns);
    }
    // What the fetch found, to be sure the comparison saw every case.
    std::vector<QString> titles;
    context->visitProperties(all, noteColumns,
        [&](const ModelContext::PropertyRowView& row) { titles.push_back(row.value<QString>(0).value_or(QString())); });
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles,
        (std::vector<QString> { QStringLiteral("kept"), QStringLiteral("recorded"), QStringLiteral("renamed again"),
            QStringLiteral("unsaved") }));
    check(FetchDescriptor<NoteRecording> {}, { QStringLiteral("originalFilename"), QStringLiteral("note") });

    // Rows in no order: an order, or a part of one, is refused.
    FetchDescriptor<Note> sortedNotes;
    sortedNotes.sortBy = { { QStringLiteral("title"), SortOrder::Forward } };
    FetchDescriptor<Note> limited;
    limited.fetchLimit = 2;
    for (const auto& refused : { sortedNotes, limited })
        EXPECT_THROW(context->visitProperties(refused, noteColumns, [](const ModelContext::PropertyRowView&) {}),
            PersistenceError);
}

// A to-one relationship reads as the related row's key, stored or pending,
// and none while it points at nothing saved; `heldModels` lists what the
// context holds without loading anything.
TEST_F(ModelContextTest, PropertyRowsReadToOneKeysAndHeldModelsListWhatIsLoaded)
{
    auto note = saved(QStringLiteral("meeting"), 1);
    auto linked = addRecording(note, QStringLiteral("spoken"));
    context->save();
    const qint64 noteKey = note->persistentModelID().primaryKey;
    const qint64 linkedKey = linked->persistentModelID().primaryKey;
    const qint64 transcriptionKey = linked->transcription()->persistentModelID().primaryKey;
    const QStringList columns { QStringLiteral("note"), QStringLiteral("transcription") };
    auto keysOf = [&](qint64 key) -> std::pair<std::optional<qint64>, std::optional<qint64>> {
        for (const auto& row : context->fetchProperties(FetchDescriptor<NoteRecording> {}, columns))
            if (row.key == key)
                return { row.value<qint64>(0), row.value<qint64>(1) };
        return { std::nullopt, std::nullopt };
    };
    EXPECT_EQ(keysOf(linkedKey), std::pair(std::optional(noteKey), std::optional(transcriptionKey)));

    // Pending: unlinked from its note, linked to an unsaved transcription.
    note->removeFromRecordings(linked);
    linked->setTranscription(std::make_shared<LocalTranscription>());
    EXPECT_EQ(keysOf(linkedKey), std::pair(std::optional<qint64>(), std::optional<qint64>()));
    context->rollback();
    EXPECT_EQ(keysOf(linkedKey), std::pair(std::optional(noteKey), std::optional(transcriptionKey)));

    const auto heldKeys = [&] {
        std::vector<qint64> keys;
        for (const auto& held : context->heldModels(NoteRecording::entityDescription()))
            keys.push_back(held->persistentModelID().primaryKey);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    EXPECT_EQ(heldKeys(), std::vector<qint64> { linkedKey });
    auto unsaved = std::make_shared<NoteRecording>();
    context->insert(unsaved);
    EXPECT_EQ(heldKeys(), (std::vector<qint64> { 0, linkedKey }));
    context->rollback();
    // Let go of everywhere, it is no longer held.
    note.reset();
    linked.reset();
    EXPECT_EQ(heldKeys(), std::vector<qint64> {});
}

// Without a sort, property rows come in key order, also when the store
// answers from an index whose own order differs.
TEST_F(ModelContextTest, UnsortedPropertyRowsComeInKeyOrder)
{
    // Newest first: the list rows' index, led by the update time, holds them backwards.
    saved(QStringLiteral("a"), 3);
    saved(QStringLiteral("b"), 2);
    saved(QStringLiteral("c"), 1);
    FetchDescriptor<Note> all;
    FetchDescriptor<Note> live;
    live.predicate = Where(QStringLiteral("deletedAt")).isNull();
    for (const auto& descriptor : { all, live }) {
        for (const auto reads : { ModelContext::PageReads::mapped, ModelContext::PageReads::copied }) {
            QStringList titles;
            for (const auto& row :
                context->fetchProperties(descriptor, { QStringLiteral("title"), QStringLiteral("isFavorite") }, reads))
                titles << std::get<QString>(row.values[0]);
            EXPECT_EQ(titles, QStringList({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
        }
    }
}

// Enough rows to be read in ranges on several threads: they come as one read
// gives them, pending changes and all, and from one state of the file while
// another connection rewrites every row.
TEST_F(ModelContextTest, SplitPropertyReadsReadAsOneReadFromOneStateOfTheFile)
{
    const int count = int(ModelContext::splitReadMinimumRows) + 300;
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < count; ++i) {
        notes.push_back(makeNote(QStringLiteral("n%1").arg(i)));
        context->insert(notes.back());
    }
    context->save();
    // Pending: a changed title, a deletion, an insert, and a bulk deletion.
    notes[10]->setTitle(QStringLiteral("renamed"));
    context->deleteObject(notes[count - 1]);
    context->insert(makeNote(QStringLiteral("unsaved")));
    context->deleteAll<Note>(Where(QStringLiteral("title")) == QStringLiteral("n2000"));
    notes.clear();

    const auto rowsOf = [](const std::vector<ModelContext::PropertyRow>& rows) {
        std::vector<std::pair<qint64, QString>> out;
        for (const auto& row : rows)
            out.emplace_back(row.key, row.value<QString>(0).value_or(QStringLiteral("-")));
        return out;
    };
    FetchDescriptor<Note> all;
    FetchDescriptor<Note> either; // an OR, which the range of keys must not split
    either.predicate
        = Where(QStringLiteral("title")) == QStringLiteral("n5") || Where(QStringLiteral("deletedAt")).isNull();
    FetchDescriptor<Note> few;
    few.predicate = Where(QStringLiteral("title")) == QStringLiteral("n7");
    for (const auto& descriptor : { all, either, few }) {
        const auto one = rowsOf(context->fetchProperties(descriptor, { QStringLiteral("title") }));
        EXPECT_EQ(rowsOf(context->fetchPropertiesSplit(descriptor, { QStringLiteral("title") })), one);
    }
    EXPECT_EQ(context->fetchPropertiesSplit(all, { QStringLiteral("title") }).size(), size_t(count) - 1);
    context->save();

    // Another connection gives every row the same title, again and again:
    // each read sees one of those states whole.
    std::atomic<bool> stop { false };
    auto db = context->openReaderConnection();
    db->exec("UPDATE ZNOTE SET ZTITLE = 'start'");
    std::thread writer([&] {
        for (int round = 0; !stop; ++round) {
            db->exec(QByteArray("UPDATE ZNOTE SET ZTITLE = 'round " + QByteArray::number(round) + "'").constData());
            // A pause now and then, for reads that see no commit at all.
            if (round % 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QElapsedTimer spent;
    spent.start();
    std::vector<std::pair<size_t, qsizetype>> torn; // rows and titles of a read that is not whole
    for (int reads = 0; reads < 40 && spent.elapsed() < 3000; ++reads) {
        const auto rows = context->fetchPropertiesSplit(all, { QStringLiteral("title") });
        QSet<QString> seen;
        for (const auto& row : rows)
            seen.insert(row.value<QString>(0).value_or(QString()));
        if (rows.size() != size_t(count) - 1 || seen.size() != 1)
            torn.emplace_back(rows.size(), seen.size());
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(torn.empty()) << torn.size() << " reads, the first with " << torn.front().first << " rows and "
                              << torn.front().second << " titles";
}

// Rows loaded by key and copied property reads use a connection of their
// own: they see what the context's connection sees, its commits and other
// writers' alike, deletions included.
TEST_F(ModelContextTest, KeyLoadsAndCopiedReadsSeeTheStoreAsTheContextDoes)
{
    keyLoadsAndCopiedReadsSeeTheStoreAsTheContextDoes();
}

// Held for a long run of copied reads between saves, the context's own
// connection serves them: what they see is the same, also after another
// connection's commit, and after the run.
TEST_F(ModelContextTest, KeyLoadsAndCopiedReadsInAnUnmappedRunSeeTheStoreAsTheContextDoes)
{
    {
        const ModelContext::UnmappedRun run(*context);
        const ModelContext::UnmappedRun nested(*context);
        keyLoadsAndCopiedReadsSeeTheStoreAsTheContextDoes();
    }
    saved(QStringLiteral("after"), 2);
    FetchDescriptor<Note> all;
    const auto rows = context->fetchProperties(all, { QStringLiteral("title") }, ModelContext::PageReads::copied);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<QString>(rows[0].values[0]), QStringLiteral("after"));
}

// Stored keys find their rows in the file and, among what the context
// holds, the objects as they stand: a pending deletion is gone, a pending
// edit matches, an object never saved matches no key.
TEST_F(ModelContextTest, StoredKeysFindTheirRowsAsTheContextHoldsThem)
{
    auto a = saved(QStringLiteral("a"), 1);
    auto b = saved(QStringLiteral("b"), 2);
    auto c = saved(QStringLiteral("c"), 3);
    const auto keyOf = [](const std::shared_ptr<Note>& note) { return note->persistentModelID().primaryKey; };
    const std::vector<qint64> keys { keyOf(c), keyOf(a), keyOf(b), keyOf(c) + 1000 };
    context->insert(makeNote(QStringLiteral("aa unsaved")));
    context->deleteObject(b);
    c->setTitle(QStringLiteral("ab changed"));

    FetchDescriptor<Note> byTitle;
    byTitle.sortBy = { { QStringLiteral("title"), SortOrder::Forward } };
    const struct {
        const char* name;
        Predicate predicate;
        QStringList here;
        QStringList elsewhere; // another context, which sees only what was saved
    } cases[] = {
        { "keys", Predicate::storedKeyIn(keys), { "a", "ab changed" }, { "a", "b", "c" } },
        { "none", Predicate::storedKeyIn({}), {}, {} },
        { "unsaved key", Predicate::storedKeyIn({ 0 }), {}, {} },
        { "and", Predicate::storedKeyIn(keys) && Where(QStringLiteral("title")).contains(QStringLiteral("ab")),
            { "ab changed" }, {} },
        { "or", Predicate::storedKeyIn({ keyOf(a) }) || Where(QStringLiteral("title")) == QStringLiteral("aa unsaved"),
            { "a", "aa unsaved" }, { "a" } },
        { "not", !Predicate::storedKeyIn({ keyOf(a) }), { "aa unsaved", "ab changed" }, { "b", "c" } },
    };
    auto other = container->makeContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchDescriptor<Note> descriptor = byTitle;
        descriptor.predicate = c.predicate;
        EXPECT_EQ(titles(context->fetch(descriptor)), c.here);
        EXPECT_EQ(context->fetchCount(descriptor), c.here.size());
        EXPECT_EQ(titles(other->fetch(descriptor)), c.elsewhere);
    }

    // One statement over the keyed rows, judged as the context holds them:
    // the edited note takes the value with its edit, at the next save.
    EXPECT_EQ(context->updateAll<Note>(Predicate::storedKeyIn(keys), QStringLiteral("isFavorite"), true), 2);
    FetchDescriptor<Note> favourites = byTitle;
    favourites.predicate = Where(QStringLiteral("isFavorite")) == true;
    EXPECT_EQ(titles(container->makeContext()->fetch(favourites)), (QStringList { "a" }));
    context->save();
    EXPECT_EQ(titles(container->makeContext()->fetch(favourites)), (QStringList { "a", "ab changed" }));
}

TEST_F(ModelContextTest, RollbackDropsEveryPendingChange)
{
    auto kept = saved(QStringLiteral("kept"), 1);
    auto doomed = saved(QStringLiteral("doomed"), 2);
    auto recording = addRecording(kept, QStringLiteral("words"));
    context->save();
    std::vector<int> seen;
    auto token = kept->observeAll([&](int property) { seen.push_back(property); });

    auto unsaved = makeNote(QStringLiteral("unsaved"));
    context->insert(unsaved);
    kept->setTitle(QStringLiteral("edited"));
    context->deleteObject(doomed);
    kept->removeFromRecordings(recording);
    EXPECT_TRUE(context->hasChanges());
    seen.clear();

    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(kept->title(), QStringLiteral("kept"));
    EXPECT_FALSE(doomed->PersistentModel::isDeleted());
    EXPECT_EQ(recording->note(), kept);
    EXPECT_EQ(unsaved->modelContext(), nullptr);
    EXPECT_NE(std::find(seen.begin(), seen.end(), int(Note::Title)), seen.end());
    FetchDescriptor<Note> all;
    all.sortBy = { { QStringLiteral("title"), SortOrder::Forward } };
    EXPECT_EQ(titles(context->fetch(all)), (QStringList { "doomed", "kept" }));
    context->save();
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE ORDER BY ZTITLE")), (QStringList { "doomed", "kept" }));
}

TEST_F(ModelContextTest, RollbackExceptKeepsTheEditsPendingBefore)
{
    auto earlier = saved(QStringLiteral("earlier"), 1);
    auto later = saved(QStringLiteral("later"), 2);
    auto gone = saved(QStringLiteral("gone"), 3);
    auto draft = makeNote(QStringLiteral("draft"));
    context->insert(draft);
    earlier->setTitle(QStringLiteral("edited before"));
    const auto before = context->pendingModels();
    ASSERT_EQ(before.size(), 2u);

    // A batch of work that then fails to save: it edits a kept and a new
    // object, inserts one (linked to a kept note), and deletes one.
    earlier->setUserNotes(QStringLiteral("batch notes"));
    later->setTitle(QStringLiteral("batch title"));
    auto inserted = makeNote(QStringLiteral("inserted"));
    context->insert(inserted);
    auto recording = addRecording(draft, QStringLiteral("batch words"));
    auto linked = addRecording(later, QStringLiteral("linked to later"));
    context->deleteObject(gone);

    context->rollbackExcept(before);
    EXPECT_EQ(earlier->title(), QStringLiteral("edited before"));
    EXPECT_EQ(earlier->userNotes(), QStringLiteral("batch notes")); // a kept object keeps all of its changes
    EXPECT_EQ(draft->modelContext(), context);
    EXPECT_TRUE(draft->recordings().empty());
    EXPECT_EQ(later->title(), QStringLiteral("later"));
    EXPECT_TRUE(later->recordings().empty());
    EXPECT_EQ(inserted->modelContext(), nullptr);
    EXPECT_EQ(recording->modelContext(), nullptr);
    EXPECT_EQ(linked->modelContext(), nullptr);
    EXPECT_FALSE(gone->PersistentModel::isDeleted());

    context->save();
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE ORDER BY ZTITLE")),
        (QStringList { "draft", "edited before", "gone", "later" }));
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTERECORDING")), QStringList { "0" });
}

TEST_F(ModelContextTest, AJournalUndoesItsOwnChangesAndKeepsEveryoneElses)
{
    auto edited = saved(QStringLiteral("edited"), 1);
    auto shared = saved(QStringLiteral("shared"), 2);
    auto gone = saved(QStringLiteral("gone"), 3);
    auto draft = makeNote(QStringLiteral("draft"));
    context->insert(draft);
    edited->setTitle(QStringLiteral("edited before")); // pending before the work starts

    std::optional<ChangeJournal> journal(std::in_place, *context);
    EXPECT_EQ(ChangeJournal::of(*context), &*journal);
    // The work: it overwrites an edit, changes a stored value and an unsaved
    // insert, links and inserts, and deletes.
    edited->setTitle(QStringLiteral("work title"));
    shared->setSyncStatus(SyncStatus::syncing);
    draft->setSyncStatus(SyncStatus::syncing);
    auto inserted = makeNote(QStringLiteral("inserted"));
    context->insert(inserted);
    auto recording = addRecording(shared, QStringLiteral("work words"));
    context->deleteObject(gone);
    {
        // While the work waits, others edit the same objects and add their own.
        const ChangeJournal::Pause waiting(&*journal);
        shared->setUserNotes(QStringLiteral("typed meanwhile"));
        draft->setTitle(QStringLiteral("draft renamed"));
        auto theirs = addRecording(edited, QStringLiteral("their words"));
    }
    // The work goes on after the wait.
    shared->setTitle(QStringLiteral("work after the wait"));

    journal->undo();
    EXPECT_TRUE(journal->isEmpty());
    EXPECT_EQ(edited->title(), QStringLiteral("edited before"));
    EXPECT_EQ(shared->title(), QStringLiteral("shared"));
    EXPECT_EQ(shared->syncStatus(), SyncStatus::local);
    EXPECT_EQ(shared->userNotes(), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(draft->syncStatus(), SyncStatus::local);
    EXPECT_EQ(draft->title(), QStringLiteral("draft renamed"));
    EXPECT_EQ(inserted->modelContext(), nullptr);
    EXPECT_EQ(recording->modelContext(), nullptr);
    EXPECT_TRUE(shared->recordings().empty());
    EXPECT_EQ(edited->recordings().size(), 1u);
    EXPECT_FALSE(gone->PersistentModel::isDeleted());

    context->save();
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE || '/' || ZSYNCSTATUSRAW FROM ZNOTE ORDER BY ZTITLE")),
        (QStringList { "draft renamed/local", "edited before/local", "gone/local", "shared/local" }));
    EXPECT_EQ(query(QStringLiteral("SELECT ZUSERNOTES FROM ZNOTE WHERE ZTITLE = 'shared'")),
        QStringList { "typed meanwhile" });
    EXPECT_EQ(query(QStringLiteral("SELECT ZTEXT FROM ZLOCALTRANSCRIPTION")), QStringList { "their words" });

    // A save commits everything: nothing is left to undo after it.
    shared->setTitle(QStringLiteral("saved by someone"));
    context->save();
    journal->undo();
    EXPECT_EQ(shared->title(), QStringLiteral("saved by someone"));
    journal.reset();
    EXPECT_EQ(ChangeJournal::of(*context), nullptr);
}

TEST_F(ModelContextTest, AJournalOpenedWhileAnotherWaitsUndoesItsWorkAlone)
{
    auto roundNote = saved(QStringLiteral("round"), 1);
    auto typed = saved(QStringLiteral("typed"), 2);
    std::optional<ChangeJournal> round(std::in_place, *context);
    roundNote->setSyncStatus(SyncStatus::syncing);
    {
        const ChangeJournal::Pause waiting(&*round);
        typed->setUserNotes(QStringLiteral("typed meanwhile"));
        // Short work while the round waits: it keeps a journal of its own.
        std::optional<ChangeJournal> import(std::in_place, *context);
        EXPECT_EQ(ChangeJournal::of(*context), &*import);
        auto imported = makeNote(QStringLiteral("imported"));
        context->insert(imported);
        typed->setTitle(QStringLiteral("renamed by the import"));
        import->undo();
        EXPECT_EQ(imported->modelContext(), nullptr);
        EXPECT_EQ(typed->title(), QStringLiteral("typed"));
        EXPECT_EQ(typed->userNotes(), QStringLiteral("typed meanwhile"));
        EXPECT_EQ(roundNote->syncStatus(), SyncStatus::syncing);
        import.reset();
        EXPECT_EQ(ChangeJournal::of(*context), &*round);
    }
    round->undo();
    EXPECT_EQ(roundNote->syncStatus(), SyncStatus::local);
    EXPECT_EQ(typed->userNotes(), QStringLiteral("typed meanwhile"));

    // A save empties every journal of the context.
    roundNote->setSyncStatus(SyncStatus::syncing);
    {
        ChangeJournal import(*context);
        typed->setTitle(QStringLiteral("saved"));
        context->save();
        import.undo();
    }
    round->undo();
    EXPECT_EQ(roundNote->syncStatus(), SyncStatus::syncing);
    EXPECT_EQ(typed->title(), QStringLiteral("saved"));
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE || '/' || ZUSERNOTES FROM ZNOTE ORDER BY ZTITLE")),
        (QStringList { "round/", "saved/typed meanwhile" }));
}

TEST_F(ModelContextTest, DeletesCascadeAndNullifyAsDeclared)
{
    auto note = saved(QStringLiteral("with recordings"), 1);
    auto first = addRecording(note, QStringLiteral("one"));
    auto second = addRecording(note, QStringLiteral("two"));
    saved(QStringLiteral("bystander"), 2);
    addRecording(context->fetch(FetchDescriptor<Note> {}).back(), QStringLiteral("kept"));
    context->save();
    auto rows = [&] {
        return query(QStringLiteral("SELECT (SELECT COUNT(*) FROM ZNOTE) || (SELECT COUNT(*) FROM ZNOTERECORDING) || "
                                    "(SELECT COUNT(*) FROM ZLOCALTRANSCRIPTION)"))
            .value(0);
    };
    ASSERT_EQ(rows(), "233");

    // A transcription goes alone; its recording stays and forgets it.
    auto transcription = second->transcription();
    context->deleteObject(transcription);
    EXPECT_EQ(second->transcription(), nullptr);
    context->save();
    EXPECT_EQ(rows(), "232");
    EXPECT_EQ(query(QStringLiteral("SELECT quote(ZTRANSCRIPTION) FROM ZNOTERECORDING WHERE Z_PK = %1")
                        .arg(second->persistentModelID().primaryKey)),
        QStringList { "NULL" });

    // A recording goes with its transcription; its note forgets it.
    context->deleteObject(first);
    EXPECT_TRUE(first->transcription()->isDeleted());
    EXPECT_EQ(note->recordings(), (std::vector<std::shared_ptr<NoteRecording>> { second }));
    context->save();
    EXPECT_EQ(rows(), "221");

    // Put back two transcribed recordings, then delete the note from a
    // context that never loaded them: five rows go, the bystander stays.
    addRecording(note, QStringLiteral("three"));
    second->setTranscription(std::make_shared<LocalTranscription>());
    second->transcription()->setText(QStringLiteral("again"));
    context->save();
    ASSERT_EQ(rows(), "233");
    auto other = container->makeContext();
    FetchDescriptor<Note> byId;
    byId.predicate = Where(QStringLiteral("id")) == note->id();
    other->deleteObject(other->fetch(byId).front());
    other->save();
    EXPECT_EQ(rows(), "111");

    // The first context learns of it at its next fetch.
    EXPECT_EQ(titles(context->fetch(FetchDescriptor<Note> {})), QStringList { "bystander" });
    EXPECT_TRUE(note->PersistentModel::isDeleted()); // Note::isDeleted is the soft deletion
    EXPECT_TRUE(second->isDeleted());
}

TEST_F(ModelContextTest, IdentifiersAreUniquePerModel)
{
    auto first = saved(QStringLiteral("first"), 1);
    auto twin = makeNote(QStringLiteral("twin"));
    twin->setId(first->id());
    context->insert(twin);
    try {
        context->save();
        ADD_FAILURE() << "saved a second note with the same id";
    } catch (const PersistenceError& error) {
        EXPECT_EQ(error.sqliteCode(), SQLITE_CONSTRAINT);
    }
    // Nothing was written and the insert is still pending.
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE")), QStringList { "first" });
    EXPECT_EQ(context->insertedModels().size(), 1u);
    twin->setId(QUuid::createUuid());
    context->save();
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE")), QStringList { "2" });

    // The same id in another model is no clash.
    auto revision = std::make_shared<NoteRevision>();
    revision->setId(first->id());
    context->insert(revision);
    EXPECT_NO_THROW(context->save());
}

TEST_F(ModelContextTest, ObserversHearOnlyTheirAttribute)
{
    auto note = saved(QStringLiteral("observed"), 1);
    int titleCalls = 0;
    int favouriteCalls = 0;
    bool deleted = false;
    auto titleToken = note->observe(Note::Title, [&] { ++titleCalls; });
    auto favouriteToken = note->observe(Note::IsFavorite, [&] { ++favouriteCalls; });
    auto allToken = note->observeAll([&](int p) { deleted = deleted || p == PersistentModel::objectDeletedProperty; });

    note->setTitle(QStringLiteral("one"));
    note->setTitle(QStringLiteral("two"));
    EXPECT_EQ(titleCalls, 2);
    EXPECT_EQ(favouriteCalls, 0);
    favouriteToken.cancel();
    note->setIsFavorite(true);
    EXPECT_EQ(favouriteCalls, 0);
    context->save();

    // Another writer's change is announced when this context merges it.
    auto other = container->makeContext();
    auto theirs = other->fetch(FetchDescriptor<Note> {}).front();
    theirs->setTitle(QStringLiteral("from elsewhere"));
    other->save();
    EXPECT_TRUE(context->refreshFromStore());
    EXPECT_EQ(note->title(), QStringLiteral("from elsewhere"));
    EXPECT_EQ(titleCalls, 3);

    context->deleteObject(note);
    EXPECT_TRUE(deleted);
}

// What a failed save's forensics and a pull's spill files are placed by:
// the file of a store on disk, nothing for one in memory.
TEST_F(ModelContextTest, AContextNamesItsStoreFileAndNoneInMemory)
{
    EXPECT_EQ(context->storePath(), QFileInfo(storePath()).absoluteFilePath());
    EXPECT_EQ(container->makeContext()->storePath(), context->storePath());
    ModelContainer memory(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
    EXPECT_TRUE(memory.mainContext().storePath().isEmpty());
}

TEST_F(ModelContextTest, ToManyLoadsOnFirstUseOrAheadWithPrefetch)
{
    auto note = saved(QStringLiteral("parent"), 1);
    addRecording(note, QStringLiteral("one"));
    addRecording(note, QStringLiteral("two"));
    context->save();

    // Rows removed behind the contexts' backs, without a change they would
    // notice, show what each one had already loaded.
    auto removeBehind = [&] {
        TestDatabase db(storePath());
        db.exec("DELETE FROM ZLOCALTRANSCRIPTION");
        db.exec("DELETE FROM ZNOTERECORDING");
    };
    auto lazy = container->makeContext();
    auto eager = container->makeContext();
    auto lazyNote = lazy->fetch(FetchDescriptor<Note> {}).front();
    FetchDescriptor<Note> prefetching;
    prefetching.relationshipKeyPathsForPrefetching = { QStringLiteral("recordings.transcription") };
    auto eagerNote = eager->fetch(prefetching).front();
    removeBehind();

    EXPECT_TRUE(lazyNote->recordings().empty());
    const auto recordings = eagerNote->recordings();
    ASSERT_EQ(recordings.size(), 2u);
    QStringList texts;
    for (const auto& r : recordings) {
        ASSERT_TRUE(r->transcription());
        texts << r->transcription()->text();
    }
    texts.sort();
    EXPECT_EQ(texts, (QStringList { "one", "two" }));

    FetchDescriptor<Note> wrong;
    wrong.relationshipKeyPathsForPrefetching = { QStringLiteral("nope") };
    EXPECT_THROW(container->makeContext()->fetch(wrong), PersistenceError);
}

} // namespace
} // namespace corvane::test
