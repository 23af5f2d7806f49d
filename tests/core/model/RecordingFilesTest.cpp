/*
 * Checks on real files in temporary folders how recordings are located, placed and removed. Stored
 * paths are relative to a base folder and are resolved against it, and the recurring rule is that
 * nothing outside that base may be reached, whether through "..", an absolute path, a link or a
 * folder with a similar name. The placing and removing tests compare file contents afterwards,
 * because a refused or failed operation must also leave the existing files as they were.
 */
#include "core/model/RecordingFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Creates missing folders and replaces earlier content. The bytes are on disk on return, as QFile
// closes in its destructor. ASSERT_TRUE needs a function returning void, and on failure it leaves
// this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(RecordingFiles, StoredPathsStayInsideTheBase)
{
    QTemporaryDir root;
    const QString base = root.path() + QStringLiteral("/Documents");
    QDir().mkpath(base + QStringLiteral("/recordings"));
    QDir().mkpath(root.path() + QStringLiteral("/Documents-other"));
    // A link inside the base that leads out of it.
    QFile::link(root.path() + QStringLiteral("/Documents-other"), base + QStringLiteral("/escape"));

    struct Case {
        const char* relative;
        const char* expected; // relative to the base; nullptr: refused
    };
    // Accepted paths come back cleaned of doubled slashes and "." parts, and their folders need
    // not exist yet. "Documents-other" begins with the same text as the base, so comparing plain
    // prefixes would let it through. "escape/A.m4a" looks harmless as text and names no existing
    // file, so it is refused only if the link in its folder part is followed.
    const Case cases[] = {
        { "recordings/A.m4a", "recordings/A.m4a" },
        { "recordings//./A.m4a", "recordings/A.m4a" },
        { "not-yet/made/A.m4a", "not-yet/made/A.m4a" },
        { "", nullptr },
        { ".", nullptr },
        { "../Documents-other/A.m4a", nullptr },
        { "recordings/../../A.m4a", nullptr },
        { "recordings/../A.m4a", nullptr }, // no ".." at all, even one that stays inside
        { "/etc/passwd", nullptr },
        { "escape/A.m4a", nullptr },
    };
    for (const auto& c : cases) {
        const auto resolved = RecordingFiles::pathInside(base, QString::fromUtf8(c.relative));
        if (!c.expected) {
            EXPECT_FALSE(resolved) << c.relative;
            continue;
        }
        // Stops the test before the empty optional would be dereferenced.
        ASSERT_TRUE(resolved) << c.relative;
        EXPECT_EQ(*resolved, base + QLatin1Char('/') + QString::fromUtf8(c.expected));
    }
    // Without a base there is nothing to stay inside, so even the path of the first row is
    // refused.
    EXPECT_FALSE(RecordingFiles::pathInside(QString(), QStringLiteral("recordings/A.m4a")));
}

TEST(RecordingFiles, RelativePathInsideComparesWholeComponents)
{
    QTemporaryDir root;
    const QString base = root.path() + QStringLiteral("/Documents");
    writeFile(base + QStringLiteral("/imports/a.wav"), "x");
    // "Documents2" starts with the full text of the base but is a different folder.
    writeFile(root.path() + QStringLiteral("/Documents2/a.wav"), "x");

    EXPECT_EQ(RecordingFiles::relativePathInside(base, base + QStringLiteral("/imports/a.wav")),
        QStringLiteral("imports/a.wav"));
    // A trailing slash on the base makes no difference to the result.
    EXPECT_EQ(RecordingFiles::relativePathInside(base + QStringLiteral("/"), base + QStringLiteral("/imports/a.wav")),
        QStringLiteral("imports/a.wav"));
    EXPECT_FALSE(RecordingFiles::relativePathInside(base, root.path() + QStringLiteral("/Documents2/a.wav")));
    // The base itself is not a path inside the base.
    EXPECT_FALSE(RecordingFiles::relativePathInside(base, base));
    // Begins with the base and a slash, yet leads out once ".." is resolved.
    EXPECT_FALSE(RecordingFiles::relativePathInside(base, base + QStringLiteral("/../Documents2/a.wav")));
}

