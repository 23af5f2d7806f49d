#pragma once

#include "app/dictation/DictationPillState.h"
#include "app/settings/Setting.h"
#include "core/async/Clock.h"

#include <QPropertyAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

class DesktopAnimations;
class OverlayMenuActions;
class UnifiedDictationPillView;
class UserDefaults;

// The floating panel of the dictation pill: frameless, above every window on
// every desktop, shown without taking the focus, dragged by its background,
// put back where the user left it relative to the primary screen's available
// area, with a two-item menu on a right click. Translucent where a
// compositor runs, else cut to the pill's shape. Main thread.
class DictationPillPanel final : public QWidget, public DictationPillWindow {
    Q_OBJECT
public:
    struct Dependencies {
        UserDefaults* defaults = nullptr; // default: the standard defaults
        Clock* clock = nullptr; // default: the system clock
        OverlayMenuActions* menuActions = nullptr; // default: the shared one
        DesktopAnimations* animations = nullptr; // default: the settings portal
        // The primary screen's available area; default: Qt's.
        std::function<std::optional<QRect>()> availableArea;
        std::optional<bool> translucent; // default: whether a compositor runs
    };

    static constexpr qint64 saveDelayMs = 500;

    explicit DictationPillPanel(Dependencies dependencies);
    ~DictationPillPanel() override;

    // DictationPillWindow.
    void setContent(const UnifiedDictationPill& pill) override;
    void setAlpha(double alpha) override;
    void animateAlpha(double alpha, int durationMs) override;
    void orderFront() override;
    void orderOut() override;

    UnifiedDictationPillView& pillView() { return *m_view; }
    bool isTranslucent() const { return m_translucent; }

    void restorePosition();
    // A move of the panel: saves its place once the moves stop for 0.5 s.
    void windowDidMove();
    void savePosition();
    // The menu a right click pops up; the caller owns it.
    class QMenu* makeMenu();

protected:
    void moveEvent(QMoveEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateMask();

    Dependencies m_deps;
    UserDefaults& m_defaults;
    Clock& m_clock;
    UnifiedDictationPillView* m_view = nullptr;
    QPropertyAnimation m_fade;
    std::optional<Clock::TimerId> m_pendingSave;
    bool m_translucent = false;
    bool m_observing = false;
};

} // namespace corvane
