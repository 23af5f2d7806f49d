#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace corvane {

// An ordered list of named steps run once, in order. A step without an action
// is a seam: its place in the order is fixed, and the subsystem that owns it
// fills it in. The names of the steps run are kept, so the order can be
// checked.
class StartupSequence {
public:
    using Action = std::function<void()>;

    void add(const QString& name, Action action = {});
    // Swaps the action of a step already added (tests put fakes in); false
    // when no step has that name.
    bool replace(const QString& name, Action action);
    bool contains(const QString& name) const;

    // Runs every step in order. A step that throws ends the run; the
    // exception reaches the caller.
    void run();

    QStringList names() const;
    const QStringList& performed() const { return m_performed; }

private:
    struct Step {
        QString name;
        Action action;
    };
    std::vector<Step> m_steps;
    QStringList m_performed;
};

} // namespace corvane
