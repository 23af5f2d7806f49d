#pragma once

#include <QObject>
#include <QString>

namespace corvane {

class Clock;

// The looping dictation demo: a sample sentence types itself into an
// imitation field while a small pill says it listens, then that it is done.
// Runs while shown; leaving the screen stops it and resets it. Main thread.
class DictationDemoAnimationModel final : public QObject {
    Q_OBJECT
public:
    enum class Style { onboarding, compact, bannerInline };
    enum class PillPhase { idle, recording, done };

    static constexpr qint64 resetMs = 550;
    static constexpr qint64 listenMs = 550;
    static constexpr qint64 perCharacterMs = 45;
    static constexpr qint64 pauseMs = 450;
    static constexpr qint64 doneMs = 1500;

    explicit DictationDemoAnimationModel(Style style, Clock* clock = nullptr, QObject* parent = nullptr);
    ~DictationDemoAnimationModel() override;

    static QString sampleText();

    Style style() const { return m_style; }
    PillPhase phase() const { return m_phase; }
    const QString& typedText() const { return m_typedText; }
    bool appeared() const { return m_appeared; }
    // The cursor shows while the sample is not fully typed.
    bool showsCursor() const;

    void appear();
    void disappear();

Q_SIGNALS:
    // `animated`: a phase change the view springs into.
    void changed(bool animated);

private:
    void step(int stage, qsizetype typed);
    void after(qint64 ms, int stage, qsizetype typed);

    Style m_style;
    Clock& m_clock;
    PillPhase m_phase = PillPhase::idle;
    QString m_typedText;
    bool m_appeared = false;
    quint64 m_run = 0;
    bool m_running = false;
};

} // namespace corvane
