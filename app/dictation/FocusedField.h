#pragma once

#include "platform/accessibility/AccessibilityElement.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// The focused text element found when a dictation starts.
struct StartFieldCapture {
    AccessibilityElement element;
    QString role; // "AXTextField", "AXTextArea" or "AXComboBox"
    QString text; // its current text; empty when unreadable
    // A password field: its text must never leave this process.
    bool isSecure = false;
};

// Reads the system-wide focused element for a starting dictation. Main
// thread.
class FocusedField {
public:
    virtual ~FocusedField() = default;
    // The focused element when its role is a text field, text area or combo
    // box; nothing otherwise.
    virtual QCoro::Task<std::optional<StartFieldCapture>> focusedTextElement() = 0;
};

} // namespace corvane
