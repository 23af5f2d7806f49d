#pragma once

#include "app/hotkeys/HotkeyConfig.h"
#include "app/ui/onboarding/HotkeyPickerModel.h"
#include "app/ui/onboarding/TourSlideModel.h"
#include "platform/session/SessionCapabilities.h"

#include <QColor>
#include <QObject>

#include <array>
#include <functional>
#include <memory>

namespace corvane {

class Clock;
class GlobalHotkeyManager;

// The onboarding tour: four pages that only move forward, the shortcut chosen
// on the last one, and the hand-back to the root content. Finishing on the
// last page makes the chosen shortcut the dictation hotkey; Skip stores
// nothing. A second press is not guarded: each one completes again. Main
// thread.
class TourModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int pageCount = 4;
    static constexpr int lastPage = pageCount - 1;
    static constexpr qint64 cardAppearDelayMs = 100;

    struct Dependencies {
        // The process's one hotkey manager; none: finishing stores nothing.
        GlobalHotkeyManager* hotkeys = nullptr;
        Clock* clock = nullptr; // the system clock when null
        // What this desktop session does for global keys; the process's
        // detection when empty.
        std::function<SessionCapabilities()> session;
        std::function<void()> onComplete;
    };

    // Red, purple, orange, blue for pages 0 to 3.
    static QColor accentColor(int page);

    explicit TourModel(Dependencies dependencies, QObject* parent = nullptr);
    ~TourModel() override;

    int currentPage() const { return m_currentPage; }
    // A page change made by the page container itself.
    void setCurrentPage(int page);
    QColor currentAccentColor() const { return accentColor(m_currentPage); }
    bool showsSkip() const { return m_currentPage < lastPage; }
    // "onboarding.next" with the arrow, or "onboarding.get_started".
    const char* mainButtonKey() const;
    QString mainButtonText() const;
    bool mainButtonHasArrow() const { return m_currentPage < lastPage; }

    HotkeyConfig selectedHotkey() const { return m_selectedHotkey; }
    void setSelectedHotkey(const HotkeyConfig& hotkey);
    HotkeyPickerModel& picker() { return *m_picker; }
    TourSlideModel& slide(int page) { return *m_slides.at(std::size_t(page)); }

    bool cardAppeared() const { return m_cardAppeared; }
    // The card came into view: it appears after a short delay, once.
    void cardShown();

    void advance();
    void skip();

Q_SIGNALS:
    void currentPageChanged(int page);
    void selectedHotkeyChanged();
    void cardAppearedChanged();

private:
    void readSession();

    Dependencies m_deps;
    Clock& m_clock;
    int m_currentPage = 0;
    bool m_cardAppeared = false;
    bool m_cardShown = false;
    // Option+Space, tap or hold: the recommended preset, whatever the
    // manager holds now.
    HotkeyConfig m_selectedHotkey { 49, HotkeyConfig::option, DictationHotkeyMode::tapOrHold };
    std::unique_ptr<HotkeyPickerModel> m_picker;
    std::array<std::unique_ptr<TourSlideModel>, pageCount> m_slides;
};

} // namespace corvane
