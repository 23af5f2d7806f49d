#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QMediaPlayer;

namespace corvane {

class RecordingModel;

// Turns the end of a playback, reported by the player on any thread, into
// a call on the main thread. The call runs when playback reached the end and
// when it failed alike.
class AudioPlayerDelegate final : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayerDelegate(std::function<void()> onFinished, QObject* parent = nullptr);

    // Any thread.
    void audioPlayerDidFinishPlaying(bool successfully);

private:
    const std::function<void()> m_onFinished;
};

// The state holder's slot for playing the last recorded file. Main thread.
class PlaybackCoordinator final : public QObject {
    Q_OBJECT
public:
    explicit PlaybackCoordinator(RecordingModel& recording, QObject* parent = nullptr);
    ~PlaybackCoordinator() override;

    RecordingModel& recording() const { return m_recording; }
    QMediaPlayer* audioPlayer() const { return m_audioPlayer.get(); }
    // Created on first request, then kept.
    AudioPlayerDelegate& audioPlayerDelegate();

    // Plays `file`, replacing any playback; the player is dropped when it ends.
    void play(const QUrl& file);
    void stop();

private:
    RecordingModel& m_recording;
    std::unique_ptr<QMediaPlayer> m_audioPlayer;
    std::unique_ptr<AudioPlayerDelegate> m_audioPlayerDelegate;
};

} // namespace corvane
