#pragma once

#include "app/hotkeys/HotkeyConfig.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace corvane {

class HotkeyPickerModel;

// One preset of the shortcut picker, a capsule with the shortcut's text; the
// recommended one carries a "REC" badge and a blue border until selected.
class HotkeyChip final : public QAbstractButton {
    Q_OBJECT
public:
    HotkeyChip(HotkeyConfig config, bool recommended, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isRecommended() const { return m_recommended; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HotkeyConfig m_config;
    bool m_recommended;
    bool m_selected = false;
};

// The custom choice: "Custom", or the custom shortcut's text when selected;
// while recording it holds the keyboard and turns key presses into a
// shortcut. Presses it does not take go on to the window.
class CustomHotkeyChip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CustomHotkeyChip(QWidget* parent = nullptr);

    void setState(bool recording, const HotkeyConfig& current, bool selected);
    bool isRecording() const { return m_recording; }
    bool isSelected() const { return m_selected; }
    // "Press keys...", the shortcut's text or "Custom", as shown.
    QString text() const;
    QSize sizeHint() const override;

    // While recording: true when the press was taken (a shortcut or Escape).
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> onKeyPress;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_recording = false;
    bool m_selected = false;
    HotkeyConfig m_current;
};

// "Choose your shortcut:", the preset chips and the custom chip, the
// recording-mode menu and a note on the mode.
class HotkeyPickerView final : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyPickerView(HotkeyPickerModel& model, QWidget* parent = nullptr);

    HotkeyPickerModel& model() { return m_model; }
    const QList<HotkeyChip*>& presetChips() const { return m_chips; }
    CustomHotkeyChip* customChip() const { return m_custom; }
    QComboBox* modeMenu() const { return m_mode; }
    QLabel* note() const { return m_note; }

private:
    void refresh();

    HotkeyPickerModel& m_model;
    QList<HotkeyChip*> m_chips;
    CustomHotkeyChip* m_custom = nullptr;
    QComboBox* m_mode = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace corvane
