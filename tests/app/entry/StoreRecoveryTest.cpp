#include "app/entry/StoreBootstrap.h"
#include "core/sync/SyncClient.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/FakeClock.h"

namespace corvane::test {

namespace {

// A library as a user's machine holds it: synced notes with long bodies and
// one written offline that never reached the server.
class StoreRecoveryTest : public StartupFixture {
protected:
    static constexpr int kSynced = 40;

    static QString body(int i) { return QStringLiteral("Body %1 ").arg(i).repeated(300); }

    static void writeLibrary(const QString& path)
    {
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        ModelContext& context = container.mainContext();
        auto offline = std::make_shared<Note>();
        offline->setTitle(QStringLiteral("Offline"));
        offline->setUserNotes(QStringLiteral("Written on the train, never synced"));
        offline->setSyncStatusRaw(QStringLiteral("local"));
        context.insert(offline);
        for (int i = 0; i < kSynced; ++i) {
            auto note = std::make_shared<Note>();
            note->setTitle(QStringLiteral("Synced %1").arg(i, 2, 10, QLatin1Char('0')));
            note->setUserNotes(body(i));
            note->setServerId(note->id());
            note->setSyncStatusRaw(QStringLiteral("synced"));
            context.insert(note);
        }
        context.save();
    }

    static void removeSideFiles(const QString& path)
    {
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    }

    // The library alone in a clean store folder, and a copy of it as an
    // older mirror when asked for.
    void writeLibraryAndMirror(bool mirror)
    {
        QDir(storeFolder()).removeRecursively();
        writeLibrary(storePath());
        removeSideFiles(storePath());
        if (!mirror)
            return;
        QDir().mkpath(QFileInfo(mirrorPath()).absolutePath());
        ASSERT_TRUE(QFile::copy(storePath(), mirrorPath()));
        setModified(mirrorPath(), at(0));
    }

    static void overwrite(const QString& path, qint64 offset, int bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(offset);
        file.write(QByteArray(bytes, char(0x5a)));
    }

    StoreBootstrap::Result open()
    {
        StoreBootstrap::Options options;
        options.bundleIdentifier = QStringLiteral("io.velbor.lumenscribe.debug");
        options.applicationSupport = support();
        options.defaults = &defaults();
        options.log = log.sink();
        options.clock = &clock;
        return StoreBootstrap(std::move(options)).run();
    }

    // Title, body and sync status of each note in the opened store.
    static QStringList notes(const QString& path)
    {
        return query(path,
            QStringLiteral("SELECT ZTITLE || '|' || ZSYNCSTATUSRAW || '|' || length(ZUSERNOTES) FROM ZNOTE "
                           "ORDER BY ZTITLE"));
    }

