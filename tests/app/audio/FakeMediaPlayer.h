#pragma once

#include "app/audio/MediaPlayer.h"

#include <QStringList>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace corvane::test {

// A media player that only records what it is asked: calls in order, its
// observers, and a position and length the test sets. `report` plays the
// role of a periodic tick, `finish` of the end of the item.
class FakeMediaPlayer final : public MediaPlayer {
public:
    explicit FakeMediaPlayer(QUrl url)
        : url(std::move(url))
    {
    }
    // Its calls are gone by the time `destroyed` is sent: `onRelease` sees them last.
    ~FakeMediaPlayer() override
    {
        if (onRelease)
            onRelease(calls);
    }

    void play() override { calls << QStringLiteral("play"); }
    void pause() override { calls << QStringLiteral("pause"); }
    void seek(double seconds) override
    {
        calls << QStringLiteral("seek %1").arg(seconds);
        position = seconds;
    }
    double currentTime() const override { return position; }
    double duration() const override { return length; }
    ObserverId addPeriodicTimeObserver(qint64 intervalMs, std::function<void(double)> fn) override
    {
        calls << QStringLiteral("observe %1").arg(intervalMs);
        observers.emplace(++next, std::move(fn));
        return next;
    }
    void removeTimeObserver(ObserverId id) override
    {
        calls << QStringLiteral("unobserve");
        observers.erase(id);
    }

    void report(double seconds)
    {
        position = seconds;
        const auto copy = observers;
        for (const auto& [id, fn] : copy)
            fn(seconds);
    }
    void finish() { Q_EMIT playedToEnd(); }
    void fail() { Q_EMIT failed(QStringLiteral("cannot play")); }

    QUrl url;
    QStringList calls;
    double position = 0;
    double length = NAN;
    std::map<ObserverId, std::function<void(double)>> observers;
    ObserverId next = 0;
    std::function<void(const QStringList&)> onRelease;
};

// Makes fake players and keeps every one it made, newest last; a player
// released by its owner is left as a null entry.
struct FakeMediaPlayers {
    MediaPlayerFactory factory()
    {
        return [this](const QUrl& url) {
            auto player = std::make_unique<FakeMediaPlayer>(url);
            made.push_back(player.get());
            QObject::connect(player.get(), &QObject::destroyed, [this, raw = player.get()] {
                for (auto& p : made)
                    if (p == raw)
                        p = nullptr;
            });
            return player;
        };
    }
    FakeMediaPlayer* last() const { return made.empty() ? nullptr : made.back(); }
    std::vector<FakeMediaPlayer*> made;
};

} // namespace corvane::test
