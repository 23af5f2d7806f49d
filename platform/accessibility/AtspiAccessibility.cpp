#include "platform/accessibility/AtspiAccessibility.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <atspi/atspi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcAtspi, "corvane.Accessibility")

namespace corvane {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Calls without a caller's time-out (the refocus) still end.
constexpr int defaultCallTimeoutMs = 1000;
// The fallback search for the focused element stops after this many nodes.
constexpr int focusSearchLimit = 400;

// Where a text element's caret and selection are, in code points.
struct TextSpan {
    gint caret = 0;
    gint characters = 0;
    std::optional<std::pair<gint, gint>> selection;
};

struct AtspiHandle final : AccessibilityElement::Handle {
    AtspiHandle(QString bus, QString path, AtspiAccessible* object, std::weak_ptr<AtspiAccessibility::Worker> worker);
    ~AtspiHandle() override;
    AtspiAccessible* object;
    std::weak_ptr<AtspiAccessibility::Worker> worker;
};

AtspiAccessible* nativeOf(const AccessibilityElement& element)
{
    const auto* handle = dynamic_cast<const AtspiHandle*>(element.handle());
    return handle ? handle->object : nullptr;
}

// Owns a GError and says whether one was set.
struct Error {
    GError* error = nullptr;
    ~Error() { g_clear_error(&error); }
    GError** out()
    {
        g_clear_error(&error);
        return &error;
    }
    explicit operator bool() const { return error != nullptr; }
};

QString takeString(gchar* s)
{
    if (!s)
        return {};
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

// AT-SPI offsets count code points; ours count UTF-16 units.
qint64 utf16Offset(const QString& text, qint64 codePoints)
{
    qint64 units = 0;
    for (qint64 seen = 0; seen < codePoints && units < text.size(); ++seen)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return units;
}

qint64 codePointCount(const QString& text) { return text.toUcs4().size(); }

} // namespace

struct AtspiAccessibility::Worker : std::enable_shared_from_this<AtspiAccessibility::Worker> {
    std::thread thread;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::atomic<bool> available { false };
    // Worker thread only.
    AtspiAccessible* focused = nullptr;
    AtspiEventListener* listener = nullptr;
    // A field this gave the focus back to, with its caret and selection as
    // they were before, for a few seconds. Under XWayland the window's focus
    // can arrive well after the call, and a GTK 3 entry selects all its text
    // again meanwhile: the next read or write of the field undoes that first.
    struct Refocus {
        AtspiAccessible* object = nullptr;
        std::optional<TextSpan> before;
        SteadyClock::time_point until;
    } refocus;

    void start()
    {
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        thread = std::thread([this, &ready] { run(ready); });
        started.wait();
    }

    ~Worker()
    {
        if (!thread.joinable())
            return;
        post([this] { g_main_loop_quit(loop); });
        thread.join();
    }

