#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

struct _AtspiAccessible;
struct _AtspiEvent;
struct _AtspiEventListener;

namespace corvane::test {

// One object of another application's accessibility tree, read over AT-SPI
// with libatspi in this process (which must have joined the desktop's
// session bus first). Every read asks the application afresh: nothing is
// cached between calls.
class AtspiNode {
public:
    AtspiNode() = default;
    ~AtspiNode();
    AtspiNode(const AtspiNode& other);
    AtspiNode& operator=(const AtspiNode& other);

    // The application with this process id, once it is on the bus; a null
    // node when it does not show up in time.
    static AtspiNode application(qint64 pid, int timeoutMs = 10000);

    bool isNull() const { return !m_object; }
    // One object of the tree: libatspi hands out one proxy per object.
    bool operator==(const AtspiNode& other) const { return m_object == other.m_object; }
    QString name() const;
    QString description() const;
    // The AT-SPI role name, such as "list item" or "push button".
    QString roleName() const;
    bool isSelected() const;
    bool isSelectable() const;
    bool isChecked() const;
    bool isFocused() const;
    bool isShowing() const;
    bool isEnabled() const;
    // The object's box on the screen; empty without one.
    QRect extents() const;
    // The whole text of a text object (a field's text as the reader gets it).
    QString text() const;
    // The current value of a slider or a spin box; none for other objects.
    std::optional<double> value() const;
    // Replaces a text object's text, as an on-screen keyboard or a password
    // manager does; false when it is not editable.
    bool setTextContents(const QString& text) const;
    int childCount() const;
    AtspiNode child(int index) const;
    QList<AtspiNode> children() const;
    // Depth first, this node included; objects that are not showing and
    // their subtrees are skipped when `showingOnly`.
    QList<AtspiNode> findAll(const std::function<bool(const AtspiNode&)>& match, bool showingOnly = true) const;
    AtspiNode find(const std::function<bool(const AtspiNode&)>& match, bool showingOnly = true) const;
    // Runs the action of this name ("Press", "SetFocus", ...); false when the
    // object has none.
    bool doAction(const QString& actionName) const;
    QStringList actionNames() const;
    // Selects a child of a list (its Selection interface); false when it has none.
    bool selectChild(int index) const;

private:
    friend class AtspiEventLog;
    explicit AtspiNode(_AtspiAccessible* owned);

    _AtspiAccessible* m_object = nullptr;
};

// The events a screen reader hears from the desktop's applications, of the
// given types ("object:state-changed:focused", "object:selection-changed"),
// recorded from construction on.
class AtspiEventLog {
public:
    explicit AtspiEventLog(const QStringList& types);
    ~AtspiEventLog();
    AtspiEventLog(const AtspiEventLog&) = delete;
    AtspiEventLog& operator=(const AtspiEventLog&) = delete;

    // What came so far, one line an event: the type, the source's role and
    // name and, for a state change, whether the state was set ("... 1").
    QStringList lines();

private:
    static void received(_AtspiEvent* event, void* self);

    _AtspiEventListener* m_listener = nullptr;
    QStringList m_types;
    QStringList m_lines;
};

} // namespace corvane::test
