#pragma once

// A meeting overlay panel the test drives: fades finish when the test says
// so, and the card it holds is the real one.
#include "app/overlay/OverlayCard.h"
#include "app/overlay/OverlayPanel.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvane::test {

class FakeOverlayPanel final : public OverlayPanel {
public:
    void setContent(std::unique_ptr<OverlayCard> c) override
    {
        card = std::move(c);
        ++contentSets;
    }
    void clearContent() override { card.reset(); }
    OverlayCard* content() const override { return card.get(); }
    void fadeIn(std::function<void()> completion) override
    {
        alphaValue = 0;
        onScreen = true;
        fadeIns.push_back(std::move(completion));
    }
    void fadeOut(std::function<void()> completion) override { fadeOuts.push_back(std::move(completion)); }
    void orderOut() override
    {
        onScreen = false;
        ++orderOuts;
    }
    void setAlpha(double alpha) override { alphaValue = alpha; }
    double alpha() const override { return alphaValue; }
    bool isShown() const override { return onScreen; }
    bool isPresented() const override { return onScreen && exposed; }
    bool isOnActiveDesktop() const override { return onActiveDesktop; }

    // Ends the fade-in as the window would: at alpha 1.
    void finishFadeIn(size_t index)
    {
        alphaValue = 1;
        fadeIns.at(index)();
    }
    void finishFadeOut(size_t index)
    {
        alphaValue = 0;
        fadeOuts.at(index)();
    }
    // Ends the last fade-out, as the window does after its time.
    void finishLastFadeOut() { finishFadeOut(fadeOuts.size() - 1); }
    template <typename Card> Card* cardAs() const { return dynamic_cast<Card*>(card.get()); }

    std::unique_ptr<OverlayCard> card;
    std::vector<std::function<void()>> fadeIns;
    std::vector<std::function<void()>> fadeOuts;
    int contentSets = 0;
    int orderOuts = 0;
    double alphaValue = 1;
    bool onScreen = false;
    bool exposed = true;
    bool onActiveDesktop = true;
};

} // namespace corvane::test
