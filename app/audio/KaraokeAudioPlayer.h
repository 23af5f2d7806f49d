#pragma once

#include "app/audio/MediaPlayer.h"

#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

// Plays one file at a time and publishes whether it plays and where, ten
// times a second, for views that follow playback. Playing the file that has
// ended resumes its player; any other play starts a new one. Main thread only.
class KaraokeAudioPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 reportIntervalMs = 100;

    explicit KaraokeAudioPlayer(MediaPlayerFactory factory = {}, QObject* parent = nullptr);
    ~KaraokeAudioPlayer() override;

    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    MediaPlayer* player() const { return m_player.get(); }
    const std::optional<QUrl>& currentURL() const { return m_currentURL; }

    void play(const QUrl& url);
    // Releases the player; the published values stay as they are.
    void stop();

Q_SIGNALS:
    void isPlayingChanged();
    void currentTimeChanged();

private:
    void setIsPlaying(bool value);
    void setCurrentTime(double value);

    MediaPlayerFactory m_factory;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    std::unique_ptr<MediaPlayer> m_player;
    std::optional<QUrl> m_currentURL;
    std::optional<MediaPlayer::ObserverId> m_timeObserver;
    QMetaObject::Connection m_endObserver;
    QMetaObject::Connection m_failureObserver;
};

} // namespace corvane
