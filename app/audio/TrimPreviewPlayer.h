#pragma once

#include "app/audio/MediaPlayer.h"
#include "core/async/Clock.h"

#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

// Plays short pieces of one file: from a start for a number of seconds, then
// pauses by itself. Only the newest cue ever plays: each cue takes a number,
// and a cue whose seek is overtaken by a later cue or a stop never starts.
// Without a file both operations do nothing. Main thread only.
class TrimPreviewPlayer : public QObject {
    Q_OBJECT
public:
    explicit TrimPreviewPlayer(const std::optional<QUrl>& url, MediaPlayerFactory factory = {}, Clock* clock = nullptr,
        QObject* parent = nullptr);
    ~TrimPreviewPlayer() override;

    MediaPlayer* player() const { return m_player.get(); }
    const std::optional<QUrl>& url() const { return m_url; }
    bool hasStopTask() const { return m_stopTask.has_value(); }

    void cue(double start, double duration);
    // Ends any piece and rewinds to the beginning.
    void stop();

private:
    void cancelStopTask();
    void startCue(quint64 cue, double duration);

    std::optional<QUrl> m_url;
    Clock& m_clock;
    std::unique_ptr<MediaPlayer> m_player;
    std::optional<Clock::TimerId> m_stopTask;
    quint64 m_cue = 0;
};

} // namespace corvane
