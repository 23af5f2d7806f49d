/*
 * Wraps libatspi's reference-counted objects in value types, so tests can look through and operate
 * another application's accessibility tree. A search starts at application(), which finds the
 * process on the desktop, and goes down through child(), children() and findAll(); each node owns
 * one reference to its object. Calls that need an interface fetch it, use it and release it before
 * returning, and mostly report a missing one as an empty or false result. The event log registers
 * a listener for its lifetime and collects lines while the GLib main context runs.
 */
#include "tests/support/AtspiNode.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atspi/atspi.h>

namespace corvane::test {

namespace {

// Takes over both arguments and frees them, so callers must not touch either afterwards. A null
// text, as after a failed call, becomes an empty string.
QString take(gchar* text, GError* error)
{
    if (error)
        g_error_free(error);
    // fromUtf8() copies the characters, so the buffer can be freed right after.
    const QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

// A null object or an unavailable state set counts as not having the state, so false can also mean
// that the state could not be read.
bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    if (!object)
        return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set)
        return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

void initOnce()
{
    // A function-local static is initialised once, even with several threads, so both
    // application() and the event log can call this without caring which comes first.
    static const bool ready = [] {
        atspi_init();
        return true;
    }();
    Q_UNUSED(ready);
}

} // namespace

// Adopts the reference it is given without adding one. A borrowed pointer must be passed through
// g_object_ref() first, or the destructor would release a reference that belongs to someone else.
AtspiNode::AtspiNode(_AtspiAccessible* owned)
    : m_object(owned)
{
}

AtspiNode::~AtspiNode()
{
    if (m_object)
        g_object_unref(m_object);
}

// Copies share the object and hold a reference each. As copying is declared and moving is not,
// returning nodes or putting them in lists goes through here too.
AtspiNode::AtspiNode(const AtspiNode& other)
    : m_object(other.m_object ? static_cast<AtspiAccessible*>(g_object_ref(other.m_object)) : nullptr)
{
}

AtspiNode& AtspiNode::operator=(const AtspiNode& other)
{
    if (this == &other)
        return *this;
    // The new reference is taken before the old one is dropped. When two nodes already share an
    // object, its count goes from 2 to 3 and back to 2.
    if (other.m_object)
        g_object_ref(other.m_object);
    if (m_object)
        g_object_unref(m_object);
    m_object = other.m_object;
    return *this;
}

// Polls the desktop about every 100 ms. The deadline is checked only after a pass and its pause,
// so even a timeout of 0 looks once, and 250 ms means passes at roughly 0, 100 and 200 before
// giving up near 300.
AtspiNode AtspiNode::application(qint64 pid, int timeoutMs)
{
    initOnce();
    const QDeadlineTimer deadline(timeoutMs);
    do {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (desktop) {
            // Without this a later pass could see the child list of an earlier one and miss an
            // application that has just joined.
            atspi_accessible_clear_cache(desktop);
            const int count = atspi_accessible_get_child_count(desktop, nullptr);
            for (int i = 0; i < count; ++i) {
                // An application may leave the bus between the count and this call, so a null
                // child is skipped.
                AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
                if (!app)
                    continue;
                GError* error = nullptr;
                const guint appPid = atspi_accessible_get_process_id(app, &error);
                if (error)
                    g_error_free(error);
                if (qint64(appPid) == pid) {
                    // On a match only the desktop is released. The reference to the application
                    // passes to the returned node.
                    g_object_unref(desktop);
                    // libatspi looks up the cache mask on the application object, so setting it
                    // here also covers the objects below it.
                    atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
                    return AtspiNode(app);
                }
                g_object_unref(app);
            }
            g_object_unref(desktop);
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return {};
}

QString AtspiNode::name() const
{
    if (!m_object)
        return {};
    atspi_accessible_clear_cache(m_object);
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_name(m_object, &error);
    return take(text, error);
}

QString AtspiNode::description() const
{
    if (!m_object)
        return {};
    atspi_accessible_clear_cache(m_object);
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_description(m_object, &error);
    return take(text, error);
}

QString AtspiNode::roleName() const
{
    if (!m_object)
        return {};
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_role_name(m_object, &error);
    return take(text, error);
}

bool AtspiNode::isSelected() const { return hasState(m_object, ATSPI_STATE_SELECTED); }
bool AtspiNode::isChecked() const { return hasState(m_object, ATSPI_STATE_CHECKED); }

bool AtspiNode::isSelectable() const { return hasState(m_object, ATSPI_STATE_SELECTABLE); }
bool AtspiNode::isFocused() const { return hasState(m_object, ATSPI_STATE_FOCUSED); }
bool AtspiNode::isShowing() const { return hasState(m_object, ATSPI_STATE_SHOWING); }
bool AtspiNode::isEnabled() const { return hasState(m_object, ATSPI_STATE_ENABLED); }

QRect AtspiNode::extents() const
{
    AtspiComponent* component = m_object ? atspi_accessible_get_component_iface(m_object) : nullptr;
    if (!component)
        return {};
    GError* error = nullptr;
    // The box is a separate allocation that the caller frees, so it stays valid after the
    // component is released.
    AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (error)
        g_error_free(error);
    if (!box)
        return {};
    const QRect out(box->x, box->y, box->width, box->height);
    g_free(box);
    return out;
}

std::optional<double> AtspiNode::value() const
{
    AtspiValue* value = m_object ? atspi_accessible_get_value_iface(m_object) : nullptr;
    if (!value)
        return std::nullopt;
    GError* error = nullptr;
    const double current = atspi_value_get_current_value(value, &error);
    g_object_unref(value);
    // A failed call returns a number as well, so the error is what tells a real 0.0 from no value.
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return current;
}

QString AtspiNode::text() const
{
    AtspiText* text = m_object ? atspi_accessible_get_text_iface(m_object) : nullptr;
    if (!text)
        return {};
    GError* error = nullptr;
    const int count = atspi_text_get_character_count(text, &error);
    if (error) {
        g_error_free(error);
        // GLib expects a null error pointer going into a call, so a freed error has to be cleared
        // before the variable is used again.
        error = nullptr;
    }
    gchar* chars = atspi_text_get_text(text, 0, count, &error);
    g_object_unref(text);
    return take(chars, error);
}

bool AtspiNode::setTextContents(const QString& contents) const
{
    AtspiEditableText* editable = m_object ? atspi_accessible_get_editable_text_iface(m_object) : nullptr;
    if (!editable)
        return false;
    GError* error = nullptr;
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid during the call.
    const bool done = atspi_editable_text_set_text_contents(editable, contents.toUtf8().constData(), &error);
    g_object_unref(editable);
    if (error)
        g_error_free(error);
    return done;
}

int AtspiNode::childCount() const
{
    if (!m_object)
        return 0;
    atspi_accessible_clear_cache(m_object);
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(m_object, &error);
    if (error) {
        g_error_free(error);
        // A failed call counts as no children, so a vanished object looks like a leaf to
        // children().
        return 0;
    }
    return count;
}

AtspiNode AtspiNode::child(int index) const
{
    if (!m_object)
        return {};
    GError* error = nullptr;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(m_object, index, &error);
    if (error)
        g_error_free(error);
    return AtspiNode(child);
}

// Children that vanish during the loop are left out, so a position in this list may differ from
// the tree's index: if child 1 of 3 is gone, entry 1 is child 2. Use tree indexes for child() and
// selectChild().
QList<AtspiNode> AtspiNode::children() const
{
    QList<AtspiNode> out;
    const int count = childCount();
    for (int i = 0; i < count; ++i)
        if (AtspiNode c = child(i); !c.isNull())
            out << c;
    return out;
}

QList<AtspiNode> AtspiNode::findAll(const std::function<bool(const AtspiNode&)>& match, bool showingOnly) const
{
    QList<AtspiNode> out;
    if (!m_object)
        return out;
    // The application object is exempt from the showing test. Otherwise a search from the root
    // could end there before reaching any window.
    const bool isApplication = roleName() == QStringLiteral("application");
    if (showingOnly && !isApplication && !isShowing())
        return out;
    if (match(*this))
        out << *this;
    for (const AtspiNode& c : children())
        out << c.findAll(match, showingOnly);
    return out;
}

AtspiNode AtspiNode::find(const std::function<bool(const AtspiNode&)>& match, bool showingOnly) const
{
    // The whole subtree is searched before the first hit is taken, so the predicate also runs on
    // nodes after the match and should have no side effects that matter.
    const QList<AtspiNode> all = findAll(match, showingOnly);
    return all.isEmpty() ? AtspiNode() : all.first();
}

QStringList AtspiNode::actionNames() const
{
    QStringList out;
    AtspiAction* action = m_object ? atspi_accessible_get_action_iface(m_object) : nullptr;
    if (!action)
        return out;
    const int count = atspi_action_get_n_actions(action, nullptr);
    for (int i = 0; i < count; ++i) {
        GError* error = nullptr;
        gchar* text = atspi_action_get_action_name(action, i, &error);
        // A name that cannot be read is added as an empty string and not skipped. That keeps list
        // positions equal to action indexes, which doAction() relies on.
        out << take(text, error);
    }
    g_object_unref(action);
    return out;
}

bool AtspiNode::doAction(const QString& actionName) const
{
    // The name must match exactly, including case, and the first match wins. A null node has no
    // action names, so it returns below before its object is used.
    const int index = int(actionNames().indexOf(actionName));
    if (index < 0)
        return false;
    AtspiAction* action = atspi_accessible_get_action_iface(m_object);
    GError* error = nullptr;
    const bool done = atspi_action_do_action(action, index, &error);
    if (error)
        g_error_free(error);
    g_object_unref(action);
    return done;
}

bool AtspiNode::selectChild(int index) const
{
    if (!m_object)
        return false;
    AtspiSelection* selection = atspi_accessible_get_selection_iface(m_object);
    if (!selection)
        return false;
    GError* error = nullptr;
    const bool done = atspi_selection_select_child(selection, index, &error);
    if (error)
        g_error_free(error);
    g_object_unref(selection);
    return done;
}

AtspiEventLog::AtspiEventLog(const QStringList& types)
    : m_types(types)
{
    initOnce();
    // The listener keeps a raw pointer to this log as user data, so the log must stay at its
    // address for as long as the listener is registered.
    m_listener = atspi_event_listener_new(&AtspiEventLog::received, this, nullptr);
    for (const QString& type : types) {
        GError* error = nullptr;
        // A type that fails to register is passed over, and the others are still recorded.
        atspi_event_listener_register(m_listener, type.toUtf8().constData(), &error);
        if (error)
            g_error_free(error);
    }
}

AtspiEventLog::~AtspiEventLog()
{
    // Deregistering comes before the release, so that no event is delivered to a log that is being
    // destroyed.
    for (const QString& type : std::as_const(m_types))
        atspi_event_listener_deregister(m_listener, type.toUtf8().constData(), nullptr);
    g_object_unref(m_listener);
}

void AtspiEventLog::received(_AtspiEvent* event, void* self)
{
    auto* log = static_cast<AtspiEventLog*>(self);
    QString line = QString::fromUtf8(event->type);
    if (event->source) {
        // The event owns its source and the node releases what it holds, so the node needs a
        // reference of its own. Role and name are asked for now, so they show the object at
        // delivery, not when the event was raised.
        const AtspiNode source(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        line += QLatin1Char(' ') + source.roleName() + QStringLiteral(" '") + source.name() + QLatin1Char('\'');
    }
    // For a state change detail1 is 1 when the state was set and 0 when it was cleared, so a line
    // may read: object:state-changed:focused list item 'Inbox' 1.
    if (line.startsWith(QStringLiteral("object:state-changed")))
        line += QLatin1Char(' ') + QString::number(event->detail1);
    log->m_lines << line;
    // The listener owns what it is handed.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Handles what is already waiting and does not block, so an event still on its way needs a later
// call. Lines add up over the log's lifetime, and each call returns the earlier ones again.
QStringList AtspiEventLog::lines()
{
    // libatspi hands its events out on the default main context.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    return m_lines;
}

} // namespace corvane::test
