/*
 * Registers, inspects and removes a desktop autostart entry inside a temporary home, then checks
 * the file on disk as well as the status the service reports. The status is read from the entry's
 * content, so the tests can overwrite a registered entry by hand and ask again. Exec quoting is
 * checked apart from any file through the static execValue.
 */
#include "platform/autostart/LoginItemService.h"
#include "tests/support/TestHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvane {
namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString& path, const QByteArray& text)
{
    // The file is closed and flushed when it goes out of scope, so the service reads the full text
    // afterwards.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(XdgAutostartService, RegisterWritesAnEntryAndUnregisterRemovesIt)
{
    test::TestHome home;
    XdgAutostartService service(QStringLiteral("io.velbor.test"), QStringLiteral("Corvane"),
        QStringLiteral("/opt/My Apps/Corvane.app/Contents/MacOS/corvane"));
    EXPECT_EQ(service.status(), LoginItemService::Status::notRegistered);
    // Unregistering what is not there is not an error.
    EXPECT_EQ(service.unregisterItem(), std::nullopt);

    // An empty optional means success here; a value describes the failure.
    ASSERT_EQ(service.registerItem(), std::nullopt);
    EXPECT_EQ(service.entryPath(), home.configHome() + QStringLiteral("/autostart/io.velbor.test.desktop"));
    const QString entry = readAll(service.entryPath());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The leading and trailing newlines make the match cover a whole line, not part of another
    // key.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/My Apps/Corvane.app/Contents/MacOS/corvane\"\n")));
    EXPECT_EQ(service.status(), LoginItemService::Status::enabled);

    ASSERT_EQ(service.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(service.entryPath()));
    EXPECT_EQ(service.status(), LoginItemService::Status::notRegistered);
}

TEST(XdgAutostartService, AnEntrySwitchedOffByTheDesktopIsNotEnabled)
{
    test::TestHome home;
    XdgAutostartService service(
        QStringLiteral("io.velbor.test"), QStringLiteral("Corvane"), QStringLiteral("/bin/true"));
    ASSERT_EQ(service.registerItem(), std::nullopt);
    // The last case puts Hidden=true under another group, where it must not count: keys outside
    // [Desktop Entry] do not affect the status.
    const QList<std::pair<QByteArray, LoginItemService::Status>> cases = {
        { "[Desktop Entry]\nType=Application\nExec=/bin/true\nHidden=true\n", LoginItemService::Status::notRegistered },
        { "[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n",
            LoginItemService::Status::notRegistered },
        { "[Desktop Entry]\nExec=/bin/true\n[Other]\nHidden=true\n", LoginItemService::Status::enabled },
    };
    for (const auto& [text, status] : cases) {
        // Registering first matters, since QFile creates no missing folders.
        writeFile(service.entryPath(), text);
        EXPECT_EQ(service.status(), status) << text.toStdString();
    }
}

TEST(XdgAutostartService, ExecQuotesReservedCharacters)
{
    EXPECT_EQ(
        XdgAutostartService::execValue(QStringLiteral("/usr/bin/corvane")), QStringLiteral("\"/usr/bin/corvane\""));
    // Two layers of escaping apply. Quoting turns $ into \$, then the string-value layer doubles
    // that backslash, giving \\$. A percent sign is doubled because it would otherwise begin a
    // field code.
    EXPECT_EQ(XdgAutostartService::execValue(QStringLiteral("/a b/$x \"q\" 100%")),
        QStringLiteral("\"/a b/\\\\$x \\\\\"q\\\\\" 100%%\""));
    // One backslash becomes two by quoting and four by the second layer.
    EXPECT_EQ(XdgAutostartService::execValue(QStringLiteral("/a\\b")), QStringLiteral("\"/a\\\\\\\\b\""));
}

TEST(XdgAutostartService, RefusesAPathThatWouldBreakTheEntry)
{
    test::TestHome home;
    // The newline would end the Exec line and turn the rest of the path into a key of its own, so
    // registration must fail and leave no file.
    XdgAutostartService service(
        QStringLiteral("io.velbor.test"), QStringLiteral("Corvane"), QStringLiteral("/tmp/x\nHidden=true"));
    EXPECT_TRUE(service.registerItem().has_value());
    EXPECT_FALSE(QFile::exists(service.entryPath()));
}

} // namespace
} // namespace corvane
