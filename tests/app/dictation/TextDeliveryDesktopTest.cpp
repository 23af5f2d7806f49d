#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/x11/X11Workspace.h"
#include "tests/app/dictation/DeliveryTargets.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/JsonChild.h"
#include "tests/support/RunTask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

QStringList fieldArgs(const char* kind, const char* windowClass)
{
    return { QStringLiteral("--kind"), QString::fromLatin1(kind), QStringLiteral("--class"),
        QString::fromLatin1(windowClass), QStringLiteral("--text"), QStringLiteral("Hi ") };
}

} // namespace

TEST(TextDeliveryDesktop, AccessibilityReadsQtFields)
{
    struct Case {
        const char* kind;
        const char* role;
        bool isProtected;
    };
    // One session for the process: the accessibility layer stays on the bus
    // it first joined.
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    for (const Case& c : { Case { "line", "AXTextField", false }, Case { "area", "AXTextArea", false },
             Case { "password", "AXTextField", true } }) {
        SCOPED_TRACE(c.kind);
        JsonChild field(session.environment(), QStringLiteral(CORVANE_TEST_TEXT_FIELD), fieldArgs(c.kind, "Editor"));
        const QJsonObject ready = field.next(QStringLiteral("ready"));
        ASSERT_FALSE(ready.isEmpty());
        const qint64 pid = ready.value("ready").toInteger();

        X11Workspace workspace(session.displayName());
        ASSERT_TRUE(waitUntil([&] {
            const auto front = workspace.frontmostApplication();
            return front && front->pid == pid;
        }));
        EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "Editor");
        AtspiAccessibility accessibility;
        ASSERT_TRUE(accessibility.isAvailable());
        std::optional<FocusedAccessible> focused;
        ASSERT_TRUE(waitUntil([&] {
            focused = runTask(accessibility.focusedElement(pid, 500));
            return focused.has_value();
        }));
        EXPECT_EQ(focused->pid, pid);
        EXPECT_EQ(focused->attributes.role, QString::fromLatin1(c.role));
        EXPECT_EQ(focused->attributes.protectedContent, c.isProtected);
        EXPECT_EQ(focused->attributes.enabled, true);
        if (!c.isProtected) {
            EXPECT_EQ(focused->attributes.value, QStringLiteral("Hi "));
            EXPECT_EQ(focused->attributes.selection, (TextRange { 3, 0 }));
        }
        const std::optional<AccessibilityAttributes> again = runTask(accessibility.attributes(focused->element, 500));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->role, focused->attributes.role);
        EXPECT_FALSE(runTask(accessibility.isInsideWebArea(focused->element, 500)));
    }
}