    // Any thread; dropped once the loop has ended.
    void post(std::function<void()> job)
    {
        struct Job {
            std::function<void()> fn;
        };
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                static_cast<Job*>(data)->fn();
                return G_SOURCE_REMOVE;
            },
            new Job { std::move(job) }, [](gpointer data) { delete static_cast<Job*>(data); });
    }

    static void onFocusEvent(AtspiEvent* event, void* data)
    {
        auto* self = static_cast<Worker*>(data);
        if (event->detail1 == 1 && event->source) {
            if (self->focused)
                g_object_unref(self->focused);
            self->focused = static_cast<AtspiAccessible*>(g_object_ref(event->source));
        }
        g_boxed_free(atspi_event_get_type(), event);
    }

    void run(std::promise<void>& ready)
    {
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop = g_main_loop_new(context, FALSE);
        if (atspi_init() <= 1) {
            atspi_set_main_context(context);
            atspi_set_timeout(defaultCallTimeoutMs, defaultCallTimeoutMs);
            // The registry answers for the desktop when the bus is there.
            AtspiAccessible* desktop = atspi_get_desktop(0);
            Error error;
            if (desktop) {
                atspi_accessible_get_child_count(desktop, error.out());
                available = !error;
                g_object_unref(desktop);
            }
            listener = atspi_event_listener_new(&Worker::onFocusEvent, this, nullptr);
            if (!atspi_event_listener_register(listener, "object:state-changed:focused", error.out()))
                qCWarning(lcAtspi) << "Focus events are not available";
        }
        if (!available)
            qCWarning(lcAtspi) << "No accessibility bus: other applications' fields cannot be read";
        ready.set_value();
        g_main_loop_run(loop);

        if (listener) {
            atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
            g_object_unref(listener);
        }
        if (focused)
            g_object_unref(focused);
        forgetRefocus();
        // Handles released after this point leak their reference rather
        // than touch libatspi from another thread.
        while (g_main_context_iteration(context, FALSE)) { }
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // --- Worker-thread helpers ---

    void forgetRefocus()
    {
        if (refocus.object)
            g_object_unref(refocus.object);
        refocus = {};
    }

    void rememberRefocus(AtspiAccessible* object, const std::optional<TextSpan>& before)
    {
        forgetRefocus();
        // Long enough for a loaded desktop's reads and write to follow,
        // short enough not to meet the user's own selecting later.
        refocus = { static_cast<AtspiAccessible*>(g_object_ref(object)), before,
            SteadyClock::now() + std::chrono::seconds(6) };
    }

    static bool sameElement(AtspiAccessible* a, AtspiAccessible* b)
    {
        if (a == b)
            return true;
        const auto* x = reinterpret_cast<AtspiObject*>(a);
        const auto* y = reinterpret_cast<AtspiObject*>(b);
        return x->path && y->path && g_strcmp0(x->path, y->path) == 0 && x->app && y->app && x->app->bus_name
            && y->app->bus_name && g_strcmp0(x->app->bus_name, y->app->bus_name) == 0;
    }

    // Undoes a select-all that the refocused field made on taking the
    // focus; a selection of part of the text, or a changed text, is left be.
    // The focus may show before or after the select, so neither ends this.
    void settleRefocus(AtspiAccessible* object)
    {
        if (!refocus.object || !object)
            return;
        if (SteadyClock::now() > refocus.until) {
            forgetRefocus();
            return;
        }
        if (!sameElement(object, refocus.object))
            return;
        const std::optional<TextSpan> now = readSpan(object);
        if (now && selectsAll(*now) && !(refocus.before && selectsAll(*refocus.before)))
            restoreSpan(object, refocus.before);
    }

    static bool selectsAll(const TextSpan& span)
    {
        return span.characters > 0 && span.selection && span.selection->first == 0
            && span.selection->second == span.characters;
    }

    AccessibilityElement wrap(AtspiAccessible* object)
    {
        if (!object)
            return {};
        const auto* o = reinterpret_cast<AtspiObject*>(object);
        const QString bus = o->app && o->app->bus_name ? QString::fromUtf8(o->app->bus_name) : QString();
        const QString path = o->path ? QString::fromUtf8(o->path) : QString();
        return AccessibilityElement(std::make_shared<AtspiHandle>(
            bus, path, static_cast<AtspiAccessible*>(g_object_ref(object)), weak_from_this()));
    }

    // States change behind the cache's back: focus and caret moves must be
    // seen at once.
    static void uncacheStates(AtspiAccessible* object) { atspi_accessible_clear_cache(object); }

    static bool hasState(AtspiAccessible* object, AtspiStateType state)
    {
        uncacheStates(object);
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        if (!states)
            return false;
        const bool has = atspi_state_set_contains(states, state);
        g_object_unref(states);
        return has;
    }

    static std::optional<qint64> pidOf(AtspiAccessible* object)
    {
        Error error;
        const guint pid = atspi_accessible_get_process_id(object, error.out());
        if (error)
            return std::nullopt;
        return qint64(pid);
    }

    // Depth-first, at most `budget` nodes. A closed menu is passed over
    // whole: a GTK 3 editor's menu bar holds hundreds of items, all of them
    // in the tree, that used up the budget before its document was reached.
    static AtspiAccessible* findFocused(AtspiAccessible* node, int& budget)
    {
        if (!node || --budget < 0)
            return nullptr;
        if (hasState(node, ATSPI_STATE_FOCUSED))
            return static_cast<AtspiAccessible*>(g_object_ref(node));
        Error error;
        const AtspiRole role = atspi_accessible_get_role(node, nullptr);
        if ((role == ATSPI_ROLE_MENU_BAR || role == ATSPI_ROLE_MENU) && !hasState(node, ATSPI_STATE_SELECTED)
            && !hasState(node, ATSPI_STATE_EXPANDED))
            return nullptr;
        const int count = atspi_accessible_get_child_count(node, error.out());
        for (int i = 0; !error && i < count && budget > 0; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            AtspiAccessible* found = findFocused(child, budget);
            if (child)
                g_object_unref(child);
            if (found)
                return found;
        }
        return nullptr;
    }

    // A new reference to the focused element of `pid` (0: of any
    // application), or null.
    AtspiAccessible* focusedOf(qint64 pid)
    {
        if (focused && (pid == 0 || pidOf(focused) == pid) && hasState(focused, ATSPI_STATE_FOCUSED))
            return static_cast<AtspiAccessible*>(g_object_ref(focused));
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return nullptr;
        // The list of applications is asked afresh: a cached one missed an
        // application that had just started, and its field was never found.
        atspi_accessible_clear_cache(desktop);
        AtspiAccessible* found = nullptr;
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < apps && !found; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!application)
                continue;
            if (pid == 0 || pidOf(application) == pid) {
                int budget = focusSearchLimit;
                found = findFocused(application, budget);
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
        // Later reads start from what the search found.
        if (found) {
            if (focused)
                g_object_unref(focused);
            focused = static_cast<AtspiAccessible*>(g_object_ref(found));
        }
        return found;
    }

    // The element belongs to a Qt application.
    static bool isQt(AtspiAccessible* object)
    {
        // Qt answers the application's questions on its root alone.
        AtspiAccessible* application = atspi_accessible_get_application(object, nullptr);
        if (!application)
            return false;
        gchar* name = atspi_accessible_get_toolkit_name(application, nullptr);
        const bool qt = name && g_ascii_strcasecmp(name, "qt") == 0;
        g_free(name);
        g_object_unref(application);
        return qt;
    }

    // The caret and the selection of a text element, in code points.
    static std::optional<TextSpan> readSpan(AtspiAccessible* object)
    {
        AtspiText* text = atspi_accessible_get_text_iface(object);
        if (!text)
            return std::nullopt;
        Error error;
        TextSpan span;
        span.caret = atspi_text_get_caret_offset(text, error.out());
        span.characters = atspi_text_get_character_count(text, nullptr);
        if (!error && atspi_text_get_n_selections(text, nullptr) > 0) {
            if (AtspiRange* range = atspi_text_get_selection(text, 0, nullptr)) {
                if (range->start_offset != range->end_offset)
                    span.selection = std::pair { std::min(range->start_offset, range->end_offset),
                        std::max(range->start_offset, range->end_offset) };
                g_free(range);
            }
        }
        g_object_unref(text);
        if (error || span.caret < 0)
            return std::nullopt;
        return span;
    }

    // Puts the caret and the selection back as `before` had them when the
    // focus changed them; the caret goes to the end of the text when
    // nothing was known before and the focus selected all of it.
    static void restoreSpan(AtspiAccessible* object, const std::optional<TextSpan>& before)
    {
        const std::optional<TextSpan> now = readSpan(object);
        if (!now)
            return;
        std::optional<TextSpan> wanted = before;
        if (!wanted) {
            if (!now->selection || now->characters <= 0 || now->selection->first != 0
                || now->selection->second != now->characters)
                return;
            wanted = TextSpan { now->characters, now->characters, std::nullopt };
        }
        if (wanted->characters != now->characters)
            return; // the text itself changed meanwhile: not ours to move
        if (now->caret == wanted->caret && now->selection == wanted->selection)
            return;
        AtspiText* text = atspi_accessible_get_text_iface(object);
        if (!text)
            return;
        if (wanted->selection) {
            atspi_text_set_selection(text, 0, wanted->selection->first, wanted->selection->second, nullptr);
        } else {
            for (gint n = atspi_text_get_n_selections(text, nullptr); n > 0; --n)
                atspi_text_remove_selection(text, n - 1, nullptr);
            atspi_text_set_caret_offset(text, wanted->caret, nullptr);
        }
        g_object_unref(text);
    }

    static AccessibilityAttributes read(AtspiAccessible* object)
    {
        AccessibilityAttributes a;
        uncacheStates(object);
        Error error;
        const AtspiRole role = atspi_accessible_get_role(object, error.out());
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        const auto has = [&](AtspiStateType s) { return states && atspi_state_set_contains(states, s); };
        if (!error) {
            switch (role) {
            case ATSPI_ROLE_ENTRY:
                a.role = QStringLiteral("AXTextField");
                break;
            case ATSPI_ROLE_PASSWORD_TEXT:
                a.role = QStringLiteral("AXTextField");
                a.subrole = QStringLiteral("AXSecureTextField");
                a.protectedContent = true;
                break;
            case ATSPI_ROLE_TEXT:
            case ATSPI_ROLE_PARAGRAPH:
                a.role = has(ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
                break;
            case ATSPI_ROLE_COMBO_BOX:
                a.role = QStringLiteral("AXComboBox");
                break;
            case ATSPI_ROLE_DOCUMENT_WEB:
                a.role = QStringLiteral("AXWebArea");
                break;
            default:
                a.role = takeString(atspi_role_get_name(role));
                break;
            }
        }
        if (states) {
            // GTK 4 (4.8) sets neither enabled nor sensitive on its text
            // views; a field that is editable and holds the focus says it
            // takes text as well (a disabled widget never holds the focus).
            // Read-only says the opposite whatever else is set.
            bool editable = has(ATSPI_STATE_EDITABLE);
            if (!editable) {
                if (AtspiEditableText* iface = atspi_accessible_get_editable_text_iface(object)) {
                    editable = true;
                    g_object_unref(iface);
                }
            }
            const bool sensitive = has(ATSPI_STATE_ENABLED) && has(ATSPI_STATE_SENSITIVE);
            a.enabled = !has(ATSPI_STATE_READ_ONLY) && (sensitive || (editable && has(ATSPI_STATE_FOCUSED)));
            g_object_unref(states);
        }
        if (gchar* name = atspi_accessible_get_name(object, error.out()); name && !error)
            a.title = takeString(name);
        if (gchar* description = atspi_accessible_get_description(object, error.out()); description && !error)
            a.description = takeString(description);
        if (GHashTable* attributes = atspi_accessible_get_attributes(object, error.out())) {
            if (const auto* placeholder
                = static_cast<const gchar*>(g_hash_table_lookup(attributes, "placeholder-text")))
                a.placeholderValue = QString::fromUtf8(placeholder);
            g_hash_table_unref(attributes);
        }
        if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
            const gint count = atspi_text_get_character_count(text, error.out());
            if (!error) {
                a.numberOfCharacters = count;
                gchar* value = atspi_text_get_text(text, 0, count, error.out());
                if (!error)
                    a.value = takeString(value);
                else
                    g_free(value);
            }
            if (a.value) {
                const gint n = atspi_text_get_n_selections(text, error.out());
                if (!error && n > 0) {
                    if (AtspiRange* range = atspi_text_get_selection(text, 0, error.out())) {
                        const qint64 start = std::min(range->start_offset, range->end_offset);
                        const qint64 end = std::max(range->start_offset, range->end_offset);
                        const qint64 from = utf16Offset(*a.value, start);
                        a.selection = TextRange { from, utf16Offset(*a.value, end) - from };
                        g_free(range);
                    }
                } else if (!error) {
                    const gint caret = atspi_text_get_caret_offset(text, error.out());
                    if (!error && caret >= 0)
                        a.selection = TextRange { utf16Offset(*a.value, caret), 0 };
                }
            }
            g_object_unref(text);
        }
        return a;
    }
};