TEST(RecordingFiles, PlacingCopiesOverAndMovesOnlyIntoFreeNames)
{
    QTemporaryDir root;
    const QString source = root.path() + QStringLiteral("/in/source.wav");
    const QString destination = root.path() + QStringLiteral("/base/recordings/ID.wav");

    // Copy: creates folders, replaces what is there, keeps the source.
    writeFile(source, "new audio");
    // Different content in the destination makes the replacement visible.
    writeFile(destination, "old audio");
    EXPECT_TRUE(RecordingFiles::place(source, destination, RecordingFiles::Placement::copy));
    EXPECT_EQ(readFile(destination), "new audio");
    EXPECT_EQ(readFile(source), "new audio");
    // No temporary files are left beside it.
    EXPECT_EQ(QDir(root.path() + QStringLiteral("/base/recordings")).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A missing source places nothing and keeps the earlier file.
    EXPECT_FALSE(RecordingFiles::place(root.path() + QStringLiteral("/in/none.wav"), destination,
        RecordingFiles::Placement::copy));
    // The failed copy must not have cost the file that was there before.
    EXPECT_EQ(readFile(destination), "new audio");

    // Move onto an existing file: refused, both files stay.
    writeFile(source, "moved audio");
    // The same destination was replaced by a copy above; a move does not replace it.
    EXPECT_FALSE(RecordingFiles::place(source, destination, RecordingFiles::Placement::move));
    EXPECT_EQ(readFile(source), "moved audio");
    EXPECT_EQ(readFile(destination), "new audio");

    // Move to a free name.
    const QString free = root.path() + QStringLiteral("/base/recordings/OTHER.wav");
    // The refused move left the source in place, so this one can still use it.
    EXPECT_TRUE(RecordingFiles::place(source, free, RecordingFiles::Placement::move));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readFile(free), "moved audio");

    // Source and destination the same file: kept as it is, in both modes.
    EXPECT_TRUE(RecordingFiles::place(free, free, RecordingFiles::Placement::copy));
    EXPECT_TRUE(RecordingFiles::place(free, free, RecordingFiles::Placement::move));
    // Copying a file onto itself by opening the destination for writing first would empty it. For
    // a move, this case is the exception to the rule that the destination must be free.
    EXPECT_EQ(readFile(free), "moved audio");
}

// The result tells whether no file is left at the path, not whether this call deleted one. A
// second removal therefore succeeds as well.
TEST(RecordingFiles, RemoveReportsWhetherTheFileIsGone)
{
    QTemporaryDir root;
    const QString file = root.path() + QStringLiteral("/a.m4a");
    writeFile(file, "x");
    EXPECT_TRUE(RecordingFiles::remove(file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(RecordingFiles::remove(file)); // already gone

    // A folder is not removed as if it were a recording.
    QDir().mkpath(root.path() + QStringLiteral("/folder"));
    // The folder is empty, so it is refused for being a folder and not for its content.
    EXPECT_FALSE(RecordingFiles::remove(root.path() + QStringLiteral("/folder")));
    EXPECT_TRUE(QFileInfo(root.path() + QStringLiteral("/folder")).isDir());
}

TEST(RecordingFiles, RemovingManyStaysInsideTheBase)
{
    QTemporaryDir root;
    const QString base = root.path() + QStringLiteral("/Documents");
    const QString other = root.path() + QStringLiteral("/Documents-other");
    writeFile(base + QStringLiteral("/recordings/A.m4a"), "a");
    writeFile(base + QStringLiteral("/recordings/B.m4a"), "b");
    writeFile(base + QStringLiteral("/kept.m4a"), "k");
    writeFile(other + QStringLiteral("/X.m4a"), "x");
    writeFile(other + QStringLiteral("/T.m4a"), "t");
    // A folder with a recording's name: inside the base, but not removable as a file.
    QDir().mkpath(base + QStringLiteral("/recordings/folder.m4a"));
    // A folder link leading out, and a file link whose target lies outside.
    QFile::link(other, base + QStringLiteral("/escape"));
    QFile::link(other + QStringLiteral("/T.m4a"), base + QStringLiteral("/recordings/L.m4a"));

    // A and B are removed, B through an uncleaned path, and the missing file counts as gone. The
    // paths through the link, through ".." and from the root are skipped without being counted, as
    // is the empty one. L.m4a is a link inside the base and is itself removed. That leaves the
    // folder as the single failure.
    const QStringList paths = { QStringLiteral("recordings/A.m4a"), QStringLiteral("recordings//./B.m4a"),
        QStringLiteral("recordings/missing.m4a"), QStringLiteral("escape/X.m4a"),
        QStringLiteral("../Documents-other/X.m4a"), other + QStringLiteral("/X.m4a"), QStringLiteral("recordings/L.m4a"),
        QStringLiteral("recordings/folder.m4a"), QString() };
    // Only the folder under a recording's name could not be removed.
    EXPECT_EQ(RecordingFiles::removeAllInside(base, paths), 1);

    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/recordings/A.m4a")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/recordings/B.m4a")));
    // QFileInfo::exists() follows links, so isSymLink() is used to ask about the link itself.
    EXPECT_FALSE(QFileInfo(base + QStringLiteral("/recordings/L.m4a")).isSymLink());
    // Removing the link must not touch the file it points to.
    EXPECT_EQ(readFile(other + QStringLiteral("/T.m4a")), "t");
    EXPECT_EQ(readFile(other + QStringLiteral("/X.m4a")), "x");
    EXPECT_EQ(readFile(base + QStringLiteral("/kept.m4a")), "k");
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/recordings/folder.m4a")).isDir());
    // With an empty base all paths are skipped, and skipped paths are not failures.
    EXPECT_EQ(RecordingFiles::removeAllInside(QString(), paths), 0);
}
