#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace corvane {

// One audio file played by the system's media player. The players of the note
// screen talk to this, so tests can play "files" on a fake. Main thread only.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using ObserverId = quint64;

    using QObject::QObject;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Exact positioning. Qt reports no completion of a seek: callers that
    // must start after it resume on the next turn of the event loop.
    virtual void seek(double seconds) = 0;
    // Seconds; may be not finite while nothing is loaded.
    virtual double currentTime() const = 0;
    // Seconds of the item; 0 or not finite until it is known.
    virtual double duration() const = 0;

    // Calls `report` with the position every `intervalMs` until removed.
    virtual ObserverId addPeriodicTimeObserver(qint64 intervalMs, std::function<void(double seconds)> report) = 0;
    virtual void removeTimeObserver(ObserverId id) = 0;

    // The system's player for `url`, set up to start without buffering.
    static std::unique_ptr<MediaPlayer> create(const QUrl& url);

Q_SIGNALS:
    // The item played to its end.
    void playedToEnd();
    // The file cannot be played.
    void failed(const QString& message);
};

using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const QUrl&)>;

} // namespace corvane
