#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace corvane {

// Holds work that would keep the main thread from a window's first paint
// (starting the web engine for the editor pool, for one) until that window
// has painted once, or until a fallback delay passes for a window that is
// never shown. Work asked for afterwards runs at once.
class FirstPaintDeferral : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultFallbackMs = 3000;

    explicit FirstPaintDeferral(int fallbackMs = defaultFallbackMs, QObject* parent = nullptr);

    // The window whose first paint releases the work. Set once.
    void watch(QWidget* window);
    void run(std::function<void()> work);
    bool isReleased() const { return m_released; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release();

    QPointer<QWidget> m_window;
    std::vector<std::function<void()>> m_waiting;
    QTimer m_fallback;
    bool m_filtering = false;
    bool m_released = false;
};

} // namespace corvane
