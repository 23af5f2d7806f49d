#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvane {

enum class NoteTemplate;
class Clock;

// A layer over the whole of its parent that holds a floating panel; a click
// on the layer itself, not on the panel, dismisses. It follows the parent's
// size. Even a fully transparent layer takes the clicks.
//
// While it shows, the keyboard stays on its panel: Tab and Backtab go round
// the panel's controls only, Escape that no control took dismisses, and when
// the layer goes the focus goes back to the control that had it before.
class OverlayBackdrop : public QWidget {
    Q_OBJECT
public:
    OverlayBackdrop(std::function<void()> dismiss, const QColor& color, QWidget* parent);
    ~OverlayBackdrop() override;

    // Whether `widget` stands on a layer that holds the keyboard.
    static bool holdsFocus(const QWidget* widget);
    // The controls Tab reaches on the layer, in the window's Tab order.
    QList<QWidget*> tabStops() const;

    // The layer with the template picker's card centred on it, shown over
    // `parent`. `choose` and `dismiss` may run after the layer is gone.
    static OverlayBackdrop* templatePicker(QWidget* parent, const QColor& color,
        std::function<void(NoteTemplate)> choose, std::function<void()> dismiss, Clock* clock = nullptr);

    const QColor& color() const { return m_color; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool takesTab(const QWidget* widget) const;
    // Gives the focus back to where it was before the layer, when the focus
    // is still on the layer (or nowhere); true when it did.
    bool giveFocusBack();

    std::function<void()> m_dismiss;
    QColor m_color;
    QPointer<QWidget> m_returnFocus;
    bool m_returnByKeyboard = false;
};

} // namespace corvane
