#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

class LiveAudioModel;
class ModelContext;
class RecordingModel;
class ScreenAreaRecordingCoordinator;
class ScreenRecordingShortcutManager;
class TranscriptionModel;

// The tray panel without its widgets: the header's status, the four quick
// actions' rows and what each control does. Everything follows the
// recording models, the screen recording, the shortcut, the microphone and
// the dictation hotkey as they change. Main thread.
class MenuBarViewModel final : public QObject {
    Q_OBJECT
public:
    enum class StatusTone { ready, processing, recording };
    enum class Tint { primary, secondary, red };

    // One quick action as its row shows it.
    struct Row {
        QString symbol;
        Tint tint = Tint::secondary;
        QString title;
        std::optional<QString> chip;
        bool enabled = true;
        bool pulsing = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Dependencies {
        // The root store's models; without them nothing records.
        RecordingModel* recording = nullptr;
        LiveAudioModel* liveAudio = nullptr;
        TranscriptionModel* transcription = nullptr;
        ScreenAreaRecordingCoordinator* screenRecording = nullptr; // the shared one when null
        ScreenRecordingShortcutManager* shortcuts = nullptr; // the shared one when null
        ModelContext* context = nullptr; // the record row does nothing without
        // Whether the dictation microphone records; call `refresh` on a change.
        std::function<bool()> isMicrophoneRecording;
        // The dictation hotkey's text; call `refresh` on a change.
        std::function<QString()> dictationHotkey;
        // The application's own import shortcut ("Ctrl+Shift+V").
        std::function<QString()> youTubeShortcut;
        // Connects the microphone's and the hotkey's change signals to
        // `refresh` for as long as `context` lives.
        std::function<void(QObject* context, std::function<void()> refresh)> observe;
        // Whether someone is signed in; call `refresh` on a change. Signed
        // out, nothing that captures (recording, dictation, screen
        // recording) acts or shows enabled. Signed in when empty.
        std::function<bool()> isSignedIn;
        // The default speech language's raw value ("auto" when empty).
        std::function<QString()> defaultLanguage;

        // Stops the note recording or starts one into a new personal note.
        std::function<QCoro::Task<>(ModelContext& context, QString language)> startOrStopRecordingNote;
        std::function<QCoro::Task<>(QString trigger)> toggleDictation;
        std::function<void(std::function<void()> followUp)> openMainWindow;
        std::function<void()> presentYouTubeFromClipboard;
        std::function<void()> requestSettings;
        std::function<void()> quit; // after the screen recording has wound down
    };

    static constexpr const char* dictationTrigger = "hotkey";

    explicit MenuBarViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QString statusText() const;
    StatusTone statusTone() const;
    // The elapsed time while a note recording runs ("0:00", "75:03").
    std::optional<QString> elapsedBadge() const;

    Row recordRow() const;
    Row dictationRow() const;
    Row screenRecordingRow() const;
    Row youTubeRow() const;

    void record();
    void dictate();
    void toggleScreenRecording();
    void importYouTube();
    void openApp();
    void openSettings();
    void quit();
    bool isQuitting() const { return m_quitting; }

public Q_SLOTS:
    // Something the panel shows changed outside the observed models.
    void refresh();

Q_SIGNALS:
    void changed();
    // Only the elapsed time moved.
    void elapsedChanged();

private:
    bool isSignedIn() const;
    bool isRecording() const;
    bool isScreenRecordingPhase() const;
    ScreenAreaRecordingCoordinator& screen() const;
    ScreenRecordingShortcutManager& shortcuts() const;
    void open(std::function<void()> followUp);

    Dependencies m_deps;
    QPointer<ScreenAreaRecordingCoordinator> m_screen;
    QPointer<ScreenRecordingShortcutManager> m_shortcuts;
    bool m_quitting = false;
};

} // namespace corvane
