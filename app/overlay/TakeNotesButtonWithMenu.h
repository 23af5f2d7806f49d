#pragma once

#include <QWidget>

#include <functional>

class QMenu;

namespace corvane {

class OverlayPlainButton;

// The green split button of the meeting-detected card: "Take Notes", a thin
// divider, and a chevron whose menu offers to stop detecting meetings in the
// application or to open the meeting settings. The menu pops up without the
// panel taking the focus.
class TakeNotesButtonWithMenu final : public QWidget {
    Q_OBJECT
public:
    TakeNotesButtonWithMenu(QString appName, std::function<void()> onTakeNotes, std::function<void()> onExcludeApp,
        std::function<void()> onOpenSettings, QWidget* parent = nullptr);
    ~TakeNotesButtonWithMenu() override;

    OverlayPlainButton* takeNotesButton() const { return m_takeNotes; }
    OverlayPlainButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }
    // Pops the menu up under the chevron.
    void showMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_appName;
    OverlayPlainButton* m_takeNotes = nullptr;
    OverlayPlainButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace corvane
