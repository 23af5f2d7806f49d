#pragma once

#include "app/screen-recording/ScreenRecordingControlsHost.h"
#include "app/screen-recording/ScreenRecordingControlsView.h"
#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"
#include "app/screen-recording/ScreenRecordingSelection.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

class ScreenRecordingControlsWidget;

// The floating window of the controls island: frameless, on top, on every
// desktop, moved by dragging its background. `update` puts in a new island
// and sizes and places the window; showing it is the caller's. Shown
// without `makeKey` it leaves the keyboard where it was; a click on it
// still gives it the keyboard. Made on first showing and kept until the
// application quits.
class ScreenRecordingControlsPanel final : public ScreenRecordingControlsHost {
public:
    static inline const QString windowIdentifier = QStringLiteral("corvane.screen-recording.controls");

    // Where a showing and a refresh read the island and its area from.
    struct Source {
        std::function<ScreenRecordingControlsView()> view;
        std::function<std::optional<ScreenRecordingSelection>()> anchor;
    };

    explicit ScreenRecordingControlsPanel(const ScreenRecordingControlsView& view, Source source = {});
    ~ScreenRecordingControlsPanel() override;

    // The coordinator's controls, reading from the coordinator.
    static ScreenRecordingControlsHost::Factory factory();

    // Puts `view` in, then sizes the window to it and places it: beside
    // `anchor` (Qt's global coordinates) on `screen`, or where it is now
    // without an anchor, always inside the screen's free area.
    void update(const ScreenRecordingControlsView& view, const std::optional<QRectF>& anchor,
        const std::optional<ScreenRecordingDisplayConfiguration>& screen);

    void show(bool makeKey) override;
    void refresh() override;
    bool isVisible() const override;
    void orderOut() override;
    void close() override;

    QWidget* window() const;
    ScreenRecordingControlsWidget* content() const;

private:
    QPointer<QWidget> m_window;
    ScreenRecordingControlsWidget* m_content = nullptr;
    Source m_source;
};

} // namespace corvane
