/*
 * Drives one MediaPlayer at a time and republishes its callbacks as playing state and position,
 * signalling only real changes. play() either restarts the loaded player or calls stop() and
 * builds a new one through the factory. The position observer and the two signal connections
 * belong to the current player, so stop() and the destructor release them before that player goes.
 */
#include "app/audio/KaraokeAudioPlayer.h"

#include "app/diagnostics/AppLogs.h"

#include <cmath>

namespace corvane {

KaraokeAudioPlayer::KaraokeAudioPlayer(MediaPlayerFactory factory, QObject* parent)
    : QObject(parent)
    , m_factory(factory ? std::move(factory) : MediaPlayerFactory(&MediaPlayer::create))
{
}

KaraokeAudioPlayer::~KaraokeAudioPlayer()
{
    if (m_timeObserver && m_player)
        m_player->removeTimeObserver(*m_timeObserver);
    QObject::disconnect(m_endObserver);
    QObject::disconnect(m_failureObserver);
}

void KaraokeAudioPlayer::setIsPlaying(bool value)
{
    if (m_isPlaying == value)
        return;
    m_isPlaying = value;
    Q_EMIT isPlayingChanged();
}

void KaraokeAudioPlayer::setCurrentTime(double value)
{
    if (m_currentTime == value)
        return;
    m_currentTime = value;
    Q_EMIT currentTimeChanged();
}

void KaraokeAudioPlayer::play(const QUrl& url)
{
    // The same file asked for while it still plays falls through and starts afresh in a new
    // player.
    if (m_currentURL == url && m_player && !m_isPlaying) {
        m_player->play();
        setIsPlaying(true);
        return;
    }
    stop();
    m_player = m_factory(url);
    m_currentURL = url;
    // A position that is not finite becomes 0; a NaN never equals itself, so setCurrentTime would
    // signal it on every report.
    m_timeObserver = m_player->addPeriodicTimeObserver(
        reportIntervalMs, [this](double seconds) { setCurrentTime(std::isfinite(seconds) ? seconds : 0); });
    m_endObserver = connect(m_player.get(), &MediaPlayer::playedToEnd, this, [this] {
        setIsPlaying(false);
        setCurrentTime(0);
    });
    // A file that cannot play would otherwise read as playing for ever.
    m_failureObserver = connect(m_player.get(), &MediaPlayer::failed, this, [this](const QString& message) {
        qCWarning(AppLogs::audio).noquote() << "Karaoke playback failed:" << message;
        setIsPlaying(false);
    });
    m_player->play();
    setIsPlaying(true);
}

void KaraokeAudioPlayer::stop()
{
    if (m_timeObserver && m_player)
        m_player->removeTimeObserver(*m_timeObserver);
    m_timeObserver.reset();
    QObject::disconnect(m_endObserver);
    QObject::disconnect(m_failureObserver);
    if (m_player)
        m_player->pause();
    m_player.reset();
    m_currentURL.reset();
}

} // namespace corvane
