#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace corvane {

class ScreenRecordingShortcutManager;

// One named group of the shortcut reference, its rows in display order.
struct ShortcutCategory {
    struct KeyboardShortcut {
        // The keys exactly as the chip shows them ("Ctrl+K").
        QString keys;
        QString description;
        friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
    };
    QString name;
    QList<KeyboardShortcut> shortcuts;
    friend bool operator==(const ShortcutCategory&, const ShortcutCategory&) = default;
};

// The main window's keyboard-shortcut reference: a fixed 520 × 400 card with
// its header and a scrolling two-column grid of six groups, each row a key
// chip and what the keys do. It binds none of the keys it lists, only
// Escape, which closes it like its close button. The screen-recording row
// follows the configured shortcut while the card is open.
class KeyboardShortcutsView : public QWidget {
    Q_OBJECT
public:
    // `close` is asked for by the close button and Escape.
    KeyboardShortcutsView(
        ScreenRecordingShortcutManager& screenShortcut, std::function<void()> close, QWidget* parent = nullptr);

    // The groups for the shortcut configured now.
    QList<ShortcutCategory> categories() const;
    // The groups with `screenRecordingKeys` in the screen-recording row.
    static QList<ShortcutCategory> categories(const QString& screenRecordingKeys);

    QToolButton* closeButton() const { return m_close; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The shown group names and chips, in the grid's order.
    QStringList shownGroupNames() const;
    QStringList shownKeys() const;

    static constexpr int cardWidth = 520;
    static constexpr int cardHeight = 400;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void restyle();

    QPointer<ScreenRecordingShortcutManager> m_screenShortcut;
    std::function<void()> m_closeRequest;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    QWidget* m_divider = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<QLabel*> m_groupNames;
    QList<QLabel*> m_chips;
    QList<QLabel*> m_descriptions;
};

} // namespace corvane
