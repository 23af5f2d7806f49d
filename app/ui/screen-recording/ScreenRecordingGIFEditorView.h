#pragma once

#include "app/ui/screen-recording/ScreenRecordingGIFEditorViewModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ScreenRecordingEditorButton;
class ScreenRecordingGIFEditorVideoView;
class ScreenRecordingTimelineView;

// The review and edit window's content: header, preview, playback and trim
// controls with the timeline, the cut panel, removed sections and the action
// bar, always dark. It draws its view model and forwards what the user does.
class ScreenRecordingGIFEditorView : public QWidget {
    Q_OBJECT
public:
    // How the action bar's buttons are laid out for a width.
    enum class ActionArrangement { row, revealAboveRow, revealAboveColumn };
    // How the playback row is laid out for a width.
    enum class PlaybackArrangement { wide, narrow };

    explicit ScreenRecordingGIFEditorView(ScreenRecordingGIFEditorViewModel::Inputs inputs,
        std::unique_ptr<ScreenRecordingGIFEditorPlayer> player = nullptr, QWidget* parent = nullptr);
    ~ScreenRecordingGIFEditorView() override;

    ScreenRecordingGIFEditorViewModel& model() { return *m_model; }
    ScreenRecordingTimelineView* timeline() const { return m_timeline; }
    ScreenRecordingGIFEditorVideoView* videoView() const { return m_video; }
    ActionArrangement actionArrangement() const { return m_actionArrangement; }
    PlaybackArrangement playbackArrangement() const { return m_playbackArrangement; }
    QMenu* removedSectionsMenu() const { return m_removedMenu; }
    QMenu* gifSizeMenu() const { return m_gifSizeMenu; }

    static ActionArrangement actionArrangementFor(double width, double reveal, double cancel, double exportWidth);
    static PlaybackArrangement playbackArrangementFor(double width, double transport, double fields, double cutOptions);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildPreview();
    QWidget* buildControls();
    QWidget* buildActionBar();
    void refresh();
    // Playback's many steps: the position text and the timeline's playhead only.
    void showPlayhead();
    void applyMargins();
    void arrange();
    void commitField(QLineEdit* field);

    std::unique_ptr<ScreenRecordingGIFEditorViewModel> m_model;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_formatPicker = nullptr;
    QToolButton* m_mp4Segment = nullptr;
    QToolButton* m_gifSegment = nullptr;
    QLabel* m_formatBadge = nullptr;
    QToolButton* m_gifSize = nullptr;
    QMenu* m_gifSizeMenu = nullptr;
    QWidget* m_duration = nullptr;
    QLabel* m_keptTime = nullptr;
    QLabel* m_rate = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_reset = nullptr;
    QWidget* m_previewArea = nullptr;
    ScreenRecordingGIFEditorVideoView* m_video = nullptr;
    QWidget* m_loading = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_controls = nullptr;
    QWidget* m_playbackRow = nullptr;
    QToolButton* m_play = nullptr;
    QLabel* m_position = nullptr;
    QWidget* m_fields = nullptr;
    QLineEdit* m_startField = nullptr;
    QLineEdit* m_endField = nullptr;
    QWidget* m_startBox = nullptr;
    QWidget* m_endBox = nullptr;
    ScreenRecordingEditorButton* m_cutOptions = nullptr;
    ScreenRecordingTimelineView* m_timeline = nullptr;
    QWidget* m_cutPanel = nullptr;
    QLabel* m_cutResult = nullptr;
    ScreenRecordingEditorButton* m_delete = nullptr;
    QWidget* m_removedRow = nullptr;
    QToolButton* m_removedButton = nullptr;
    QMenu* m_removedMenu = nullptr;
    // What the menu lists, so a refresh that changed no cut leaves it alone.
    QList<ScreenRecordingEditRange> m_menuRanges;
    QWidget* m_actionBar = nullptr;
    QLabel* m_emptyWarning = nullptr;
    QWidget* m_buttonsArea = nullptr;
    ScreenRecordingEditorButton* m_reveal = nullptr;
    ScreenRecordingEditorButton* m_cancel = nullptr;
    ScreenRecordingEditorButton* m_export = nullptr;
    ActionArrangement m_actionArrangement = ActionArrangement::row;
    PlaybackArrangement m_playbackArrangement = PlaybackArrangement::wide;
    bool m_clearingFocus = false;
};

} // namespace corvane
