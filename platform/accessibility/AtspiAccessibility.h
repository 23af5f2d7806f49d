#pragma once

#include "platform/accessibility/Accessibility.h"

#include <memory>

namespace corvane {

// Accessibility over AT-SPI2. libatspi is not thread-safe and its method
// time-out is global, so every libatspi call runs on one thread of ours that
// iterates its own GLib context; callers on the main thread wait for the
// answer without blocking and give up at their time-out. There is no
// desktop-wide "focused element" query: focus events feed a cache, checked
// against the focused state when read, with a bounded search of the
// application as the fallback. All instances share that thread, which
// joins the accessibility bus of the session the process first found.
class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isAvailable() const override;
    QCoro::Task<std::optional<FocusedAccessible>> focusedElement(qint64 pid, int timeoutMs) override;
    QCoro::Task<std::optional<AccessibilityAttributes>> attributes(
        AccessibilityElement element, int timeoutMs) override;
    QCoro::Task<std::optional<bool>> isSelectedTextSettable(AccessibilityElement element, int timeoutMs) override;
    QCoro::Task<int> replaceSelectedText(
        AccessibilityElement element, QString text, std::optional<qint64> caretUtf16, int timeoutMs) override;
    QCoro::Task<ElementFocusResult> focusElement(AccessibilityElement element, qint64 pid) override;
    QCoro::Task<bool> isInsideWebArea(AccessibilityElement element, int timeoutMs) override;

    struct Worker;

private:
    std::shared_ptr<Worker> m_worker;
};

} // namespace corvane
