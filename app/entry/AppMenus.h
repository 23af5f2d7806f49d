#pragma once

#include <functional>

class QMenuBar;

namespace corvane {

class SceneServices;

// The application's menu commands: the update, go, recording and help groups,
// then in the File menu "Search…" (Ctrl+K) and "Import YouTube Transcript..."
// (Ctrl+Shift+V), and Quit.
void installAppMenus(QMenuBar& bar, SceneServices& scene, std::function<void()> quit);

} // namespace corvane
