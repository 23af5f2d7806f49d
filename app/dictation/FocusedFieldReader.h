#pragma once

#include "platform/accessibility/Accessibility.h"
#include "platform/desktop/ApplicationWorkspace.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// A snapshot of the focused field, taken at insertion time. `value` is
// empty when the field shows only a placeholder.
struct InsertionField {
    AccessibilityElement element;
    qint64 pid = 0;
    std::optional<QString> role;
    std::optional<QString> subrole;
    std::optional<QString> value;
    std::optional<TextRange> selection;
    bool placeholderOnly = false;
    std::optional<bool> enabled;
    bool protectedContent = false;
};

// A field's text with placeholder detection. `placeholderSource` is
// "empty_value", "ax_placeholder_like_attr", "zero_ax_character_count",
// "known_placeholder_value" or "none".
struct AccessibilityTextValue {
    QString text;
    bool isPlaceholderOnly = false;
    QString placeholderSource;
    qint64 valueLength = 0;
    std::optional<qint64> axNumberOfCharacters;
    friend bool operator==(const AccessibilityTextValue&, const AccessibilityTextValue&) = default;
};

struct FocusedTextElement {
    AccessibilityElement element;
    QString role;
    // A password field, whose text must not be read.
    bool isSecure = false;
};

// What dictation learns about the focused field of the frontmost
// application: its snapshot, whether it is still the field it was, and
// whether it lives in web content. Failures are absent answers or false,
// never errors. Main thread.
class FocusedFieldReader {
public:
    FocusedFieldReader(Accessibility& accessibility, ApplicationWorkspace& workspace);

    // The focused field of the frontmost application; nothing without a
    // frontmost application, without a focused element, for an element of
    // another process, or when the read takes longer than `timeoutSeconds`.
    QCoro::Task<std::optional<InsertionField>> readInsertionField(double timeoutSeconds);
    // The same, asked once more for up to a second when nothing answered in
    // time: for decisions that a missing answer must not make. With
    // `patienceMs`, asked again as long as every read used all its time,
    // until that much has passed.
    QCoro::Task<std::optional<InsertionField>> readInsertionFieldOrWait(double timeoutSeconds, int patienceMs = 0);
    // The frontmost application is `pid` and its focused field is still the
    // one of `field`, enabled, not a password field, with the same value;
    // `strict` also wants the same selection. A field that does not answer
    // within 30 ms is asked once more, for longer.
    QCoro::Task<bool> insertionTargetMatches(InsertionField field, qint64 pid, bool strict);
    // The same, without an answer when the field gave none in time: that
    // says nothing of a change either way.
    QCoro::Task<std::optional<bool>> insertionTargetCheck(InsertionField field, qint64 pid, bool strict);
    // The element or an ancestor within 12 levels is a web document.
    QCoro::Task<bool> isInsideWebArea(AccessibilityElement element);
    // The focused element when it is a text field, text area or combo box.
    QCoro::Task<std::optional<FocusedTextElement>> focusedTextElement();
    QCoro::Task<AccessibilityTextValue> readTextValue(AccessibilityElement element);
    bool frontmostAppIsWebBacked();

    // "type / for commands" after trimming blanks, dots and ellipses, any case.
    static bool isSlashCommandPlaceholder(const QString& value);
    // A browser by its window class, any case: Firefox, Chromium, Chrome,
    // Edge, Brave or Opera, their channels included.
    static bool isKnownBrowser(const std::optional<QString>& bundleIdentifier);
    // A browser, or a program shipped with Electron or the Chromium Embedded
    // Framework (told by the files beside its executable).
    static bool isWebBacked(const RunningApplication& application);
    // Characters as the user sees them (grapheme clusters).
    static qint64 characterCount(const QString& text);

private:
    Accessibility& m_accessibility;
    ApplicationWorkspace& m_workspace;
};

} // namespace corvane
