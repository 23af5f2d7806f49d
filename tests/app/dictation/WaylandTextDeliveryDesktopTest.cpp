#include "app/dictation/DictationTextDelivery.h"
#include "app/dictation/QtPasteboard.h"
#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/session/RemoteDesktopKeyboard.h"
#include "platform/session/SessionCapabilities.h"
#include "platform/x11/X11Workspace.h"
#include "tests/app/dictation/DeliveryTargets.h"
#include "tests/support/HeadlessGnomeSession.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A GTK4 editor, one text view with the focus, that prints a JSON line when
// the window manager gives its window the focus or takes it away and whenever its text changes. Native
// Wayland unless GDK_BACKEND says x11.
constexpr const char* kEditor = R"(
import gi, json, os, sys
gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gtk, GLib
Gtk.init()
def say(**line):
    print(json.dumps(line), flush=True)
window = Gtk.Window(title=sys.argv[1])
window.set_default_size(600, 400)
view = Gtk.TextView()
window.set_child(view)
text = view.get_buffer()
text.connect("changed", lambda b: say(text=b.get_text(b.get_start_iter(), b.get_end_iter(), True)))
def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    if line.strip() == "minimize":
        window.minimize()
    return True
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
window.present()
view.grab_focus()
# The window manager's focus; GTK's is-active waits for a keyboard, which a
# headless compositor has only once a virtual one is made.
window.connect("notify::is-active", lambda w, _: say(keyboard=w.is_active()))
surface = window.get_surface()
surface.connect("notify::state", lambda s, _: say(active=bool(s.get_state() & Gdk.ToplevelState.FOCUSED)))
say(active=bool(surface.get_state() & Gdk.ToplevelState.FOCUSED))
say(pid=os.getpid())
loop = GLib.MainLoop()
loop.run()
)";

// The editor as a child, its lines read as they come.
class Editor {
public:
    Editor(const QProcessEnvironment& environment, const QString& script, const QString& title)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), { script, title });
    }
    ~Editor()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    qint64 pid() const { return m_process.processId(); }
    void minimize()
    {
        m_process.write("minimize\n");
        m_process.waitForBytesWritten(1000);
    }
    bool active()
    {
        read();
        return m_active;
    }
    // GTK's own focus: the keyboard's, which keys need.
    bool keyboardFocus()
    {
        read();
        return m_keyboard;
    }
    QString text()
    {
        read();
        return m_text;
    }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
            if (line.contains(QLatin1String("active")))
                m_active = line.value(QLatin1String("active")).toBool();
            if (line.contains(QLatin1String("keyboard")))
                m_keyboard = line.value(QLatin1String("keyboard")).toBool();
            if (line.contains(QLatin1String("text")))
                m_text = line.value(QLatin1String("text")).toString();
        }
    }

    QProcess m_process;
    bool m_active = false;
    bool m_keyboard = false;
    QString m_text;
};

