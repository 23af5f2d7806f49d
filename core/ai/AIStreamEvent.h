#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

namespace corvane {

// One event of an AI stream.
struct AIStreamEvent {
    enum class Kind { meta, catchup, chunk, error, done };

    Kind kind = Kind::done;
    // The conversation id (meta), the text (catchup, chunk) or the message
    // (error); empty for done.
    QString text;

    static AIStreamEvent meta(QString conversationId) { return { Kind::meta, std::move(conversationId) }; }
    static AIStreamEvent catchup(QString text) { return { Kind::catchup, std::move(text) }; }
    static AIStreamEvent chunk(QString text) { return { Kind::chunk, std::move(text) }; }
    static AIStreamEvent error(QString message) { return { Kind::error, std::move(message) }; }
    static AIStreamEvent done() { return { Kind::done, {} }; }

    // The event one line of a stream carries: only "data: " followed by a
    // JSON object of a known type gives one. Never fails.
    static std::optional<AIStreamEvent> parse(QByteArrayView line);

    bool operator==(const AIStreamEvent&) const = default;
};

// The shared state between a stream's producer and its consumer: events wait
// in an unbounded queue, so a slow consumer never holds the producer up.
class AIStreamChannel : public QObject {
    Q_OBJECT
public:
    void yield(AIStreamEvent event);
    // Ends the stream normally, or with `error`. Later calls change nothing.
    void finish(std::exception_ptr error = nullptr);

    bool isFinished() const { return m_finished; }
    // The consumer has gone: the producer should stop and let go of its
    // connection.
    bool isCancelled() const { return m_cancelled; }
    void cancel();

    bool hasPending() const { return !m_queue.empty(); }
    AIStreamEvent take();
    std::exception_ptr error() const { return m_error; }

Q_SIGNALS:
    void updated();
    void cancelled();

private:
    std::deque<AIStreamEvent> m_queue;
    bool m_finished = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
};

// The consumer's end of an AI stream. Dropping it cancels the producer, which
// closes the stream's connection.
class AIEventStream {
public:
    explicit AIEventStream(std::shared_ptr<AIStreamChannel> channel);
    ~AIEventStream();
    AIEventStream(AIEventStream&&) noexcept = default;
    AIEventStream& operator=(AIEventStream&&) noexcept;
    AIEventStream(const AIEventStream&) = delete;
    AIEventStream& operator=(const AIEventStream&) = delete;

    // The next event in order; nothing once the stream has ended normally.
    // A stream that ended with an error throws it after its last event.
    QCoro::Task<std::optional<AIStreamEvent>> next();

private:
    std::shared_ptr<AIStreamChannel> m_channel;
};

} // namespace corvane
