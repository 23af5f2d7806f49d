#pragma once

#include <QString>

class QWidget;

namespace corvane::SettingsUI {

// The first line of a developer tool or hand-built row: the symbol in a
// frame 24 wide, the title over its secondary subtitle, then a spacer.
QWidget* developerToolHeader(const QString& symbol, const QString& title, const QString& subtitle);

} // namespace corvane::SettingsUI