namespace {

AtspiHandle::AtspiHandle(
    QString bus, QString path, AtspiAccessible* object, std::weak_ptr<AtspiAccessibility::Worker> worker)
    : Handle(std::move(bus), std::move(path))
    , object(object)
    , worker(std::move(worker))
{
}

AtspiHandle::~AtspiHandle()
{
    if (const auto w = worker.lock()) {
        AtspiAccessible* o = object;
        w->post([o] { g_object_unref(o); });
    }
}

// Runs `work` on the worker and waits for its answer, at most `timeoutMs`;
// a late or missing answer is nothing. Main thread.
template <typename T>
QCoro::Task<std::optional<T>> callOn(
    const std::shared_ptr<AtspiAccessibility::Worker>& worker, int timeoutMs, std::function<T()> work)
{
    if (!worker || !worker->available)
        co_return std::nullopt;
    struct Waiter {
        std::optional<std::optional<T>> answer;
        std::coroutine_handle<> waiting;
        bool settled = false;
        void settle(std::optional<T> value)
        {
            if (settled)
                return;
            settled = true;
            answer = std::move(value);
            if (waiting)
                waiting.resume();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    QObject* app = QCoreApplication::instance();
    worker->post([waiter, work = std::move(work), deadline, app] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return; // the caller has stopped waiting
        atspi_set_timeout(int(left), int(left));
        T value = work();
        QMetaObject::invokeMethod(
            app, [waiter, value = std::move(value)]() mutable { waiter->settle(std::move(value)); },
            Qt::QueuedConnection);
    });
    QTimer::singleShot(
        std::chrono::milliseconds(timeoutMs), Qt::PreciseTimer, app, [waiter] { waiter->settle(std::nullopt); });
    struct Awaiter {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return waiter->settled; }
        void await_suspend(std::coroutine_handle<> h) { waiter->waiting = h; }
        std::optional<T> await_resume() { return std::move(*waiter->answer); }
    };
    // A named awaiter: GCC 12 destroys a temporary one twice, which dropped
    // the waiter's last reference early and corrupted the heap.
    Awaiter awaiter { waiter };
    std::optional<T> answer = co_await awaiter;
    co_return answer;
}

} // namespace

