/*
 * Implements MediaPlayer on Qt Multimedia. Seconds become Qt's milliseconds on the way in and
 * seconds again on the way out, media status and errors become the playedToEnd and failed signals,
 * and a QTimer per observer polls the position.
 */
#include "app/audio/MediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>

#include <map>

namespace corvane {

namespace {

// QMediaPlayer with its own audio output and interval timers for the
// periodic position reports.
class QtMediaPlayer final : public MediaPlayer {
public:
    explicit QtMediaPlayer(const QUrl& url)
    {
        m_player.setAudioOutput(&m_output);
        m_player.setSource(url);
        // A bad file can raise failed here and again through errorOccurred, so receivers must bear
        // hearing it more than once.
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                Q_EMIT playedToEnd();
            else if (status == QMediaPlayer::InvalidMedia)
                Q_EMIT failed(m_player.errorString());
        });
        connect(
            &m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& message) {
                if (error != QMediaPlayer::NoError)
                    Q_EMIT failed(message);
            });
    }

    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    // Cuts to whole milliseconds: 1.2345 s seeks to 1234 ms.
    void seek(double seconds) override { m_player.setPosition(qint64(seconds * 1000.0)); }
    double currentTime() const override { return double(m_player.position()) / 1000.0; }
    double duration() const override { return double(m_player.duration()) / 1000.0; }

    // The timer starts at once and runs on while the player is paused, repeating the same
    // position. Ids count up from 1 and are not reused after removal.
    ObserverId addPeriodicTimeObserver(qint64 intervalMs, std::function<void(double)> report) override
    {
        const ObserverId id = ++m_nextObserver;
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(int(intervalMs));
        connect(timer.get(), &QTimer::timeout, this, [this, report = std::move(report)] { report(currentTime()); });
        timer->start();
        m_observers.emplace(id, std::move(timer));
        return id;
    }
    void removeTimeObserver(ObserverId id) override { m_observers.erase(id); }

private:
    QAudioOutput m_output; // outlives the player that plays into it
    QMediaPlayer m_player;
    ObserverId m_nextObserver = 0;
    // Declared last and so destroyed first: no timer is left to read m_player once that is gone.
    std::map<ObserverId, std::unique_ptr<QTimer>> m_observers;
};

} // namespace

std::unique_ptr<MediaPlayer> MediaPlayer::create(const QUrl& url) { return std::make_unique<QtMediaPlayer>(url); }

} // namespace corvane
