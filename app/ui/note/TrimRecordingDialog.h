#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvane {

class TrimRecordingSheet;
class WaveformBarsView;

// The trim sheet as a 640 × 360 modal dialog: the waveform with its two
// handles, the lengths before and after, play, cancel and apply; after a
// trim of a transcribed recording, the question of transcribing it again.
class TrimRecordingDialog : public QDialog {
    Q_OBJECT
public:
    explicit TrimRecordingDialog(TrimRecordingSheet& sheet, QWidget* parent = nullptr);

    TrimRecordingSheet& sheet() const { return m_sheet; }
    WaveformBarsView* waveformView() const { return m_waveform; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* playButton() const { return m_play; }
    QLabel* differenceLabel() const { return m_diff; }
    bool showsSuccess() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void refresh();

    TrimRecordingSheet& m_sheet;
    QStackedWidget* m_pages = nullptr;
    QStackedWidget* m_waveformArea = nullptr;
    WaveformBarsView* m_waveform = nullptr;
    QLabel* m_loadingText = nullptr;
    QLabel* m_before = nullptr;
    QLabel* m_after = nullptr;
    QLabel* m_diff = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_apply = nullptr;
    bool m_loadStarted = false;
};

} // namespace corvane
