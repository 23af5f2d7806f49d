/*
 * Wraps the editor view in a top-level window and handles the ways it can end. The constructor
 * moves the request's callbacks into the view's inputs but keeps the close callback itself, and
 * receives from the view a function that stops playback. Both closeEvent() and dismiss() use up
 * that function; two flags tell them apart and keep one from starting the other again.
 */
#include "app/ui/screen-recording/ScreenRecordingGIFEditorPanel.h"

#include "app/ui/screen-recording/ScreenRecordingGIFEditorView.h"
#include "core/util/LocalizedText.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace corvane {

ScreenRecordingGIFEditorPanel::ScreenRecordingGIFEditorPanel(
    ScreenRecordingReviewEditorHost::Review request, std::unique_ptr<ScreenRecordingGIFEditorPlayer> player)
    : QWidget(nullptr, Qt::Window)
    , m_onClose(std::move(request.onClose))
{
    setObjectName(windowIdentifier);
    setWindowTitle(localizedKey("screen_recording.gif_editor.title", "Review and edit"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(720, 560);
    resize(900, 800);

    ScreenRecordingGIFEditorViewModel::Inputs inputs;
    inputs.url = request.url;
    inputs.framesPerSecond = request.framesPerSecond;
    inputs.format = request.format;
    inputs.gifSize = request.gifSize;
    inputs.initialEdit = request.initialEdit;
    inputs.notice = request.notice;
    inputs.onEditChange = std::move(request.onEditChange);
    inputs.onFormatChange = std::move(request.onFormatChange);
    inputs.onGIFSizeChange = std::move(request.onGIFSizeChange);
    inputs.onExport = std::move(request.onExport);
    inputs.onCancel = std::move(request.onCancel);
    inputs.onShowInFinder = std::move(request.onShowInFinder);
    inputs.onOpened = std::move(request.onOpened);
    inputs.onOpenFailed = std::move(request.onOpenFailed);
    // The callback lives in the view's inputs, so it holds a guarded pointer and does nothing once
    // the panel is gone.
    const QPointer<ScreenRecordingGIFEditorPanel> self(this);
    inputs.onPlaybackReady = [self](std::function<void()> stop) {
        if (self)
            self->m_stopPlayback = std::move(stop);
    };
    m_view = new ScreenRecordingGIFEditorView(std::move(inputs), std::move(player));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

ScreenRecordingGIFEditorPanel::~ScreenRecordingGIFEditorPanel() = default;

// A visible area of 1920 by 1080 gives the full 900 by 800, while 800 by 600 gives 752 by 536,
// which present() then raises to the minimum height, 752 by 560.
QSize ScreenRecordingGIFEditorPanel::contentSizeFor(const QSize& visible)
{
    return QSize(std::min(visible.width() - 48, 900), std::min(visible.height() - 64, 800));
}

void ScreenRecordingGIFEditorPanel::present()
{
    QScreen* screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        resize(contentSizeFor(visible.size()).expandedTo(minimumSize()));
        move(visible.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

void ScreenRecordingGIFEditorPanel::dismiss()
{
    // Set before close(), because closeEvent() runs inside that call and reads it to stay silent.
    m_isDismissing = true;
    // Taken out before it is called, so the closeEvent() that follows finds it empty and playback
    // is stopped once.
    if (auto stop = std::exchange(m_stopPlayback, nullptr))
        stop();
    m_onClose = nullptr;
    // Inside a close already under way (its `onClose` dismissing), nothing more to close.
    if (!m_isClosing && isVisible())
        close();
}

void ScreenRecordingGIFEditorPanel::closeEvent(QCloseEvent* event)
{
    if (auto stop = std::exchange(m_stopPlayback, nullptr))
        stop();
    QWidget::closeEvent(event);
    if (m_isDismissing)
        return;
    // Emptied first so that it runs once. The panel has to outlive the call, since m_isClosing is
    // written after it.
    if (auto onClose = std::exchange(m_onClose, nullptr)) {
        m_isClosing = true;
        onClose();
        m_isClosing = false;
    }
}

} // namespace corvane