TEST(TextDeliveryDesktop, TextReachesTheFieldOfAnotherApplication)
{
    struct Case {
        const char* name;
        const char* kind;
        const char* windowClass;
        const char* outcome;
        const char* method;
        const char* reason;
        const char* value; // nullptr: not readable
        bool leases;
        QStringList options = {};
    };
    const QList<Case> cases {
        { "native field", "line", "Editor", "verified", "ax_selected_text", "field_and_caret_match", "Hi there",
            false },
        { "browser", "line", "firefox", "verified", "clipboard", "field_and_caret_match", "Hi there", true },
        { "text area", "area", "Editor", "verified", "ax_selected_text", "field_and_caret_match", "Hi there", false },
        { "password", "password", "Editor", "blocked", "none", "protected_or_disabled_field", nullptr, false },
        // The field answers late from the check before the write on: the
        // text still goes in, and the read-back, asked again for longer,
        // confirms it.
        { "busy from the check on", "line", "Editor", "verified", "ax_selected_text", "field_and_caret_match",
            "Hi there", false, { "--read-delay-ms", "60", "--late-focus-reads-from", "3" } },
        // Late from the first look at the field: a password field is still
        // known as one and gets no paste.
        { "busy password field", "password", "Editor", "blocked", "none", "protected_or_disabled_field", nullptr, false,
            { "--read-delay-ms", "60", "--late-focus-reads-from", "2" } },
    };
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonChild field(
            session.environment(), QStringLiteral(CORVANE_TEST_TEXT_FIELD), fieldArgs(c.kind, c.windowClass));
        ASSERT_FALSE(field.next(QStringLiteral("ready")).isEmpty());
        field.send("copy the user's clipboard");
        ASSERT_FALSE(field.next(QStringLiteral("copied")).isEmpty());

        JsonChild delivery(session.environment(), QStringLiteral(CORVANE_TEST_TEXT_DELIVERY),
            QStringList { QStringLiteral("there") } + c.options);
        const QJsonObject result = delivery.next(QStringLiteral("result")).value("result").toObject();
        if (result.value("insertion_outcome").toString() != QString::fromLatin1(c.outcome)) {
            for (const QJsonObject& o : delivery.seen())
                qWarning().noquote() << QJsonDocument(o).toJson(QJsonDocument::Compact);
        }
        // On a busy machine the guard's short reads time out and the text
        // is pasted instead, unverified: the field must still get it and the
        // user's clipboard come back. A protected field never gets a paste.
        const bool pasted = result.value("insertion_method").toString() == QStringLiteral("clipboard");
        const bool busyFallback = c.value && pasted && !c.leases;
        if (busyFallback
            || (c.leases && result.value("insertion_outcome").toString() != QString::fromLatin1(c.outcome))) {
            EXPECT_EQ(result.value("insertion_method").toString(), "clipboard");
            EXPECT_TRUE(QStringList({ "verified", "paste_dispatched", "unverified" })
                            .contains(result.value("insertion_outcome").toString()));
        } else {
            EXPECT_EQ(result.value("insertion_outcome").toString(), c.outcome);
            EXPECT_EQ(result.value("insertion_method").toString(), c.method);
            EXPECT_EQ(result.value("insertion_reason").toString(), c.reason);
        }
        if (pasted) {
            EXPECT_FALSE(delivery.next(QStringLiteral("restored"), 5000).isEmpty());
        }

        field.send("state");
        const QJsonObject state = field.next(QStringLiteral("value"));
        if (c.value) {
            EXPECT_EQ(state.value("value").toString(), QString::fromUtf8(c.value));
            EXPECT_EQ(state.value("caret").toInt(), QString::fromUtf8(c.value).size());
        } else {
            EXPECT_EQ(state.value("value").toString(), "Hi ") << "nothing was typed";
        }
        // Text the field took for sure gives the user's clipboard back; any
        // other waits there for the user to paste.
        const QString outcome = result.value("insertion_outcome").toString();
        const bool confirmed = outcome == QStringLiteral("verified") || outcome == QStringLiteral("paste_dispatched");
        field.send("clipboard");
        EXPECT_EQ(field.next(QStringLiteral("clipboard")).value("clipboard").toString(),
            confirmed ? QStringLiteral("the user's clipboard") : QStringLiteral("there"));
    }
}

// Every kind of window on an X11 desktop: GTK 3 and GTK 4 (GNOME's own
// applications) say a field takes text by its editable state, GTK 4 without
// an enabled state; Qt's fields; XTerm, which has no paste chord for the
// clipboard and reads typed keys; a password field and a window whose focus
// is on a button, which take nothing. A field that lost the focus after the
// dictation started gets it back with its caret where it was: GTK selects a
// whole entry when it takes the focus, and the text then replaced the
// user's. GTK 4 (4.8) lets no one give its widgets the focus over the
// accessibility bus: there the text waits on the clipboard.
TEST(TextDeliveryDesktop, EveryKindOfWindowTakesTheTextOrItWaitsOnTheClipboard)
{
    using P = TargetProgram;
    const QList<DeliveryTarget> targets {
        { "GTK 4 text view", P::gtk4, "view", false },
        { "GTK 4 entry", P::gtk4, "entry", false },
        { "GTK 3 text view", P::gtk3, "view", false },
        { "GTK 3 entry", P::gtk3, "entry", false },
        { "GTK 4 text view, focus gone", P::gtk4, "view", true, true },
        { "GTK 4 entry, focus gone", P::gtk4, "entry", true, true },
        { "GTK 3 text view, focus gone", P::gtk3, "view", false, true },
        { "GTK 3 entry, focus gone", P::gtk3, "entry", false, true },
        { "Qt line edit", P::qt, "line", false },
        { "Qt text edit, focus gone", P::qt, "area", false, true },
        { "XTerm", P::xterm, "", false },
        { "GTK 4 password", P::gtk4, "password", true },
        { "GTK 3 password", P::gtk3, "password", true },
        { "Qt password", P::qt, "password", true },
        { "GTK 3 button", P::gtk3, "button", true },
        { "GTK 4 button", P::gtk4, "button", true },
    };
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    AtspiAccessibility accessibility;
    for (const DeliveryTarget& target : targets)
        expectDictationLandsOrWaits(session.environment(), session.displayName(), accessibility, target);
}