    RecordingLog log;
    FakeClock clock { QDateTime(QDate(2026, 12, 15), QTime(19, 27, 45), Qt::UTC) };
};

} // namespace

// Each way a file is found damaged at launch, with and without a mirror
// that holds the library: the never-synced note comes back, as local.
TEST_F(StoreRecoveryTest, ADamagedStoreGivesBackItsReadableNotes)
{
    struct Case {
        const char* name;
        bool mirror;
        std::function<void(const QString& store)> damage;
        QString reason;
        bool allNotes; // every note comes back
    };
    const std::vector<Case> cases {
        { "cut to half, mirror", true,
            [](const QString& store) { ASSERT_TRUE(QFile::resize(store, QFileInfo(store).size() / 2)); },
            QStringLiteral("schema_repair"), true },
        { "schema page overwritten, no mirror", false,
            [](const QString& store) {
                const qint64 size = QFileInfo(store).size();
                for (const qint64 offset : { qint64(2 * 4096), qint64(3 * 4096), size / 2 })
                    overwrite(store, offset, 512);
            },
            QStringLiteral("schema_repair"), false },
        { "foreign file, mirror", true,
            [](const QString& store) {
                QFile::remove(store);
                exec(store, QStringLiteral("CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('x')"));
            },
            QStringLiteral("container_open"), true },
        // An emptied file would open as a new library and then be mirrored
        // over the notes.
        { "emptied to 0 bytes, mirror", true, [](const QString& store) { ASSERT_TRUE(QFile::resize(store, 0)); },
            QStringLiteral("empty_store"), true },
        { "no tables left, mirror", true,
            [](const QString& store) {
                QFile::remove(store);
                exec(store, QStringLiteral("CREATE TABLE t (x); DROP TABLE t"));
                ASSERT_GT(QFileInfo(store).size(), 0);
            },
            QStringLiteral("empty_store"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeLibraryAndMirror(c.mirror);
        const QStringList before = notes(storePath());
        ASSERT_EQ(before.size(), kSynced + 1);
        c.damage(storePath());
        removeSideFiles(storePath());
        setModified(storePath(), at(10));
        log.records.clear();

        StoreBootstrap::Result result = open();

        ASSERT_TRUE(result.container);
        EXPECT_EQ(log.matching(QStringLiteral("Persistence store quarantined"))
                      .value(0)
                      .metadata.value(QStringLiteral("reason")),
            c.reason);
        ASSERT_TRUE(result.recovery);
        const QStringList after = notes(storePath());
        EXPECT_EQ(result.recovery->notes, after.size());
        EXPECT_TRUE(after.contains(QStringLiteral("Offline|local|34"))) << after.join(u'\n').toStdString();
        if (c.allNotes) {
            QStringList expected = before;
            expected.replaceInStrings(QStringLiteral("|synced|"), QStringLiteral("|local|"));
            EXPECT_EQ(after, expected);
        } else {
            EXPECT_TRUE(result.recovery->readByPage);
            EXPECT_GT(after.size(), kSynced / 2);
        }
        // What came back holds its whole text.
        for (const QString& row : after) {
            if (row.startsWith(QStringLiteral("Synced "))) {
                EXPECT_EQ(row.section(u'|', 2).toInt(), body(row.mid(7, 2).toInt()).size()) << row.toStdString();
            }
        }
        // The notes that were synced wait for the pull to confirm them.
        EXPECT_EQ(defaults().array(SyncClient::recoveredNoteIdsKey).value_or(QVariantList()).size(),
            qsizetype(after.size() - 1));
        // The file moved aside is kept exactly as the damage left it, and
        // the user is told where.
        EXPECT_TRUE(QFileInfo::exists(result.quarantinedTo));
        const auto notice = StoreBootstrap::recoveryNotice(result);
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->second.contains(QStringLiteral("%1 notes were recovered").arg(after.size())))
            << notice->second.toStdString();
        EXPECT_TRUE(notice->second.contains(result.quarantinedTo));
        // The store opens again at the next launch with nothing moved aside.
        result.container.reset();
        StoreBootstrap::Result again = open();
        EXPECT_FALSE(again.recovery);
        EXPECT_EQ(notes(storePath()), after);
    }
}

// An empty store is damage only while the mirror holds notes: a library
// emptied by deletes and purges keeps its tables, and its mirror follows it.
TEST_F(StoreRecoveryTest, AnEmptyLibraryWithNothingToSaveOpensAsUsual)
{
    struct Case {
        const char* name;
        std::function<void(const QString& store)> empty;
        bool mirror;
        int mirrorNotesAfter; // -1: no mirror
    };
    const std::vector<Case> cases {
        { "every note purged, mirror", [](const QString& store) { exec(store, QStringLiteral("DELETE FROM ZNOTE")); },
            true, 0 },
        { "0 bytes, no mirror", [](const QString& store) { ASSERT_TRUE(QFile::resize(store, 0)); }, false, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeLibraryAndMirror(c.mirror);
        c.empty(storePath());
        removeSideFiles(storePath());
        setModified(storePath(), at(10));

        StoreBootstrap::Result result = open();

        ASSERT_TRUE(result.container);
        EXPECT_FALSE(result.recovery);
        EXPECT_FALSE(StoreBootstrap::recoveryNotice(result));
        EXPECT_TRUE(filesIn(storeFolder()).filter(QStringLiteral(".unopenable-")).isEmpty());
        EXPECT_TRUE(notes(storePath()).isEmpty());
        if (c.mirrorNotesAfter >= 0)
            EXPECT_EQ(notes(mirrorPath()).size(), c.mirrorNotesAfter);
        else
            EXPECT_FALSE(StoreBootstrap::holdsNotes(mirrorPath()));
    }
}

TEST_F(StoreRecoveryTest, AnOrdinaryLaunchTellsNothing)
{
    writeLibrary(storePath());
    const StoreBootstrap::Result result = open();
    ASSERT_TRUE(result.container);
    EXPECT_FALSE(result.recovery);
    EXPECT_FALSE(StoreBootstrap::recoveryNotice(result));
}

} // namespace corvane::test
