#pragma once

#include "core/async/StreamChannel.h"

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

// The two ends of an AI stream.
using AIStreamChannel = StreamChannel<AIStreamEvent>;
using AIEventStream = EventStream<AIStreamEvent>;

} // namespace corvane
