#pragma once

#include "app/audio/MediaPlayer.h"

#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

// Plays one recording's file and publishes whether it plays, where and how
// far. `play` always starts from the beginning on a new player; an owner may
// pause through `player()` and clear `isPlaying` itself. Main thread only.
class AudioPlayerManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 reportIntervalMs = 100;

    explicit AudioPlayerManager(MediaPlayerFactory factory = {}, QObject* parent = nullptr);
    ~AudioPlayerManager() override;

    bool isPlaying() const { return m_isPlaying; }
    double progress() const { return m_progress; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    MediaPlayer* player() const { return m_player.get(); }

    void setIsPlaying(bool value);

    virtual void play(const QUrl& url);
    // Pauses, rewinds and resets the position; the length stays.
    virtual void stop();
    // Removes the observers and releases the player; published values stay.
    virtual void cleanup();

Q_SIGNALS:
    void changed();

private:
    void report(double seconds);

    MediaPlayerFactory m_factory;
    bool m_isPlaying = false;
    double m_progress = 0;
    double m_currentTime = 0;
    double m_duration = 0;
    std::unique_ptr<MediaPlayer> m_player;
    std::optional<MediaPlayer::ObserverId> m_timeObserver;
    QMetaObject::Connection m_endObserver;
};

} // namespace corvane
