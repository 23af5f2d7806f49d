#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

namespace corvane {

class DesktopAnimations;
class MenuBarActionRow;
class MenuBarComingUpModel;
class MenuBarComingUpSection;
class MenuBarViewModel;

// The panel the tray icon opens: the name and live status with the elapsed
// time of a recording, the four quick actions, today's meetings, and open,
// settings and quit. A frameless window 280 px wide that closes like a popup
// (an action, Escape, or the activation going elsewhere); Tab and the arrows
// walk its controls and Return or Space presses one.
class MenuBarView final : public QFrame {
    Q_OBJECT
public:
    static constexpr int panelWidth = 280;

    MenuBarView(MenuBarViewModel& model, MenuBarComingUpModel& comingUp, DesktopAnimations* animations = nullptr,
        QWidget* parent = nullptr);

    // Opens beside `anchor` (the tray icon or the pointer), kept on its screen.
    void popup(const QRect& anchor);

    MenuBarViewModel& model() const { return m_model; }
    QLabel* statusLabel() const { return m_status; }
    QColor statusColor() const;
    QLabel* badgeLabel() const { return m_badge; }
    MenuBarActionRow* recordRow() const { return m_record; }
    MenuBarActionRow* dictationRow() const { return m_dictation; }
    MenuBarActionRow* screenRecordingRow() const { return m_screen; }
    MenuBarActionRow* youTubeRow() const { return m_youTube; }
    MenuBarComingUpSection* comingUpSection() const { return m_comingUp; }
    QToolButton* openButton() const { return m_open; }
    QToolButton* settingsButton() const { return m_settings; }
    QToolButton* quitButton() const { return m_quit; }

    // The panel's width, and the height its content takes at that width.
    void fitHeight();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFooter();
    QToolButton* makeFooterButton(const QString& symbol, const QString& text, int iconSize);
    void paintFooterButton(QToolButton* button, bool hovered);
    void refresh();
    void refreshElapsed();
    // Runs an action once the panel has closed.
    void run(void (MenuBarViewModel::*action)());

    MenuBarViewModel& m_model;
    DesktopAnimations* m_animations;
    QLabel* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_badge = nullptr;
    MenuBarActionRow* m_record = nullptr;
    MenuBarActionRow* m_dictation = nullptr;
    MenuBarActionRow* m_screen = nullptr;
    MenuBarActionRow* m_youTube = nullptr;
    MenuBarComingUpSection* m_comingUp = nullptr;
    QToolButton* m_open = nullptr;
    QToolButton* m_settings = nullptr;
    QToolButton* m_quit = nullptr;
};

} // namespace corvane
