/*
 * Exercises a typed key-value store kept in a JSON file, mostly by writing through one instance
 * and reading through a second one opened on the same path. The second instance starts from the
 * file, so it shows what was really stored and not what the first holds in memory. Several tests
 * let another instance act as a foreign writer and check that neither side loses keys. Others
 * compare the file's bytes or count change signals, to tell a write from a call that had nothing
 * to store.
 */
#include "platform/defaults/UserDefaults.h"

#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using corvane::UserDefaults;

namespace {

// The 89 milliseconds are there to show whether a round trip drops the fraction.
const QDateTime kDate = QDateTime::fromString("2026-03-04T05:06:07.089Z", Qt::ISODateWithMs);

// Works as a pair with expectAllTypes: a key added or changed here needs the matching check there.
void writeAllTypes(UserDefaults& d)
{
    d.setBool("b", true);
    // This is 2^53 + 1; passing through a double would turn it into 9007199254740992.
    d.setInteger("i", 9007199254740993LL); // beyond double precision
    d.setDouble("d", 2.5);
    d.setString("s", QString::fromUtf8("héllo"));
    // Empty but not null: it has to come back as a present, empty string and not as an absent key.
    d.setString("empty", QString(""));
    // The length is given because the first byte is zero; taken as a C string, the data would end
    // before it began.
    d.setData("data", QByteArray("\x00\x01\xff", 3));
    d.setDate("date", kDate);
    d.setArray("a", QVariantList{1, QStringLiteral("x"), 1.5, false});
    d.setDictionary("m", QVariantMap{{"k", 3}, {"n", QVariantList{QStringLiteral("y")}}});
}

void expectAllTypes(const UserDefaults& d)
{
    EXPECT_EQ(d.boolValue("b"), true);
    EXPECT_EQ(d.integer("i"), 9007199254740993LL);
    EXPECT_EQ(d.doubleValue("d"), 2.5);
    EXPECT_EQ(d.string("s"), QString::fromUtf8("héllo"));
    ASSERT_TRUE(d.string("empty").has_value());
    EXPECT_TRUE(d.string("empty")->isEmpty());
    EXPECT_EQ(d.data("data"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(d.date("date"), kDate);
    auto a = d.array("a");
    ASSERT_TRUE(a.has_value());
    ASSERT_EQ(a->size(), 4);
    // Element types are checked as well as values: the int 1 comes back as a 64-bit integer, and
    // 1.5 and false keep their own types.
    EXPECT_EQ((*a)[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ((*a)[1].toString(), "x");
    EXPECT_EQ((*a)[2].typeId(), QMetaType::Double);
    EXPECT_EQ((*a)[3].typeId(), QMetaType::Bool);
    auto m = d.dictionary("m");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->value("k").toLongLong(), 3);
    EXPECT_EQ(m->value("n").toList().value(0).toString(), "y");
}

// Rewrites the file in a form our own writes never produce, which shows
// whether it is written again; its new bytes, or none when it cannot be read.
QByteArray rewriteIndented(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Parsing and printing again changes just the layout, so the stored values stay as they were.
    // The file is left closed for the caller to reopen.
    const QByteArray indented = QJsonDocument::fromJson(file.readAll()).toJson(QJsonDocument::Indented);
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(indented);
    file.close();
    return indented;
}

} // namespace

TEST(UserDefaults, EveryTypeSurvivesAFreshLoad)
{
    corvane::test::TestHome home;
    UserDefaults& d = UserDefaults::standard();
    writeAllTypes(d);
    // Opened after the writes, so what it returns has come from disk.
    UserDefaults fresh(d.filePath());
    expectAllTypes(fresh);
}

// Run by the next test in a child process, so the values cross a process.
TEST(UserDefaults, ChildReadsValues)
{
    // In a normal run no values have been prepared for this test, so it steps aside unless the
    // parent set the variable.
    if (qEnvironmentVariableIsEmpty("CORVANE_DEFAULTS_CHILD"))
        GTEST_SKIP() << "runs as a child process only";
    expectAllTypes(UserDefaults::standard());
}

TEST(UserDefaults, AnotherProcessReadsEveryType)
{
    corvane::test::TestHome home;
    writeAllTypes(UserDefaults::standard());
    QProcess child;
    // The child receives this process's environment as it stands now, plus the variable that lets
    // its test run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_DEFAULTS_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UserDefaults.ChildReadsValues"});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    // A skipped test also exits with 0, so the exit code alone would not prove that the values
    // were read. The message above reads the output only on failure, so on success it is still
    // unread here.
    EXPECT_FALSE(child.readAllStandardOutput().contains("SKIPPED"));
}

TEST(UserDefaults, ReadingAsAnotherTypeIsAbsent)
{
    corvane::test::TestHome home;
    UserDefaults& d = UserDefaults::standard();
    d.setString("flag", "true");
    d.setInteger("count", 3);
    d.setBool("on", true);
    // Values are not converted between types: the text "true" is no bool, and the integer 3 is not
    // widened to a double.
    EXPECT_FALSE(d.boolValue("flag").has_value());
    EXPECT_FALSE(d.doubleValue("count").has_value());
    EXPECT_FALSE(d.string("count").has_value());
    EXPECT_FALSE(d.integer("on").has_value());
    EXPECT_FALSE(d.array("flag").has_value());
    EXPECT_FALSE(d.boolValue("missing").has_value());
    EXPECT_TRUE(d.contains("flag"));
    d.remove("flag");
    EXPECT_FALSE(d.contains("flag"));
}

TEST(UserDefaults, TruncatedFileLoadsEmptyAndIsLeftAlone)
{
    corvane::test::TestHome home;
    UserDefaults& d = UserDefaults::standard();
    d.setString("keep", "me");
    QFile file(d.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Half of the text lacks the closing brace, so it no longer parses as JSON.
    const QByteArray truncated = whole.left(whole.size() / 2);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(truncated);
    file.close();

    UserDefaults reread(d.filePath());
    EXPECT_TRUE(reread.keys().isEmpty());
    EXPECT_FALSE(reread.string("keep").has_value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Loading must not replace an unreadable file with an empty one; the remaining bytes stay
    // available for recovery.
    EXPECT_EQ(file.readAll(), truncated);
}

TEST(UserDefaults, SuitesAreSeparateAndNamesAreChecked)
{
    corvane::test::TestHome home;
    UserDefaults* one = UserDefaults::suite("group.one");
    UserDefaults* two = UserDefaults::suite("group.two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Asking for the same suite again returns the same object, so its users share values and
    // signals.
    EXPECT_EQ(UserDefaults::suite("group.one"), one);
    one->setString("k", "1");
    EXPECT_FALSE(two->contains("k"));
    EXPECT_FALSE(UserDefaults::standard().contains("k"));
    // A name with a path in it, an empty one and one with a leading dot are each refused with a
    // null pointer, which callers have to check.
    EXPECT_EQ(UserDefaults::suite("../escape"), nullptr);
    EXPECT_EQ(UserDefaults::suite(""), nullptr);
    EXPECT_EQ(UserDefaults::suite(".hidden"), nullptr);
}

TEST(UserDefaults, ChangeSignalNamesTheKey)
{
    corvane::test::TestHome home;
    UserDefaults& d = UserDefaults::standard();
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setInteger("n", 1);
    d.remove("n");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "n");
}

TEST(UserDefaults, RemovingAnAbsentKeyLeavesTheFileAndWatchersAlone)
{
    corvane::test::TestHome home;
    UserDefaults& d = UserDefaults::standard();
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.remove("missing");
    EXPECT_FALSE(QFile::exists(d.filePath())) << "nothing stored, so nothing to write";

    d.setString("kept", "x");
    QFile file(d.filePath());
    const QByteArray indented = rewriteIndented(file);
    ASSERT_FALSE(indented.isEmpty());
    // Drops the signal from storing "kept", so the counts below start at zero.
    spy.clear();

    d.remove("missing");
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), indented);
    file.close();

    // A key another writer stored since is present, so it is removed.
    UserDefaults other(d.filePath());
    other.setString("theirs", "y");
    // This instance last read the file before "theirs" existed, so removal has to consult the file
    // and not just its own memory.
    d.remove("theirs");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "theirs");
    UserDefaults fresh(d.filePath());
    EXPECT_FALSE(fresh.contains("theirs"));
    EXPECT_EQ(fresh.string("kept"), QString("x"));
}

TEST(UserDefaults, AnotherWritersKeysAreKept)
{
    corvane::test::TestHome home;
    UserDefaults& d = UserDefaults::standard();
    d.setString("mine", "a");
    UserDefaults other(d.filePath());
    other.setString("theirs", "b");
    // Writing out this instance's older view alone would lose "theirs"; the set has to be merged
    // with what the file holds now.
    d.setString("mine", "c");
    UserDefaults fresh(d.filePath());
    EXPECT_EQ(fresh.string("theirs"), QString("b"));
    EXPECT_EQ(fresh.string("mine"), QString("c"));
}

TEST(UserDefaults, SettingWhatTheFileSaysLeavesItButTellsWatchers)
{
    corvane::test::TestHome home;
    UserDefaults& d = UserDefaults::standard();
    d.setString("kept", "x");
    d.setInteger("n", 1);
    QFile file(d.filePath());
    const QByteArray indented = rewriteIndented(file);
    ASSERT_FALSE(indented.isEmpty());
    // Attached after the setup, so the two signals counted belong to the repeated sets.
    QSignalSpy spy(&d, &UserDefaults::changed);

    d.setString("kept", "x");
    d.setInteger("n", 1);
    EXPECT_EQ(spy.count(), 2);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), indented);
    file.close();

