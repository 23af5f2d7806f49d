#pragma once

#include "app/screen-recording/ScreenRecordingReviewEditorHost.h"

#include <QWidget>

#include <functional>

namespace corvane {

class ScreenRecordingGIFEditorPlayer;
class ScreenRecordingGIFEditorView;

// The review and edit window: 900 × 800, at least 720 × 560, kept when
// closed. A close by the user stops playback and reports `onClose` once; a
// `dismiss` stops playback and reports nothing.
class ScreenRecordingGIFEditorPanel : public QWidget, public ScreenRecordingReviewEditorHost {
    Q_OBJECT
public:
    static inline const QString windowIdentifier = QStringLiteral("corvane.screen-recording.gif-editor");

    explicit ScreenRecordingGIFEditorPanel(ScreenRecordingReviewEditorHost::Review request,
        std::unique_ptr<ScreenRecordingGIFEditorPlayer> player = nullptr);
    ~ScreenRecordingGIFEditorPanel() override;

    void present() override;
    void dismiss() override;

    ScreenRecordingGIFEditorView* view() const { return m_view; }
    // The content size `present` gives on a screen of this visible size.
    static QSize contentSizeFor(const QSize& visibleScreen);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ScreenRecordingGIFEditorView* m_view = nullptr;
    std::function<void()> m_onClose;
    std::function<void()> m_stopPlayback;
    bool m_isDismissing = false;
    bool m_isClosing = false;
};

} // namespace corvane
