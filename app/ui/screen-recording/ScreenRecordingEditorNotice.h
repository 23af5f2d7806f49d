#pragma once

#include <QLabel>

namespace corvane {

// The review editor's notice above the recording (the disk filled and only
// the start is kept): the whole text, wrapped, for as long as the window is
// open; a screen reader finds it as a notification and hears it when the
// window shows.
class ScreenRecordingEditorNotice final : public QLabel {
    Q_OBJECT
public:
    explicit ScreenRecordingEditorNotice(const QString& text, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_announced = false;
};

} // namespace corvane
