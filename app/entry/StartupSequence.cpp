/*
 * Keeps named steps in the order they were added and calls their actions front to back.
 */
#include "app/entry/StartupSequence.h"

namespace corvane {

void StartupSequence::add(const QString& name, Action action) { m_steps.push_back({ name, std::move(action) }); }

bool StartupSequence::replace(const QString& name, Action action)
{
    // Stops at the first match: add accepts duplicate names, and then only the earliest step is
    // swapped.
    for (Step& step : m_steps) {
        if (step.name == name) {
            step.action = std::move(action);
            return true;
        }
    }
    return false;
}

bool StartupSequence::contains(const QString& name) const
{
    for (const Step& step : m_steps) {
        if (step.name == name)
            return true;
    }
    return false;
}

void StartupSequence::run()
{
    for (const Step& step : m_steps) {
        // Noted before the action is called, so a step that throws is still the last name in
        // performed().
        m_performed.append(step.name);
        if (step.action)
            step.action();
    }
}

QStringList StartupSequence::names() const
{
    QStringList out;
    for (const Step& step : m_steps)
        out.append(step.name);
    return out;
}

} // namespace corvane
