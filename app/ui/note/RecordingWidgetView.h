#pragma once

#include "app/look/Theme.h"
#include "app/models/SpeechLanguage.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

class AudioRecordingCoordinator;
class LiveAudioModel;
class Note;
class RecordingModel;
class TranscriptionLanguageCatalog;
class TranscriptionSettings;

// What the recording widget reads of the app-wide recording state: the
// recording flags, the live levels and time, the note being recorded, and the
// pause and resume of the running recording.
struct RecordingWidgetSource {
    RecordingModel* recording = nullptr;
    LiveAudioModel* liveAudio = nullptr;
    std::function<std::shared_ptr<Note>()> currentNote;
    std::function<void()> pauseRecording;
    std::function<void()> resumeRecording;

    static RecordingWidgetSource from(AudioRecordingCoordinator& coordinator);
};

// The record bar of one note: its language button, record toggle and pause
// button, worked out afresh from the recording state at every read. It starts
// and stops nothing itself: the owner's two actions do. Main thread only.
class RecordingWidgetView : public QObject {
    Q_OBJECT
public:
    enum class Mode { idle, anotherNote, recording, paused };

    // The bars at rest when motion is reduced.
    static const QList<double>& reducedMotionLevels();
    static constexpr double smoothingFactor = 0.4;
    static constexpr int meterBarLimit = 4;
    static constexpr QSizeF meterSize { 14, 12 };

    RecordingWidgetView(std::shared_ptr<Note> note, RecordingWidgetSource source, TranscriptionSettings& settings,
        std::function<void()> onStartRecording, std::function<void()> onStopRecording, QObject* parent = nullptr);
    ~RecordingWidgetView() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    TranscriptionSettings& settings() const { return m_settings; }
    // The catalogue the language picker lists from; the shipped one unless set.
    const TranscriptionLanguageCatalog& languageCatalog() const;
    void setLanguageCatalog(const TranscriptionLanguageCatalog* catalog) { m_catalog = catalog; }

    bool isRecordingThisNote() const;
    bool isRecordingAnotherNote() const;
    bool isPaused() const;
    Mode mode() const;

    bool isLanguageButtonEnabled() const { return !isRecordingAnotherNote(); }
    bool isToggleEnabled() const { return !isRecordingAnotherNote(); }
    bool showsPauseButton() const { return isRecordingThisNote(); }

    SpeechLanguage defaultLanguage() const;
    // The code in capitals, or nothing for automatic detection.
    QString languageBadge() const;
    QString languageAccessibilityValue() const;

    QString toggleLabel() const; // accessibility label and tooltip
    QString toggleAccessibilityValue() const;
    QString pauseSymbol() const;
    QString pauseLabel() const;
    QString widgetTooltip() const;
    QString elapsedText() const;
    static QString formatElapsed(double seconds);
    double dotOpacity() const { return isPaused() ? 0.45 : 1.0; }

    static QColor accentBlue(ColorScheme scheme);
    static QColor recordRed(ColorScheme scheme);
    static QColor meterColor(ColorScheme scheme);

    bool reduceMotion() const { return m_reduceMotion; }
    // The platform exposes no reduce-motion setting; off unless set.
    void setReduceMotion(bool value);
    // The levels the meter draws now: smoothed, at most the last four.
    QList<double> meterLevels() const;
    // One bar per level on a canvas of `size`, clamped to 0…1.
    static QList<QRectF> meterBars(const QList<double>& levels, const QSizeF& size);

    // Popover state; the picker reads and writes both.
    bool showLanguagePopover() const { return m_showLanguagePopover; }
    void setShowLanguagePopover(bool value);
    const QString& languageSearchText() const { return m_languageSearchText; }
    void setLanguageSearchText(const QString& text);

    void toggleLanguagePopover() { setShowLanguagePopover(!m_showLanguagePopover); }
    void toggleRecording();
    void togglePause();

Q_SIGNALS:
    // Anything but the levels changed.
    void changed();
    void levelsChanged();
    void popoverChanged();

private:
    std::shared_ptr<Note> currentNote() const;

    std::shared_ptr<Note> m_note;
    RecordingWidgetSource m_source;
    TranscriptionSettings& m_settings;
    std::function<void()> m_onStartRecording;
    std::function<void()> m_onStopRecording;
    bool m_reduceMotion = false;
    bool m_showLanguagePopover = false;
    QString m_languageSearchText;
    QMetaObject::Connection m_levelsConnection;
    const TranscriptionLanguageCatalog* m_catalog = nullptr;
};

} // namespace corvane
