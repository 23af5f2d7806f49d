#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;

namespace corvane {

// Tells a scroll area's owner that the user is scrolling it: a wheel or
// touchpad scroll over the visible part of its viewport, or a user action on
// its vertical scroll bar (dragging, clicking the track, the arrow keys).
// A scroll made by the program never counts. It only watches: every event
// goes on to the scroll area unchanged. It lives as long as the area.
class RealtimeScrollIntent final : public QObject {
    Q_OBJECT
public:
    RealtimeScrollIntent(QAbstractScrollArea* area, std::function<void()> onScroll);

    void setOnScroll(std::function<void()> onScroll) { m_onScroll = std::move(onScroll); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();

    QPointer<QAbstractScrollArea> m_area;
    std::function<void()> m_onScroll;
};

} // namespace corvane
