#pragma once

#include <functional>

class QPoint;
class QWebEngineView;
class QWidget;

namespace corvane {

// The context menu of the AI pages: Copy (while text is selected), Select
// All, and Inspect Element, which runs `inspect`.
void showWebPageMenu(QWidget* owner, QWebEngineView* view, const QPoint& at, const std::function<void()>& inspect);

} // namespace corvane
