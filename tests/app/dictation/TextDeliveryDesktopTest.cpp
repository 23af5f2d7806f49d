#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/x11/X11Workspace.h"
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

namespace {

QString gtkFieldScript()
{
    return QFileInfo(QString::fromUtf8(__FILE__))
        .dir()
        .absoluteFilePath(QStringLiteral("../../support/GtkTextWindow.py"));
}

} // namespace

// GTK's own text fields, as GNOME's applications and GTK 3 editors have
// them: GTK 4 says a field takes text by its editable state (no enabled
// state), GTK 3 by both. Neither is taken for a disabled field; a dictation
// lands whole, once, three times running, or (a field too busy to answer
// before a paste) waits on the clipboard; a password field gets nothing
// typed and the text waits on the clipboard.
TEST(TextDeliveryDesktop, GtkFieldsOfBothToolkitsTakeTheText)
{
    struct Case {
        const char* name;
        const char* gtk;
        const char* kind;
        bool refused;
    };
    const QList<Case> cases {
        { "GTK 4 text view", "4", "view", false },
        { "GTK 4 entry", "4", "entry", false },
        { "GTK 3 text view", "3", "view", false },
        { "GTK 3 entry", "3", "entry", false },
        { "GTK 4 password", "4", "password", true },
        { "GTK 3 password", "3", "password", true },
    };
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    AtspiAccessibility accessibility;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rounds = c.refused ? 1 : 3;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            JsonChild field(session.environment(), QStringLiteral("/usr/bin/python3"),
                { gtkFieldScript(), QStringLiteral("--gtk"), QString::fromLatin1(c.gtk), QStringLiteral("--kind"),
                    QString::fromLatin1(c.kind), QStringLiteral("--class"), QStringLiteral("Editor"),
                    QStringLiteral("--text"), QStringLiteral("Hi ") });
            const qint64 pid = field.next(QStringLiteral("ready"), 20000).value("ready").toInteger();
            ASSERT_GT(pid, 0);
            // A dictation comes to a window that is up: one whose field
            // answers over the accessibility bus.
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto focused = runTask(accessibility.focusedElement(pid, 2000));
                    return focused && focused->attributes.role;
                },
                20000));
            field.send("copy the user's clipboard");
            ASSERT_FALSE(field.next(QStringLiteral("copied")).isEmpty());

            JsonChild delivery(session.environment(), QStringLiteral(CORVANE_TEST_TEXT_DELIVERY),
                QStringList { QStringLiteral("there") });
            const QJsonObject result = delivery.next(QStringLiteral("result")).value("result").toObject();
            const QString outcome = result.value("insertion_outcome").toString();
            const QString method = result.value("insertion_method").toString();
            const auto explain = [&] {
                QString all;
                for (const QJsonObject& o : delivery.seen())
                    all += QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
                return all.toStdString();
            };
            field.send("state");
            const QJsonObject state = field.next(QStringLiteral("value"));
            if (c.refused) {
                EXPECT_EQ(outcome, "blocked") << explain();
                EXPECT_EQ(result.value("insertion_reason").toString(), "protected_or_disabled_field") << explain();
                EXPECT_EQ(state.value("value").toString(), "Hi ") << "nothing was typed";
                field.send("clipboard");
                EXPECT_EQ(field.next(QStringLiteral("clipboard")).value("clipboard").toString(), "there")
                    << "the text waits on the clipboard";
                continue;
            }
            // Never taken for a disabled field.
            EXPECT_NE(result.value("insertion_reason").toString(), "protected_or_disabled_field") << explain();
            if (outcome == QStringLiteral("blocked")) {
                // A loaded desktop's field too slow to answer the check
                // before a paste gets none: the text waits on the clipboard.
                EXPECT_EQ(result.value("insertion_reason").toString(), "field_changed_before_write") << explain();
                EXPECT_EQ(state.value("value").toString(), "Hi ");
                field.send("clipboard");
                EXPECT_EQ(field.next(QStringLiteral("clipboard")).value("clipboard").toString(), "there");
                continue;
            }
            // Typed once, whole. A read-back that could not confirm it
            // (a GTK 3 entry now and then answers it late) leaves the text
            // on the clipboard as well.
            EXPECT_TRUE(QStringList({ "verified", "paste_dispatched", "unverified" }).contains(outcome)) << explain();
            EXPECT_EQ(state.value("value").toString(), "Hi there") << explain();
            EXPECT_EQ(state.value("caret").toInt(), 8);
            if (outcome == QStringLiteral("unverified")) {
                field.send("clipboard");
                EXPECT_EQ(field.next(QStringLiteral("clipboard")).value("clipboard").toString(), "there");
            } else if (method == QStringLiteral("clipboard")) {
                EXPECT_FALSE(delivery.next(QStringLiteral("restored"), 5000).isEmpty());
                field.send("clipboard");
                EXPECT_EQ(
                    field.next(QStringLiteral("clipboard")).value("clipboard").toString(), "the user's clipboard");
            }
        }
    }
}
