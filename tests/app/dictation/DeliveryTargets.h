#pragma once

// One dictation into a window of another application, as each kind of
// window a desktop shows takes it: the GTK and Qt fields, a terminal, a
// password field, a window whose focus takes no text. The text either
// lands whole, beside what the field held, or waits on the clipboard with a
// notice; never half, never over the user's text.

#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11Workspace.h"
#include "tests/support/JsonChild.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

enum class TargetProgram { gtk3, gtk4, qt, xterm };

struct DeliveryTarget {
    const char* name;
    TargetProgram program;
    // The GTK window's "view", "entry", "password" or "button"; the Qt
    // field's "line", "area" or "password"; nothing for the terminal.
    const char* kind;
    // Takes no text, or cannot be given the focus back: the dictation must
    // wait on the clipboard.
    bool refused;
    // The field loses the focus once the dictation has started, and the
    // delivery gives it back.
    bool focusLeavesFirst = false;
};

inline const QString dictatedText = QStringLiteral("there, Grüße (42)!");

namespace detail {

inline QString gtkWindowScript() { return QStringLiteral(CORVANE_TEST_GTK_TEXT_WINDOW); }

// A program in the terminal that writes every byte it reads, unechoed and
// unbuffered, to a file; another file says it has started.
constexpr const char* terminalReader = R"(
import os, sys, tty
fd = sys.stdin.fileno()
tty.setraw(fd)
with open(sys.argv[1], "ab", buffering=0) as typed:
    open(sys.argv[2], "w").close()
    while True:
        data = os.read(fd, 4096)
        if not data:
            break
        typed.write(data)
)";

// The window under test: a GTK or Qt field in a child that answers its
// protocol, or an XTerm with the reader in it.
class TargetWindow {
public:
    TargetWindow(const QProcessEnvironment& environment, const DeliveryTarget& target, const QString& text)
        : m_target(target)
    {
        switch (target.program) {
        case TargetProgram::gtk3:
        case TargetProgram::gtk4:
            m_field = std::make_unique<JsonChild>(environment, QStringLiteral("/usr/bin/python3"),
                QStringList { gtkWindowScript(), QStringLiteral("--gtk"),
                    QLatin1String(target.program == TargetProgram::gtk3 ? "3" : "4"), QStringLiteral("--kind"),
                    QString::fromLatin1(target.kind), QStringLiteral("--class"), QStringLiteral("Editor"),
                    QStringLiteral("--text"), text });
            break;
        case TargetProgram::qt:
            m_field = std::make_unique<JsonChild>(environment, QStringLiteral(CORVANE_TEST_TEXT_FIELD),
                QStringList { QStringLiteral("--kind"), QString::fromLatin1(target.kind), QStringLiteral("--class"),
                    QStringLiteral("Editor"), QStringLiteral("--text"), text });
            break;
        case TargetProgram::xterm: {
            QFile script(m_folder.filePath(QStringLiteral("reader.py")));
            if (script.open(QIODevice::WriteOnly))
                script.write(terminalReader);
            script.close();
            QProcessEnvironment env = environment;
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
            m_terminal.setProcessEnvironment(env);
            m_terminal.start(QStringLiteral("xterm"),
                { QStringLiteral("-u8"), QStringLiteral("-fa"), QStringLiteral("Monospace"), QStringLiteral("-e"),
                    QStringLiteral("/usr/bin/python3"), script.fileName(), typedPath(),
                    m_folder.filePath(QStringLiteral("started")) });
            break;
        }
        }
    }
    ~TargetWindow()
    {
        if (m_terminal.state() != QProcess::NotRunning) {
            m_terminal.kill();
            m_terminal.waitForFinished(3000);
        }
    }

    static inline const QString notOnTheBus
        = QStringLiteral("the window's focus never answered over the accessibility bus");

    bool isTerminal() const { return m_target.program == TargetProgram::xterm; }
    bool hasField() const { return !isTerminal() && QLatin1String(m_target.kind) != QLatin1String("button"); }

    // Up, in front, its focus answering over the accessibility bus; empty
    // then, else what it never did.
    QString waitUntilReady(AtspiAccessibility& accessibility, const QByteArray& xDisplay)
    {
        qint64 pid = 0;
        if (isTerminal()) {
            if (!waitUntil([&] { return QFileInfo::exists(m_folder.filePath(QStringLiteral("started"))); }, 30000))
                return QStringLiteral("the terminal's program never started");
            pid = m_terminal.processId();
        } else {
            pid = m_field->next(QStringLiteral("ready"), 30000).value("ready").toInteger();
            if (pid <= 0)
                return QStringLiteral("the window never had its field focused");
            if (!waitUntil(
                    [&] {
                        const auto focused = runTask(accessibility.focusedElement(pid, 2000));
                        return focused && focused->attributes.role;
                    },
                    10000))
                return notOnTheBus;
        }
        X11Workspace workspace(xDisplay);
        const bool front = waitUntil(
            [&] {
                const auto app = workspace.frontmostApplication();
                return app && app->pid == pid;
            },
            30000);
        return front ? QString() : QStringLiteral("the window never came to the front");
    }

    // Moves the focus to another control of the window.
    bool blur()
    {
        m_field->send("blur");
        return m_field->next(QStringLiteral("blurred")).value("blurred").toBool();
    }

    // What the field holds and where its caret is; for the terminal, what
    // its program has read.
    std::optional<std::pair<QString, qint64>> state()
    {
        if (isTerminal()) {
            QFile typed(typedPath());
            if (!typed.open(QIODevice::ReadOnly))
                return std::pair { QString(), qint64(0) };
            const QString value = QString::fromUtf8(typed.readAll());
            return std::pair { value, qint64(value.size()) };
        }
        m_field->send("state");
        const QJsonObject state = m_field->next(QStringLiteral("value"));
        if (state.isEmpty())
            return std::nullopt;
        return std::pair { state.value("value").toString(), qint64(state.value("caret").toInt()) };
    }

private:
    QString typedPath() const { return m_folder.filePath(QStringLiteral("typed")); }

