#pragma once

#include "core/async/Clock.h"

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

class AnalyticsService;
class ModelContext;
class StoreChangeWatcher;
class UserDefaults;

// The home screen's invitation to try dictation without its widgets: whom it
// is shown to (people with transcribed notes who never dictated), one visit's
// progress from the invitation to the practice field, the three stored
// values and the six analytics events. A visit is one showing of the home
// page; its state starts over with each. The hotkey, the recorder and the
// dictation count reach it through the setters. Main thread.
class DictationDiscoveryBannerModel final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* dismissedKey = "dictation.discovery.banner.dismissed";
    static constexpr const char* triedAndLeftPageKey = "dictation.discovery.banner.triedAndLeftPage";
    static constexpr const char* impressionCountKey = "dictation.discovery.banner.impressionCount";
    static constexpr qint64 focusDelayMs = 180;

    struct Dependencies {
        StoreChangeWatcher* watcher = nullptr; // required
        UserDefaults* defaults = nullptr; // the standard defaults when null
        AnalyticsService* analytics = nullptr; // the shared service when null
        Clock* clock = nullptr; // the system clock when null
        // What the hotkey manager, the recorder and the dictation history
        // say when the card is built.
        bool isHotkeyHeld = false;
        bool isRecording = false;
        qint64 successfulDictationCount = 0;
        QString hotkeyText;
    };

    explicit DictationDiscoveryBannerModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DictationDiscoveryBannerModel() override;

    // The gate: read alone, before anything else is built.
    static bool isDismissedGate(UserDefaults& defaults);

    bool isDismissed() const;
    bool didTryAndLeavePage() const;
    qint64 impressionCount() const;
    // Whether the card is drawn now: within a visit, by the show rule.
    bool isShown() const { return m_shown; }
    bool shouldShowBanner() const;
    // Visible notes with a transcript (every note: no team is left out),
    // kept until the notes' transcripts may change.
    int transcriptionNoteCount() const;
    bool isPracticeMode() const { return m_practiceMode; }
    bool isPracticeListening() const;
    bool isTestFieldFocused() const { return m_fieldFocused; }
    const QString& hotkeyText() const { return m_hotkeyText; }

    // The home page came on or went off the screen.
    void beginVisit();
    void endVisit();
    bool isVisiting() const { return m_visiting; }

    // The card was drawn: the event of its impression goes out on the next
    // turn, with the count of transcribed notes.
    void cardDrawn();

    void startPractice();
    void dismissBanner();

    // Inputs from the hotkey manager, the recorder, the history and the field.
    void setHotkeyHeld(bool held);
    void setRecording(bool recording);
    void setSuccessfulDictationCount(qint64 count);
    void setHotkeyText(const QString& text);
    void setTestFieldFocused(bool focused);

    // Whether the change `watcher` is delivering may alter which notes have
    // a transcript.
    static bool transcriptsMayHaveChanged(const StoreChangeWatcher& watcher);

Q_SIGNALS:
    void changed();
    // The practice field should take the keyboard focus now.
    void focusFieldRequested();

private:
    // Works the show rule out again and acts on the card coming or going.
    void reevaluate();
    void storeChanged();
    bool hasTranscribedNote() const;
    void recordImpression();
    void sendPendingShown();
    void recordTriedAndLeftPage();
    void resetVisit();

    Dependencies m_deps;
    UserDefaults* m_defaults;
    AnalyticsService* m_analytics;
    Clock* m_clock;
    bool m_hotkeyHeld;
    bool m_recording;
    qint64 m_count;
    QString m_hotkeyText;
    // The store's answer, kept until the notes' transcripts may change.
    mutable std::optional<int> m_transcriptionNoteCount;
    // The impression whose event waits for the card to be drawn.
    std::optional<qint64> m_pendingShownCount;

    bool m_visiting = false;
    bool m_shown = false;
    bool m_hasRecordedCurrentImpression = false;
    bool m_hasTrackedFieldFocus = false;
    bool m_hasTrackedHotkeyAttempt = false;
    bool m_hasTriedInCurrentVisit = false;
    bool m_practiceMode = false;
    bool m_fieldFocused = false;
    std::optional<Clock::TimerId> m_focusTimer;
};

} // namespace corvane
