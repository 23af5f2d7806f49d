/*
 * Finds the selected text by asking the focused element first and the X primary selection second.
 * extract() awaits readFocused(), whose result keeps two kinds of nothing apart: no text, which
 * lets the fallback run, and a password field, which ends the search. AccessibilitySelectionSource
 * offers the first step alone to other threads: it queues the read to the main thread and waits on
 * a future for a limited time.
 */
#include "app/readaloud/SelectedTextReader.h"

#include "app/diagnostics/AppLogs.h"
#include "core/util/Graphemes.h"
#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/desktop/ApplicationWorkspace.h"
#include "platform/x11/X11Workspace.h"

#include <QCoreApplication>
#include <QThread>

#include <future>

namespace corvane {

SelectedTextReader::SelectedTextReader(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    // Filled in once here, so extract() can call it without a check.
    if (!m_deps.primarySelection)
        m_deps.primarySelection = [] { return ClipboardSelectionSource().primarySelection(); };
}

SelectedTextReader::~SelectedTextReader() = default;

std::shared_ptr<SelectedTextReader> SelectedTextReader::desktop()
{
    // A local static is made once even if several threads arrive together, and it holds a
    // reference until the process ends.
    static const std::shared_ptr<SelectedTextReader> reader = [] {
        auto made = std::make_shared<SelectedTextReader>(Dependencies {});
        made->m_opensDesktop = true;
        return made;
    }();
    return reader;
}

void SelectedTextReader::openDesktop()
{
    // The owned accessibility object doubles as the mark that opening is done, so later reads
    // return here. A reader built with its own dependencies never opens any.
    if (!m_opensDesktop || m_ownAccessibility)
        return;
    m_ownAccessibility = std::make_unique<AtspiAccessibility>();
    m_ownWorkspace = std::make_unique<X11Workspace>();
    // The dependencies are plain pointers; these two point into objects the reader itself owns.
    m_deps.accessibility = m_ownAccessibility.get();
    m_deps.workspace = m_ownWorkspace.get();
}

bool SelectedTextReader::isPassword(const AccessibilityAttributes& attributes)
{
    // Any one of the three marks is enough, as an element may carry just one of them.
    return attributes.protectedContent || attributes.subrole == QStringLiteral("AXSecureTextField")
        || attributes.role == QStringLiteral("password text");
}

std::optional<QString> SelectedTextReader::selectedText(const AccessibilityAttributes& attributes)
{
    if (isPassword(attributes) || !attributes.value || !attributes.selection)
        return std::nullopt;
    const TextRange range = *attributes.selection;
    // A range that does not fit the value is refused, not clipped. In a value of 5, location 3
    // with length 2 passes, while length 3 would end at 6 and gives nothing.
    if (range.length <= 0 || range.location < 0 || range.location + range.length > attributes.value->size())
        return std::nullopt;
    return attributes.value->mid(range.location, range.length);
}

QCoro::Task<SelectedTextReader::FocusedSelection> SelectedTextReader::readFocused()
{
    openDesktop();
    const std::optional<RunningApplication> app
        = m_deps.workspace ? m_deps.workspace->frontmostApplication() : std::nullopt;
    // Without accessibility or a frontmost application the result is empty but not marked as a
    // password, so extract() goes on to the X selection.
    if (!m_deps.accessibility || !m_deps.accessibility->isAvailable() || !app)
        co_return FocusedSelection {};
    QCoro::Task<std::optional<FocusedAccessible>> asking
        = m_deps.accessibility->focusedElement(app->pid, accessibilityTimeoutMs);
    const std::optional<FocusedAccessible> focused = co_await std::move(asking);
    if (!focused) {
        qCInfo(AppLogs::app(), "TTS: no focused element");
        co_return FocusedSelection {};
    }
    // selectedText() would refuse a password field too, but with a plain nothing; the flag set
    // here is what keeps extract() from falling back.
    if (isPassword(focused->attributes)) {
        qCInfo(AppLogs::app(), "TTS: the focused element is a password field, nothing read");
        co_return FocusedSelection { std::nullopt, true };
    }
    const std::optional<QString> text = selectedText(focused->attributes);
    // A selection of nothing but white space becomes empty here and counts as none.
    const QString trimmed = text ? text->trimmed() : QString();
    if (trimmed.isEmpty()) {
        qCInfo(AppLogs::app(), "TTS: AT-SPI selection empty");
        co_return FocusedSelection {};
    }
    qCInfo(AppLogs::app(), "TTS extracted %lld chars via AT-SPI", qint64(graphemeCount(trimmed)));
    co_return FocusedSelection { trimmed, false };
}

QCoro::Task<std::optional<QString>> SelectedTextReader::extract()
{
    // The order matters: the password flag must be looked at before the primary selection is read.
    QCoro::Task<FocusedSelection> reading = readFocused();
    const FocusedSelection focused = co_await std::move(reading);
    if (focused.text)
        co_return focused.text;
    // Nor the X selection: it may hold the same secret.
    if (focused.password)
        co_return std::nullopt;
    const QString primary = m_deps.primarySelection().trimmed();
    if (!primary.isEmpty()) {
        qCInfo(AppLogs::app(), "TTS extracted %lld chars via the primary selection", qint64(graphemeCount(primary)));
        co_return primary;
    }
    qCCritical(AppLogs::app(), "TTS primary selection fallback: no text selected");
    co_return std::nullopt;
}

AccessibilitySelectionSource::AccessibilitySelectionSource(std::shared_ptr<SelectedTextReader> reader)
    : m_reader(std::move(reader))
{
}

// On the main thread the wait would block the very event loop that has to run the queued read, so
// such a call returns at once.
std::optional<QString> AccessibilitySelectionSource::focusedElementSelectedText(int timeoutMs)
{
    // Accessibility answers on the main thread; this caller waits on its own.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return std::nullopt;
    // Shared between this caller and the queued read: if the caller gives up first, the late
    // answer still has a valid promise to go into.
    auto promise = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> answer = promise->get_future();
    // The queued call does not keep the reader alive; if it is gone by then, the waiting thread
    // gets an empty answer at once.
    std::weak_ptr<SelectedTextReader> weak = m_reader;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, promise] {
            std::shared_ptr<SelectedTextReader> reader = weak.lock();
            if (!reader) {
                promise->set_value(std::nullopt);
                return;
            }
            // Reader and promise are passed as parameters, not captured: a coroutine keeps its
            // parameters across a suspension, whereas captures would die with the lambda. This
            // keeps both alive until the answer is set.
            auto run = [](std::shared_ptr<SelectedTextReader> r,
                           std::shared_ptr<std::promise<std::optional<QString>>> p) -> QCoro::Task<> {
                // The focused element only: the hotkey reads the X selection itself.
                QCoro::Task<SelectedTextReader::FocusedSelection> reading = r->readFocused();
                const SelectedTextReader::FocusedSelection focused = co_await std::move(reading);
                p->set_value(focused.text);
            };
            [[maybe_unused]] QCoro::Task<> running = run(reader, promise);
        },
        Qt::QueuedConnection);
    // This limit is separate from accessibilityTimeoutMs. With a timeoutMs of 100 the caller
    // leaves after 100 ms, though the query may go on and its result is then dropped.
    if (answer.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The application ended before it could ask.
        return std::nullopt;
    }
}

} // namespace corvane
