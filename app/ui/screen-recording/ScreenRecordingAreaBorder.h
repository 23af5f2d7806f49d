#pragma once

#include "app/screen-recording/ScreenRecordingAreaBorderHost.h"

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace corvane {

// The dashed frame around the area being recorded: a click-through window
// just around the area, on top and on every desktop. An X11 screen grab
// takes whatever is on the screen, so the line lies wholly outside the area
// (drawn on the area grown by half its width) and never enters the video.
class ScreenRecordingAreaBorder final : public ScreenRecordingAreaBorderHost {
public:
    static constexpr double margin = 4;
    static constexpr double outerLineWidth = 3;
    static constexpr double innerLineWidth = 1.5;

    ScreenRecordingAreaBorder();
    ~ScreenRecordingAreaBorder() override;

    void show(const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect) override;
    void hide() override;

    // The window, while shown.
    QWidget* panel() const;
    // The area inside the window, in its coordinates (empty when hidden).
    QRectF selectionRect() const;
    // How often the line was asked to repaint, for tests.
    int repaintRequests() const { return m_repaintRequests; }
    // Without a compositor the window is cut to the line's ring.
    void setTranslucent(std::optional<bool> translucent) { m_translucent = translucent; }

private:
    QPointer<QWidget> m_panel;
    std::optional<bool> m_translucent;
    int m_repaintRequests = 0;
};

} // namespace corvane
