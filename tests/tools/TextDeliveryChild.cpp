// Types one text into the focused field of the desktop it runs on, as a
// dictation does from its start to its insertion, through
// the real accessibility bus, XTest and the X11 clipboard, then prints one
// JSON line per log line and the result:
//   {"log": message, "metadata": {...}}   {"result": {...}}
// With a clipboard lease it then waits for the restore ({"restored": true})
// and stays, owning the restored clipboard, until standard input closes.
// The result carries "refocus_to_verified_ms", the time from the focus
// restore to the insertion's answer. "--read-delay-ms N" makes every
// accessibility read answer N ms late, as a busy application would; with
// "--late-focus-reads-from K" only the reads of the focused element from
// the K-th on do, as when the application gets busy mid-insertion.
// "--wait-before-insert" stops once the field of the start is noted, prints
// {"started": true} and goes on when standard input says "go", so the test
// can move the focus meanwhile. The result also carries "notice", what the
// user would be told (empty when nothing), and "kept_on_clipboard".
#include "app/dictation/DictationTextDelivery.h"
#include "app/dictation/QtPasteboard.h"
#include "core/async/Clock.h"
#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/x11/X11KeyChords.h"
#include "platform/x11/X11Workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace corvane;

namespace {

void say(const QJsonObject& o)
{
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

QJsonObject toJson(const QMap<QString, QString>& map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Reads that answer `delayMs` late; a read whose time-out is shorter than
// the delay finds nothing, as a late answer does.
class SlowReads final : public Accessibility {
public:
    SlowReads(Accessibility& inner, int delayMs, int lateFocusReadsFrom)
        : m_inner(inner)
        , m_delayMs(delayMs)
        , m_lateFocusReadsFrom(lateFocusReadsFrom)
    {
    }
    bool isAvailable() const override { return m_inner.isAvailable(); }
    QCoro::Task<std::optional<FocusedAccessible>> focusedElement(qint64 pid, int timeoutMs) override
    {
        if (m_lateFocusReadsFrom > 0 && ++m_focusReads < m_lateFocusReadsFrom)
            return m_inner.focusedElement(pid, timeoutMs);
        return lateFocusedElement(pid, timeoutMs);
    }
    QCoro::Task<std::optional<FocusedAccessible>> lateFocusedElement(qint64 pid, int timeoutMs)
    {
        QCoro::Task<bool> waiting = late(timeoutMs);
        const bool inTime = co_await waiting;
        if (!inTime)
            co_return std::nullopt;
        QCoro::Task<std::optional<FocusedAccessible>> reading = m_inner.focusedElement(pid, timeoutMs - m_delayMs);
        std::optional<FocusedAccessible> answer = co_await reading;
        co_return answer;
    }
    QCoro::Task<std::optional<AccessibilityAttributes>> attributes(AccessibilityElement element, int timeoutMs) override
    {
        if (m_lateFocusReadsFrom > 0) {
            auto prompt = m_inner.attributes(std::move(element), timeoutMs);
            co_return co_await prompt;
        }
        QCoro::Task<bool> waiting = late(timeoutMs);
        const bool inTime = co_await waiting;
        if (!inTime)
            co_return std::nullopt;
        QCoro::Task<std::optional<AccessibilityAttributes>> reading
            = m_inner.attributes(std::move(element), timeoutMs - m_delayMs);
        std::optional<AccessibilityAttributes> answer = co_await reading;
        co_return answer;
    }
    QCoro::Task<std::optional<bool>> isSelectedTextSettable(AccessibilityElement element, int timeoutMs) override
    {
        if (m_lateFocusReadsFrom > 0) {
            auto prompt = m_inner.isSelectedTextSettable(std::move(element), timeoutMs);
            co_return co_await prompt;
        }
        QCoro::Task<bool> waiting = late(timeoutMs);
        const bool inTime = co_await waiting;
        if (!inTime)
            co_return std::nullopt;
        QCoro::Task<std::optional<bool>> reading
            = m_inner.isSelectedTextSettable(std::move(element), timeoutMs - m_delayMs);
        std::optional<bool> answer = co_await reading;
        co_return answer;
    }
    QCoro::Task<int> replaceSelectedText(
        AccessibilityElement element, QString text, std::optional<qint64> caretUtf16, int timeoutMs) override
    {
        return m_inner.replaceSelectedText(std::move(element), std::move(text), caretUtf16, timeoutMs);
    }
    QCoro::Task<ElementFocusResult> focusElement(AccessibilityElement element, qint64 pid) override
    {
        return m_inner.focusElement(std::move(element), pid);
    }
    QCoro::Task<bool> isInsideWebArea(AccessibilityElement element, int timeoutMs) override
    {
        if (m_lateFocusReadsFrom > 0) {
            auto prompt = m_inner.isInsideWebArea(std::move(element), timeoutMs);
            co_return co_await prompt;
        }
        QCoro::Task<bool> waiting = late(timeoutMs);
        const bool inTime = co_await waiting;
        if (!inTime)
            co_return false;
        QCoro::Task<bool> reading = m_inner.isInsideWebArea(std::move(element), timeoutMs - m_delayMs);
        const bool answer = co_await reading;
        co_return answer;
    }

private:
    // Waits out the delay; false when the caller would have given up.
    QCoro::Task<bool> late(int timeoutMs)
    {
        const int wait = std::min(timeoutMs, m_delayMs);
        QCoro::Task<> sleeping = Clock::system().sleep(wait);
        co_await sleeping;
        co_return timeoutMs > m_delayMs;
    }

    Accessibility& m_inner;
    int m_delayMs;
    int m_lateFocusReadsFrom;
    int m_focusReads = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString text = args.size() > 1 ? args.at(1) : QStringLiteral("dictated");
    const qsizetype delayAt = args.indexOf(QStringLiteral("--read-delay-ms"));
    const int readDelayMs = delayAt > 0 && delayAt + 1 < args.size() ? args.at(delayAt + 1).toInt() : 0;
    const qsizetype fromAt = args.indexOf(QStringLiteral("--late-focus-reads-from"));
    const int lateFrom = fromAt > 0 && fromAt + 1 < args.size() ? args.at(fromAt + 1).toInt() : 0;
    const bool waitBeforeInsert = args.contains(QStringLiteral("--wait-before-insert"));

    AtspiAccessibility atspi;
    SlowReads slow(atspi, readDelayMs, lateFrom);
    Accessibility& accessibility = readDelayMs > 0 ? static_cast<Accessibility&>(slow) : atspi;
    X11Workspace workspace;
    QtPasteboard pasteboard;
    X11KeyChords keys;
    DictationTextDelivery::Dependencies d;
    d.accessibility = &accessibility;
    d.workspace = &workspace;
    d.pasteboard = &pasteboard;
    d.keys = &keys;
    d.logEvent = [](const QString& message, const QMap<QString, QString>& metadata) {
        say({ { "log", message }, { "metadata", toJson(metadata) } });
    };
    DictationTextDelivery delivery(d);

    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!delivery.clipboardLease()) {
            poll.stop();
            say({ { "restored", true } });
        }
    });
    // Said once standard input has said "go".
    auto going = std::make_shared<std::optional<std::coroutine_handle<>>>();
    bool go = false;
    struct Go {
        std::shared_ptr<std::optional<std::coroutine_handle<>>> waiting;
        const bool& said;
        bool await_ready() const noexcept { return said; }
        void await_suspend(std::coroutine_handle<> h) { *waiting = h; }
        void await_resume() const noexcept { }
    };
    // The road of a dictation: the field is noted at the start, then the
    // target and the field are brought back before the insertion.
    auto run = [&]() -> QCoro::Task<> {
        auto capture = delivery.fieldReader().focusedTextElement();
        const std::optional<FocusedTextElement> start = co_await capture;
        if (start)
            delivery.setStartFocusedElement(start->element, start->isSecure);
        const std::optional<RunningApplication> target = workspace.frontmostApplication();
        if (waitBeforeInsert) {
            say({ { "started", true }, { "start_field", start.has_value() } });
            Go until { going, go };
            co_await until;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        auto restore = delivery.restoreTargetFocus(target);
        co_await restore;
        auto refocus = delivery.refocusStartElement(target);
        const bool focusConfirmed = co_await refocus;
        auto insert = delivery.insertText(text, focusConfirmed);
        const InsertionResult result = co_await insert;
        QJsonObject answer = toJson(result.telemetry());
        answer.insert("notice", result.needsNotice() ? result.notice() : QString());
        answer.insert("kept_on_clipboard", result.keptOnClipboard);
        answer.insert("refocus_to_verified_ms", double(elapsed.nsecsElapsed()) / 1e6);
        say({ { "result", answer } });
        if (delivery.clipboardLease())
            poll.start();
    };
    auto task = run();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        if (!go && pending.contains("go\n")) {
            go = true;
            if (*going) {
                const std::coroutine_handle<> h = **going;
                going->reset();
                h.resume();
            }
        }
    });
    return app.exec();
}
