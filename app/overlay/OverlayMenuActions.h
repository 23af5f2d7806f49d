#pragma once

#include "app/settings/Setting.h"

#include <functional>

class QMenu;
class QWidget;

namespace corvane {

// Menus of the floating overlays.
namespace OverlayMenuActions {

// A new two-item menu: "Show Dictation Hint" with a check mark for the
// setting (choosing it flips the setting), a separator, and "Open Corvane".
QMenu* makeDictationPillMenu(Setting<bool>& showDictationHint, std::function<void()> openApp, QWidget* parent);

} // namespace OverlayMenuActions

} // namespace corvane