    // The same number as another type is another stored value.
    d.setDouble("n", 1.0);
    UserDefaults fresh(d.filePath());
    // An integer 1 and a double 1.0 compare equal as numbers, so the type must take part in
    // deciding whether a write is needed.
    EXPECT_EQ(fresh.value("n").typeId(), QMetaType::Double);
    EXPECT_EQ(fresh.string("kept"), QString("x"));
}

TEST(UserDefaults, ABatchWritesOnceItsLastEndsAndKeepsAnotherWritersKeys)
{
    corvane::test::TestHome home;
    UserDefaults& d = UserDefaults::standard();
    d.setString("before", "0");
    // Opens a new instance on each call, so every use shows the file as it is at that moment.
    const auto stored = [&] { return std::make_unique<UserDefaults>(d.filePath()); };
    {
        const UserDefaults::WriteBatch outer(d);
        d.setString("a", "1");
        d.remove("before");
        {
            // The end of this nested batch must not write, as the outer one is still open; the
            // file checks that follow it depend on that.
            const UserDefaults::WriteBatch inner(d);
            d.setInteger("n", 2);
        }
        // Read back as set, not yet in the file.
        EXPECT_EQ(d.string("a"), QString("1"));
        EXPECT_FALSE(d.contains("before"));
        EXPECT_EQ(d.integer("n"), 2);
        EXPECT_FALSE(stored()->contains("a"));
        EXPECT_EQ(stored()->string("before"), QString("0"));

        // Another writer meanwhile: read again, what the batch holds still reads as set.
        stored()->setString("theirs", "t");
        // Reloading takes in the other writer's key and then lays the batch's pending sets and
        // removals over it. Without the second step "a" would vanish and "before" would return.
        d.reload();
        EXPECT_EQ(d.string("theirs"), QString("t"));
        EXPECT_EQ(d.string("a"), QString("1"));
        EXPECT_FALSE(d.contains("before"));
    }
    // The outer batch ended at the brace above, which is when its changes were written, merged
    // with "theirs".
    const auto after = stored();
    EXPECT_EQ(after->string("a"), QString("1"));
    EXPECT_EQ(after->integer("n"), 2);
    EXPECT_EQ(after->string("theirs"), QString("t"));
    EXPECT_FALSE(after->contains("before"));

    // Outside a batch every set is written at once again.
    d.setString("a", "2");
    EXPECT_EQ(stored()->string("a"), QString("2"));
}
