#pragma once

#include "tests/support/PrivateBus.h"

#include <QByteArray>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace corvane::test {

// GNOME's Wayland desktop for one test, headless: mutter with a virtual
// 1280 x 800 monitor (and its XWayland), PipeWire with WirePlumber, the
// accessibility bus, all on a private session bus in a private runtime
// folder, whose on-demand services (xdg-desktop-portal with GNOME's
// back-end, the permission store) run in the session. Children started with
// `environment()` join it as native Wayland clients; `enterInProcess`
// points this process's session bus and accessibility at it. The portal's
// dialogs are GTK windows, answered over AT-SPI.
class HeadlessGnomeSession {
public:
    // `dconf`: the desktop's settings are kept by dconf in the runtime
    // folder, as a user's are, and every program of the session reads and
    // writes them there; else each reads its defaults from memory.
    explicit HeadlessGnomeSession(bool dconf = false);
    ~HeadlessGnomeSession();
    HeadlessGnomeSession(const HeadlessGnomeSession&) = delete;
    HeadlessGnomeSession& operator=(const HeadlessGnomeSession&) = delete;

    // Empty when everything runs; otherwise why not.
    QString skipReason() const { return m_skipReason; }
    // Under CI (CI=true) a session that cannot start fails the test instead of
    // skipping it.
    static bool mustRun() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

    QString busAddress() const { return m_bus ? m_bus->address() : QString(); }
    QString waylandDisplay() const { return m_waylandDisplay; }
    // XWayland's display (":1"); empty until mutter has told it.
    QString xDisplay();
    // The X authority file mutter wrote for its XWayland; empty before.
    QString xAuthority() const;
    QProcessEnvironment environment() const;
    void enterInProcess() const;
    // Also points this process's X11 clients at XWayland once mutter has
    // started it; false when it did not in `timeoutMs`.
    bool enterInProcessWithXWayland(int timeoutMs = 10000);

    // The process id of a service on the session bus; 0 when no one owns it.
    qint64 servicePid(const QString& name) const;
    // Presses the push button named `button` in a dialog of the GNOME portal
    // back-end, after choosing its first source (a monitor's row, or ticking
    // the check box of the first row) when `chooseFirstSource`; false, with the dialog's tree in `log`, when the
    // dialog or the button did not show up in `timeoutMs`.
    bool answerPortalDialog(
        const QString& button, bool chooseFirstSource, QString* log = nullptr, int timeoutMs = 15000);

private:
    bool startProcess(QProcess& process, const QString& program, const QStringList& arguments);

    // First, so that it is let go last, after the desktop's processes ended.
    QLockFile m_turn;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_environment;
    std::unique_ptr<PrivateBus> m_bus;
    QString m_waylandDisplay;
    QString m_xDisplay;
    QByteArray m_mutterLog;
    QProcess m_pipewire;
    QProcess m_wireplumber;
    QProcess m_mutter;
    QProcess m_accessibilityBus;
    QString m_skipReason;
};

} // namespace corvane::test

// In a test body: declares `name`, a started session; skips the test when the
// desktop cannot start here, and fails it under CI.
#define CORVANE_REQUIRE_HEADLESS_GNOME(name) CORVANE_REQUIRE_HEADLESS_GNOME_WITH(name, false)
// The same with the desktop's settings in dconf, or not.
#define CORVANE_REQUIRE_HEADLESS_GNOME_WITH(name, dconf)                                                               \
    ::corvane::test::HeadlessGnomeSession name(dconf);                                                                 \
    if (!name.skipReason().isEmpty()) {                                                                                \
        if (::corvane::test::HeadlessGnomeSession::mustRun())                                                          \
            FAIL() << name.skipReason().toStdString();                                                                 \
        GTEST_SKIP() << name.skipReason().toStdString();                                                               \
    }
