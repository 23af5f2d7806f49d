#pragma once

#include "app/hotkeys/GlobalHotkeyManager.h"

namespace corvane {

// The selection as the desktop's clipboard gives it: the X selection and
// the clipboard's text. The focused element is not asked (no accessibility
// reader here yet).
class ClipboardSelectionSource final : public SelectionSource {
public:
    std::optional<QString> focusedElementSelectedText(int timeoutMs) override;
    QString primarySelection() override;
    QString clipboardText() override;
};

} // namespace corvane
