/*
 * Builds small application bundles in temporary folders and checks when Bundle::enclosing
 * recognises one from the path of an executable inside it. Recognition depends on the exact folder
 * names and on a readable plist with a non-empty string identifier. Symbolic links are followed to
 * the real file, while a copy is judged by where it lies. The last test looks at the bundle
 * produced by the build itself.
 */
#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using corvane::Bundle;

namespace {

// The argument is a whole key and value pair placed beside CFBundleName; an empty one gives a
// valid plist without an identifier.
QString plist(const QString& identifierEntry)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>CFBundleName</key><string>Corvane</string>%1</dict></plist>\n")
        .arg(identifierEntry);
}

// Lays out <root>/<app>/<contents>/<macos>/tool with an Info.plist.
QString makeBundle(
    const QString& root, const QString& app, const QString& contents, const QString& macos, const QString& plistText)
{
    // Both files are closed when the function returns, so the caller can look up the bundle at
    // once. The tool gets no execute permission; the lookup works from its path.
    const QString exeDir = root + "/" + app + "/" + contents + "/" + macos;
    QDir().mkpath(exeDir);
    QFile info(root + "/" + app + "/" + contents + "/Info.plist");
    info.open(QIODevice::WriteOnly);
    info.write(plistText.toUtf8());
    QFile exe(exeDir + "/tool");
    exe.open(QIODevice::WriteOnly);
    exe.write("#!/bin/sh\n");
    return exeDir + "/tool";
}

const QString kId = QStringLiteral("<key>CFBundleIdentifier</key><string>io.velbor.lumenscribe.debug</string>");

} // namespace

TEST(Bundle, HostRuleTable)
{
    struct Case {
        const char* name;
        QString app, contents, macos, plistText;
        bool found;
    };
    // Each rejected row differs from the first in a single respect, so a failing name points at
    // the rule that broke. A new row should keep to that.
    const Case cases[] = {
        { "proper layout", "Corvane.app", "Contents", "MacOS", plist(kId), true },
        { "lower-case macos", "Corvane.app", "Contents", "macos", plist(kId), false },
        { "lower-case contents", "Corvane.app", "contents", "MacOS", plist(kId), false },
        { "capitalised extension", "Corvane.App", "Contents", "MacOS", plist(kId), false },
        { "plain folder", "Corvane", "Contents", "MacOS", plist(kId), false },
        { "no identifier", "Corvane.app", "Contents", "MacOS", plist(QString()), false },
        { "empty identifier", "Corvane.app", "Contents", "MacOS",
            plist("<key>CFBundleIdentifier</key><string></string>"), false },
        { "identifier not a string", "Corvane.app", "Contents", "MacOS",
            plist("<key>CFBundleIdentifier</key><integer>4</integer>"), false },
        { "broken plist", "Corvane.app", "Contents", "MacOS", "<plist><dict><key>", false },
    };
    for (const Case& c : cases) {
        // A new folder for each row keeps one layout from being found in place of another.
        QTemporaryDir dir;
        const QString exe = makeBundle(dir.path(), c.app, c.contents, c.macos, c.plistText);
        auto bundle = Bundle::enclosing(exe);
        EXPECT_EQ(bundle.has_value(), c.found) << c.name;
        // EXPECT_EQ does not stop the test, so this guard prevents reading an empty optional after
        // a mismatch.
        if (bundle && c.found) {
            EXPECT_EQ(bundle->identifier().value_or(QString()), "io.velbor.lumenscribe.debug") << c.name;
            // The reported path has its links resolved. Where the temporary folder is itself
            // reached through a link, comparing with dir.path() would fail.
            EXPECT_EQ(bundle->path(), QDir(dir.path()).canonicalPath() + "/" + c.app) << c.name;
            EXPECT_EQ(bundle->infoString("CFBundleName").value_or(QString()), "Corvane");
        }
    }
}

TEST(Bundle, SymbolicLinkElsewhereFindsTheRealBundle)
{
    QTemporaryDir dir;
    const QString exe = makeBundle(dir.path(), "Corvane.app", "Contents", "MacOS", plist(kId));
    QDir().mkpath(dir.path() + "/bin");
    ASSERT_TRUE(QFile::link(exe, dir.path() + "/bin/tool"));
    // The link's own folder has no bundle around it, so this succeeds through the link's target
    // alone.
    auto bundle = Bundle::enclosing(dir.path() + "/bin/tool");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->identifier().value_or(QString()), "io.velbor.lumenscribe.debug");
}

TEST(Bundle, CopyInPlainFolderIsNotABundle)
{
    QTemporaryDir dir;
    const QString exe = makeBundle(dir.path(), "Corvane.app", "Contents", "MacOS", plist(kId));
    QDir().mkpath(dir.path() + "/bin");
    // QFile::copy makes an independent file, so nothing leads from bin back to the bundle it came
    // from.
    ASSERT_TRUE(QFile::copy(exe, dir.path() + "/bin/tool"));
    EXPECT_FALSE(Bundle::enclosing(dir.path() + "/bin/tool").has_value());
    EXPECT_FALSE(Bundle::enclosing(dir.path() + "/missing").has_value());
}

TEST(Bundle, BuiltBundleFolderCarriesTheDevelopmentIdentity)
{
    // The macro has to be a string literal, since it is joined with "/corvane" at compile time.
    auto bundle = Bundle::enclosing(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane"));
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->identifier().value_or(QString()), "io.velbor.lumenscribe.debug");
    EXPECT_TRUE(bundle->infoString("CFBundleShortVersionString").has_value());
    // The ingest token is never a bundle key: it is read from the keyring,
    // the environment or the settings file.
    EXPECT_FALSE(bundle->infoString("AxiomAPIToken").has_value());
}