TEST(WaylandTextDelivery, DictatedTextReachesAWaylandEditorThroughTheRemoteDesktopPortal)
{
    CORVANE_REQUIRE_HEADLESS_GNOME(session);
    ASSERT_TRUE(session.enterInProcessWithXWayland());

    QTemporaryDir scripts;
    QFile script(scripts.filePath(QStringLiteral("editor.py")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(kEditor);
    script.close();

    // The keyboard session first, as the app asks for it at its start.
    QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("wayland-keys"));
    SessionDetector detector(session.environment(), bus);
    ASSERT_TRUE(waitUntil(
        [&] { return detector.capabilities().route(SessionCapability::synthesizedKeys) == CapabilityRoute::portal; },
        10000))
        << "GNOME's RemoteDesktop portal was not detected";

    QString token;
    const PortalTokenStore tokens { [&] { return token; }, [&](const QString& value) { token = value; } };
    RemoteDesktopKeyboard keyboard(bus, tokens);
    keyboard.start(detector.capabilities().portalVersion(DesktopPortal::remoteDesktop));
    // The dialog shows once the session's requests have gone out, which
    // needs this thread's event loop: looked for in short turns.
    QString dialog;
    EXPECT_TRUE(
        waitUntil([&] { return session.answerPortalDialog(QStringLiteral("Share"), true, &dialog, 3000); }, 20000))
        << dialog.toStdString();
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == RemoteDesktopKeyboard::State::ready; }, 10000))
        << "state " << int(keyboard.state()) << "\n"
        << dialog.toStdString();
    // The Wayland editor has the focus, then an X11 window takes it (the
    // workspace names it), then it is minimised and the focus goes back to
    // the editor: XWayland's window manager properties then name no window
    // although an X11 one is there, which is what sends delivery to the
    // portal.
    Editor editor(session.environment(), script.fileName(), QStringLiteral("Editor"));
    ASSERT_TRUE(waitUntil([&] { return editor.active(); }, 15000)) << "the Wayland editor never had the focus";
    QProcessEnvironment x11 = session.environment();
    x11.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    x11.insert(QStringLiteral("DISPLAY"), session.xDisplay());
    x11.insert(QStringLiteral("XAUTHORITY"), session.xAuthority());
    Editor other(x11, script.fileName(), QStringLiteral("Other"));
    X11Workspace workspace;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto front = workspace.frontmostApplication();
            return front && front->pid == other.pid();
        },
        15000))
        << "the X11 window never came to the front";
    // No key has gone through the session yet but the one its start sent:
    // headless mutter makes its virtual keyboard on the first key, and the
    // editor has it by now, so the first dictation arrives whole.
    other.minimize();
    ASSERT_TRUE(waitUntil([&] { return editor.active() && editor.keyboardFocus(); }, 10000))
        << "the Wayland editor did not get the focus back";
    EXPECT_TRUE(waitUntil([&] { return !workspace.frontmostApplication(); }, 5000))
        << "with a Wayland window focused, XWayland still names pid " << workspace.frontmostApplication()->pid;

    // The road a dictation takes: the focused window is not one the
    // workspace sees, so the text is typed through the portal.
    AtspiAccessibility accessibility;
    QtPasteboard pasteboard;
    DictationTextDelivery::Dependencies d;
    d.accessibility = &accessibility;
    d.workspace = &workspace;
    d.pasteboard = &pasteboard;
    d.keys = &keyboard;
    d.workspaceSeesEveryWindow = false;
    DictationTextDelivery delivery(d);
    const QString dictated = QStringLiteral("Hello, Wayland (42)!");
    const InsertionResult typed = runTask(delivery.insertText(dictated, false), 15000);
    EXPECT_EQ(typed.method, QStringLiteral("portal_keys")) << typed.reason.toStdString();
    EXPECT_TRUE(waitUntil([&] { return editor.text() == dictated; }, 5000)) << editor.text().toStdString();

    // Shortcuts reach it the same way: select all, then the next text
    // replaces it.
    EXPECT_TRUE(keyboard.post(KeyChord::selectAll));
    EXPECT_EQ(keyboard.typeText(QStringLiteral("again")), 5);
    EXPECT_TRUE(waitUntil([&] { return editor.text() == QStringLiteral("again"); }, 5000))
        << editor.text().toStdString();

    // From version 2 the grant is kept and the next start needs no dialog;
    // GNOME 43's portal is version 1 and asks at every start.
    if (detector.capabilities().portalVersion(DesktopPortal::remoteDesktop) >= 2) {
        ASSERT_FALSE(token.isEmpty()) << "the desktop gave no restore token";
        RemoteDesktopKeyboard restored(bus, tokens);
        restored.start(detector.capabilities().portalVersion(DesktopPortal::remoteDesktop));
        EXPECT_TRUE(waitUntil([&] { return restored.state() == RemoteDesktopKeyboard::State::ready; }, 10000))
            << "state " << int(restored.state());
    } else {
        EXPECT_TRUE(token.isEmpty());
    }
}

// The X11 windows of GNOME's desktop, under XWayland: GTK 4 (as GNOME's
// applications are when GDK_BACKEND says x11), GTK 3, Qt and XTerm take the
// text through the accessibility bus, XTest and XWayland's clipboard; a
// password field refuses it, a GTK 4 field cannot be given the focus back,
// and the text waits on the clipboard.
TEST(WaylandTextDelivery, XWaylandWindowsTakeTheTextOrItWaitsOnTheClipboard)
{
    using P = TargetProgram;
    const QList<DeliveryTarget> targets {
        { "GTK 4 text view", P::gtk4, "view", false },
        { "GTK 4 entry, focus gone", P::gtk4, "entry", true, true },
        { "GTK 3 entry, focus gone", P::gtk3, "entry", false, true },
        { "Qt line edit", P::qt, "line", false },
        { "XTerm", P::xterm, "", false },
        { "GTK 4 password", P::gtk4, "password", true },
    };
    CORVANE_REQUIRE_HEADLESS_GNOME(session);
    ASSERT_TRUE(session.enterInProcessWithXWayland()) << "mutter started no XWayland";
    QProcessEnvironment x11 = session.environment();
    x11.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    x11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    x11.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    x11.insert(QStringLiteral("DISPLAY"), session.xDisplay());
    x11.insert(QStringLiteral("XAUTHORITY"), session.xAuthority());
    x11.remove(QStringLiteral("WAYLAND_DISPLAY"));
    AtspiAccessibility accessibility;
    for (const DeliveryTarget& target : targets)
        expectDictationLandsOrWaits(x11, session.xDisplay().toUtf8(), accessibility, target);
}

} // namespace
} // namespace corvane::test
