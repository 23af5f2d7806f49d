#pragma once

#include <functional>
#include <memory>

namespace corvane {

class OverlayCard;

// The floating window the meeting overlays share: one card at a time at the
// top-right of the primary screen, faded in and out. Main thread.
class OverlayPanel {
public:
    static constexpr int fadeInMs = 200;
    static constexpr int fadeOutMs = 250;
    // The level the panel reports: above normal windows, like a status window.
    static constexpr int windowLevel = 25;

    virtual ~OverlayPanel() = default;

    // Shows `card` in place of the one before, then sizes the panel for it
    // and places it at the top-right.
    virtual void setContent(std::unique_ptr<OverlayCard> card) = 0;
    // Drops the card, so its pictures and callbacks go with it.
    virtual void clearContent() = 0;
    virtual OverlayCard* content() const = 0;

    // From alpha 0 onto the screen without taking the focus, then to alpha 1.
    // `completion` runs on a later turn of the event loop once the fade has
    // ended or another fade has replaced it.
    virtual void fadeIn(std::function<void()> completion) = 0;
    // To alpha 0 with an ease-out; the panel stays on screen. `completion`
    // as for fadeIn.
    virtual void fadeOut(std::function<void()> completion) = 0;
    virtual void orderOut() = 0;
    virtual void setAlpha(double alpha) = 0;

    virtual double alpha() const = 0;
    // Ordered onto the screen, fading included, whether exposed yet or not.
    virtual bool isShown() const = 0;
    // Shown and exposed on the screen.
    virtual bool isPresented() const = 0;
    // On the desktop the user is looking at.
    virtual bool isOnActiveDesktop() const = 0;
};

} // namespace corvane
