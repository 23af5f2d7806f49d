#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace corvane {

class OverlayPlainButton;

// The green take-notes control of the reminder cards, full size in the
// single card and compact in the rows of the combined one. Without a
// meeting link it is one "Take Notes" button; with one it is a split
// control: join and take notes, a thin divider, and a chevron whose menu
// offers to take notes only or to join only.
class ReminderTakeNotesButton final : public QWidget {
    Q_OBJECT
public:
    ReminderTakeNotesButton(std::optional<QString> meetingLink, std::function<void()> onStart,
        std::function<void()> onJoinAndStart, std::function<void()> onJoinMeeting, bool compact,
        QWidget* parent = nullptr);
    ~ReminderTakeNotesButton() override;

    // The join label for the size.
    static QString joinLabel(bool compact);

    bool isCompact() const { return m_compact; }
    // The one button without a link, the join half with one.
    OverlayPlainButton* mainButton() const { return m_main; }
    // Present with a link only.
    OverlayPlainButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }
    QWidget* separator() const { return m_separator; }
    void showMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_compact = false;
    OverlayPlainButton* m_main = nullptr;
    OverlayPlainButton* m_menuButton = nullptr;
    QWidget* m_separator = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace corvane
