#pragma once

#include "platform/accessibility/AccessibilityElement.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// A text range in UTF-16 code units, the unit QString and the dictation's
// expected values count in.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The attributes of one element that text delivery reads, under the names
// the dictation logs use: roles "AXTextField" (single-line entry),
// "AXTextArea" (multi-line text), "AXComboBox", "AXWebArea" (web document);
// other roles keep the bus's own role name. A password field has the subrole
// "AXSecureTextField" and protected content. Absent members could not be read.
struct AccessibilityAttributes {
    std::optional<QString> role;
    std::optional<QString> subrole;
    std::optional<QString> value;
    // Converted from the bus's character offsets with the value read in the
    // same pass; absent without a value.
    std::optional<TextRange> selection;
    std::optional<QString> placeholderValue;
    std::optional<QString> description;
    std::optional<QString> title;
    std::optional<QString> help;
    std::optional<qint64> numberOfCharacters;
    // Takes input: enabled and sensitive, or editable and focused (what
    // GTK 4 says of its fields), and not read-only.
    std::optional<bool> enabled;
    bool protectedContent = false;
};

// The focused element with its owner and attributes, read in one pass.
struct FocusedAccessible {
    AccessibilityElement element;
    qint64 pid = 0;
    AccessibilityAttributes attributes;
};

// What moving the keyboard focus to an element came to: "element" (focused
// and confirmed), "skipped_pid_mismatch", "element_dead", "not_settable",
// "set_failed" or "confirm_timeout"; milliseconds until confirmed, -1 when
// not measured.
struct ElementFocusResult {
    QString word;
    qint64 milliseconds = -1;
};

// Status codes of writes, in the numbering the dictation logs report as
// "ax_error".
namespace AccessibilityStatus {
inline constexpr int success = 0;
inline constexpr int failure = -25200;
inline constexpr int invalidElement = -25202;
inline constexpr int cannotComplete = -25204;
inline constexpr int attributeUnsupported = -25205;
} // namespace AccessibilityStatus

// Reading and writing other applications' fields. Calls are made on the
// main thread and never block it: each suspends until the answer or until
// its time-out, after which the answer counts as absent (a late answer is
// dropped).
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // False when no accessibility bus can be reached; every read then answers
    // nothing.
    virtual bool isAvailable() const = 0;

    // The element holding the keyboard focus in the application of `pid`
    // (0: in whichever application holds it), with its attributes; nothing when none is known or the time-out passed.
    virtual QCoro::Task<std::optional<FocusedAccessible>> focusedElement(qint64 pid, int timeoutMs) = 0;
    // One element's attributes.
    virtual QCoro::Task<std::optional<AccessibilityAttributes>> attributes(AccessibilityElement element, int timeoutMs)
        = 0;
    // Whether the element's selected text can be replaced (an editable text
    // field); nothing when the question failed.
    virtual QCoro::Task<std::optional<bool>> isSelectedTextSettable(AccessibilityElement element, int timeoutMs) = 0;
    // Replaces the selection (or inserts at the caret) with `text`, then puts
    // the caret at `caretUtf16` when given; a failed caret move is ignored.
    // Answers the write's status code.
    virtual QCoro::Task<int> replaceSelectedText(
        AccessibilityElement element, QString text, std::optional<qint64> caretUtf16, int timeoutMs)
        = 0;
    // Gives the element the keyboard focus and confirms it within 150 ms.
    virtual QCoro::Task<ElementFocusResult> focusElement(AccessibilityElement element, qint64 pid) = 0;
    // The element or one of its ancestors, 12 elements at most, is a web
    // document.
    virtual QCoro::Task<bool> isInsideWebArea(AccessibilityElement element, int timeoutMs) = 0;
};

} // namespace corvane
