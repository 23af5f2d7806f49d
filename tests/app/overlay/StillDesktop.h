#pragma once

#include "platform/desktop/DesktopAnimations.h"

#include <functional>
#include <vector>

namespace corvane::test {

// The desktop's reduce-motion setting, switched by the test.
class StillDesktop final : public DesktopAnimations {
public:
    bool reduceMotion() override { return reduce; }
    void onChange(QObject*, std::function<void()> changed) override { listeners.push_back(std::move(changed)); }
    // The desktop's setting changes.
    void set(bool value)
    {
        reduce = value;
        for (const auto& changed : listeners)
            changed();
    }
    bool reduce = false;
    std::vector<std::function<void()>> listeners;
};

} // namespace corvane::test
