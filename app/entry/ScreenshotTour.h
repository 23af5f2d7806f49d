#pragma once

#include <QString>

class QMainWindow;

namespace corvane {

class MainAppView;
class MainAppWindowContent;

// For the screenshot script: walks the demo window through the notes
// library's screens, saves each as "<folder>/<name>-<suffix>.png" and quits.
// Runs only in screenshot mode, when the script names a folder.
void runScreenshotTour(QMainWindow& window, MainAppView& view, MainAppWindowContent& content, const QString& folder,
    const QString& suffix);

} // namespace corvane