    DeliveryTarget m_target;
    std::unique_ptr<JsonChild> m_field;
    QTemporaryDir m_folder;
    QProcess m_terminal;
};

inline QString clipboardText(const QByteArray& xDisplay)
{
    const auto items = X11ClipboardReader::read(3000, xDisplay);
    return items ? QString::fromUtf8(items->value(QStringLiteral("text/plain"))) : QString();
}

} // namespace detail

// One dictation of `dictatedText` into a fresh window of `target` on the
// desktop of `environment` (whose X display is `xDisplay`), a field holding
// "Hi " with its caret at the end, through the real delivery in a process of
// its own. A field that takes text ends with it after the user's; one that
// refuses it keeps the user's text, and the dictation waits on the clipboard
// with a notice. A busy field's fallback to the clipboard is allowed where
// the delivery may take one, never a lost or half-typed text.
inline void expectDictationLandsOrWaits(const QProcessEnvironment& environment, const QByteArray& xDisplay,
    AtspiAccessibility& accessibility, const DeliveryTarget& target)
{
    SCOPED_TRACE(target.name);
    // A loaded desktop's GTK now and then starts without reaching the
    // accessibility bus and never appears on it: such a window is of no use
    // to the test, and another is started.
    std::unique_ptr<detail::TargetWindow> started;
    QString notReady;
    for (int attempt = 0; attempt < 3; ++attempt) {
        started = std::make_unique<detail::TargetWindow>(environment, target, QStringLiteral("Hi "));
        notReady = started->waitUntilReady(accessibility, xDisplay);
        if (notReady != detail::TargetWindow::notOnTheBus)
            break;
    }
    ASSERT_TRUE(notReady.isEmpty()) << notReady.toStdString();
    detail::TargetWindow& window = *started;
    const QString before = window.hasField() ? QStringLiteral("Hi ") : QString();

    JsonChild delivery(environment, QStringLiteral(CORVANE_TEST_TEXT_DELIVERY),
        { dictatedText, QStringLiteral("--wait-before-insert") });
    const QJsonObject start = delivery.next(QStringLiteral("started"), 20000);
    ASSERT_FALSE(start.isEmpty()) << "the delivery never started";
    // Missed at the start only when the field answered too late.
    const bool seenAtStart = start.value("start_field").toBool();
    if (target.focusLeavesFirst) {
        ASSERT_TRUE(window.blur());
    }
    delivery.send("go");
    const QJsonObject result = delivery.next(QStringLiteral("result"), 20000).value("result").toObject();
    ASSERT_FALSE(result.isEmpty()) << "the delivery gave no answer";
    const auto explain = [&] {
        QString all;
        for (const QJsonObject& o : delivery.seen())
            all += QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
        return all.toStdString();
    };
    const QString outcome = result.value("insertion_outcome").toString();
    const QString reason = result.value("insertion_reason").toString();
    const QString notice = result.value("notice").toString();
    const bool confirmed = outcome == QStringLiteral("verified") || outcome == QStringLiteral("paste_dispatched");
    const QString landed = before + dictatedText;

    if (confirmed) {
        EXPECT_FALSE(target.refused) << "a field that takes no text was given some\n" << explain();
        EXPECT_TRUE(notice.isEmpty()) << explain();
        // Keys and pastes reach the window after the answer.
        std::optional<std::pair<QString, qint64>> state;
        EXPECT_TRUE(waitUntil(
            [&] {
                state = window.state();
                return state && state->first == landed;
            },
            10000))
            << "the field holds \"" << (state ? state->first.toStdString() : "?") << "\"\n"
            << explain();
        if (state && window.hasField()) {
            EXPECT_EQ(state->second, landed.size()) << "the caret is after the text";
        }
        return;
    }

    // Not confirmed: the text waits for the user, who is told.
    EXPECT_FALSE(notice.isEmpty()) << explain();
    EXPECT_TRUE(result.value("kept_on_clipboard").toBool() || reason == QStringLiteral("ready_to_paste")) << explain();
    EXPECT_EQ(detail::clipboardText(xDisplay), dictatedText) << "the text waits on the clipboard\n" << explain();
    const std::optional<std::pair<QString, qint64>> state = window.state();
    ASSERT_TRUE(state.has_value());
    if (target.refused) {
        EXPECT_EQ(state->first, before) << "nothing was typed";
        return;
    }
    // A field that takes text: only a loaded desktop's late answers send it
    // to the clipboard (a field missed at the start is not given the focus
    // back), and a write the read-back could not confirm may be in the field
    // as well; either way the user's text is whole.
    EXPECT_TRUE(
        QStringList({ QStringLiteral("field_changed_before_write"), QStringLiteral("field_does_not_match"),
                        QStringLiteral("focus_changed_after_attempt"), QStringLiteral("ax_result_not_observable"),
                        QStringLiteral("focus_or_clipboard_changed_before_paste"),
                        QStringLiteral("target_changed_after_select_all") })
            .contains(reason)
        || (target.focusLeavesFirst && !seenAtStart)
        // The focus did not come back in time and is still on the window's
        // other control.
        || (target.focusLeavesFirst && reason == QStringLiteral("field_takes_no_text")))
        << explain();
    EXPECT_TRUE(state->first == before || state->first == landed) << state->first.toStdString() << "\n" << explain();
}

} // namespace corvane::test