AtspiAccessibility::AtspiAccessibility()
{
    // libatspi keeps process-wide state and cannot start again once ended:
    // one thread serves every instance for the life of the process.
    // It is never torn down: at exit, libatspi and GLib may be gone first.
    static const std::shared_ptr<Worker> shared = [] {
        auto* worker = new Worker;
        worker->start();
        return std::shared_ptr<Worker>(worker, [](Worker*) {});
    }();
    m_worker = shared;
}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isAvailable() const { return m_worker->available; }

QCoro::Task<std::optional<FocusedAccessible>> AtspiAccessibility::focusedElement(qint64 pid, int timeoutMs)
{
    Worker* w = m_worker.get();
    auto call = callOn<std::optional<FocusedAccessible>>(m_worker, timeoutMs, [w, pid]() {
        AtspiAccessible* object = w->focusedOf(pid);
        if (!object)
            return std::optional<FocusedAccessible>();
        w->settleRefocus(object);
        FocusedAccessible focused { w->wrap(object), Worker::pidOf(object).value_or(0), Worker::read(object) };
        g_object_unref(object);
        return std::optional<FocusedAccessible>(std::move(focused));
    });
    const std::optional<std::optional<FocusedAccessible>> answer = co_await call;
    std::optional<FocusedAccessible> focused = answer ? *answer : std::nullopt;
    co_return focused;
}

