#pragma once

#include "app/hotkeys/ClipboardSelectionSource.h"
#include "platform/accessibility/Accessibility.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ApplicationWorkspace;

// The text the user has selected in the frontmost application: the focused
// element's selection through accessibility, else the X selection. Nothing
// is copied and the clipboard is never touched; a password field gives
// nothing, so its text never leaves for the speech server. Main thread.
class SelectedTextReader {
public:
    struct Dependencies {
        Accessibility* accessibility = nullptr; // none: the X selection alone
        ApplicationWorkspace* workspace = nullptr; // the frontmost application
        std::function<QString()> primarySelection; // default: Qt's X selection
    };

    static constexpr int accessibilityTimeoutMs = 500;

    explicit SelectedTextReader(Dependencies dependencies);
    ~SelectedTextReader();

    // The process's reader over AT-SPI and the X11 window list, made on
    // first use; neither is opened before the first read.
    static std::shared_ptr<SelectedTextReader> desktop();

    // Trimmed and not empty, or nothing.
    QCoro::Task<std::optional<QString>> extract();

    // The focused element's part alone.
    struct FocusedSelection {
        std::optional<QString> text; // trimmed, not empty
        bool password = false;
    };
    QCoro::Task<FocusedSelection> readFocused();

    // The selected part of an element's value; nothing for a password field
    // or without a selection.
    static std::optional<QString> selectedText(const AccessibilityAttributes& attributes);
    static bool isPassword(const AccessibilityAttributes& attributes);

private:
    void openDesktop();

    Dependencies m_deps;
    bool m_opensDesktop = false;
    std::unique_ptr<Accessibility> m_ownAccessibility;
    std::unique_ptr<ApplicationWorkspace> m_ownWorkspace;
};

// The hotkey's selection source over the same rule: its focused-element
// read runs the accessibility query on the main thread and waits for it.
class AccessibilitySelectionSource final : public SelectionSource {
public:
    explicit AccessibilitySelectionSource(std::shared_ptr<SelectedTextReader> reader);
    std::optional<QString> focusedElementSelectedText(int timeoutMs) override;
    QString primarySelection() override { return m_clipboard.primarySelection(); }
    QString clipboardText() override { return m_clipboard.clipboardText(); }

private:
    std::shared_ptr<SelectedTextReader> m_reader;
    ClipboardSelectionSource m_clipboard;
};

} // namespace corvane