QCoro::Task<std::optional<AccessibilityAttributes>> AtspiAccessibility::attributes(
    AccessibilityElement element, int timeoutMs)
{
    AtspiAccessible* object = nativeOf(element);
    if (!object)
        co_return std::nullopt;
    Worker* w = m_worker.get();
    auto call = callOn<AccessibilityAttributes>(m_worker, timeoutMs, [w, object, keep = element]() {
        w->settleRefocus(object);
        return Worker::read(object);
    });
    std::optional<AccessibilityAttributes> answer = co_await call;
    co_return answer;
}

QCoro::Task<std::optional<bool>> AtspiAccessibility::isSelectedTextSettable(AccessibilityElement element, int timeoutMs)
{
    AtspiAccessible* object = nativeOf(element);
    if (!object)
        co_return std::nullopt;
    auto call = callOn<bool>(m_worker, timeoutMs, [object, keep = element]() {
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
        if (!editable)
            return false;
        g_object_unref(editable);
        return Worker::hasState(object, ATSPI_STATE_EDITABLE);
    });
    std::optional<bool> answer = co_await call;
    co_return answer;
}

QCoro::Task<int> AtspiAccessibility::replaceSelectedText(
    AccessibilityElement element, QString text, std::optional<qint64> caretUtf16, int timeoutMs)
{
    AtspiAccessible* object = nativeOf(element);
    if (!object)
        co_return AccessibilityStatus::invalidElement;
    const bool moveCaret = caretUtf16.has_value();
    Worker* w = m_worker.get();
    auto call = callOn<int>(m_worker, timeoutMs, [w, object, text, moveCaret, keep = element]() {
        w->settleRefocus(object);
        // Once written, the text is not the one the caret was kept for.
        w->forgetRefocus();
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
        AtspiText* plain = atspi_accessible_get_text_iface(object);
        if (!editable || !plain) {
            if (editable)
                g_object_unref(editable);
            if (plain)
                g_object_unref(plain);
            return AccessibilityStatus::attributeUnsupported;
        }
        Error error;
        gint start = atspi_text_get_caret_offset(plain, error.out());
        gint end = start;
        if (atspi_text_get_n_selections(plain, nullptr) > 0) {
            if (AtspiRange* range = atspi_text_get_selection(plain, 0, nullptr)) {
                start = std::min(range->start_offset, range->end_offset);
                end = std::max(range->start_offset, range->end_offset);
                g_free(range);
            }
        }
        int status = AccessibilityStatus::success;
        if (error || start < 0) {
            status = AccessibilityStatus::cannotComplete;
        } else {
            if (end > start && !atspi_editable_text_delete_text(editable, start, end, error.out()))
                status = AccessibilityStatus::failure;
            const QByteArray utf8 = text.toUtf8();
            // GTK reads the length in bytes; Qt cuts or pads the text to it
            // in UTF-16 units, and a byte count put NULs after every text
            // with a letter beyond ASCII.
            const int length = Worker::isQt(object) ? int(text.size()) : int(utf8.size());
            if (status == AccessibilityStatus::success
                && !atspi_editable_text_insert_text(editable, start, utf8.constData(), length, error.out()))
                status = AccessibilityStatus::failure;
            if (status == AccessibilityStatus::success && moveCaret)
                atspi_text_set_caret_offset(plain, start + int(codePointCount(text)), nullptr);
        }
        g_object_unref(editable);
        g_object_unref(plain);
        return status;
    });
    const std::optional<int> status = co_await call;
    co_return status.value_or(AccessibilityStatus::cannotComplete);
}

QCoro::Task<ElementFocusResult> AtspiAccessibility::focusElement(AccessibilityElement element, qint64 pid)
{
    AtspiAccessible* object = nativeOf(element);
    if (!object)
        co_return ElementFocusResult { QStringLiteral("element_dead"), -1 };
    // The confirmation polls on the worker for up to 150 ms.
    Worker* w = m_worker.get();
    auto call = callOn<ElementFocusResult>(m_worker, defaultCallTimeoutMs, [w, object, pid, keep = element]() {
        if (Worker::pidOf(object) != pid)
            return ElementFocusResult { QStringLiteral("skipped_pid_mismatch"), -1 };
        Error error;
        atspi_accessible_get_role(object, error.out());
        if (error)
            return ElementFocusResult { QStringLiteral("element_dead"), -1 };
        // A field that has the focus keeps it untouched: GTK selects the
        // whole text of an entry that gets the focus, and the dictation
        // would then replace what the user had typed.
        if (Worker::hasState(object, ATSPI_STATE_FOCUSED))
            return ElementFocusResult { QStringLiteral("element"), 0 };
        AtspiComponent* component = atspi_accessible_get_component_iface(object);
        if (!component || !Worker::hasState(object, ATSPI_STATE_FOCUSABLE)) {
            if (component)
                g_object_unref(component);
            return ElementFocusResult { QStringLiteral("not_settable"), -1 };
        }
        // A GTK entry that takes the focus selects its whole text, and the
        // dictation would replace what the user had typed: where the caret
        // and selection were is put back once the focus is there.
        const std::optional<TextSpan> before = Worker::readSpan(object);
        const bool set = atspi_component_grab_focus(component, error.out()) && !error;
        g_object_unref(component);
        w->rememberRefocus(object, before);
        if (!set) {
            // An answer that came too late may still have moved the focus,
            // and the entry selected all: the next reads, queued behind
            // this, must find the caret put back. The application answers
            // in order, so a focus it took shows by now.
            atspi_set_timeout(defaultCallTimeoutMs, defaultCallTimeoutMs);
            if (Worker::hasState(object, ATSPI_STATE_FOCUSED))
                Worker::restoreSpan(object, before);
            return ElementFocusResult { QStringLiteral("set_failed"), -1 };
        }
        const auto start = SteadyClock::now();
        const auto elapsed = [&] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
        };
        for (;;) {
            if (Worker::hasState(object, ATSPI_STATE_FOCUSED)) {
                Worker::restoreSpan(object, before);
                return ElementFocusResult { QStringLiteral("element"), elapsed() };
            }
            if (elapsed() >= 150) {
                // The focus may still come; what it selected is undone all
                // the same.
                atspi_set_timeout(defaultCallTimeoutMs, defaultCallTimeoutMs);
                Worker::restoreSpan(object, before);
                return ElementFocusResult { QStringLiteral("confirm_timeout"), elapsed() };
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    const std::optional<ElementFocusResult> answer = co_await call;
    co_return answer.value_or(ElementFocusResult { QStringLiteral("confirm_timeout"), -1 });
}

QCoro::Task<bool> AtspiAccessibility::isInsideWebArea(AccessibilityElement element, int timeoutMs)
{
    AtspiAccessible* object = nativeOf(element);
    if (!object)
        co_return false;
    auto call = callOn<bool>(m_worker, timeoutMs, [object, keep = element]() {
        AtspiAccessible* node = static_cast<AtspiAccessible*>(g_object_ref(object));
        bool found = false;
        for (int examined = 0; node && examined < 12 && !found; ++examined) {
            Error error;
            found = atspi_accessible_get_role(node, error.out()) == ATSPI_ROLE_DOCUMENT_WEB && !error;
            AtspiAccessible* parent = found ? nullptr : atspi_accessible_get_parent(node, nullptr);
            g_object_unref(node);
            node = parent;
        }
        if (node)
            g_object_unref(node);
        return found;
    });
    const std::optional<bool> answer = co_await call;
    co_return answer.value_or(false);
}

} // namespace corvane
