#include "core/ai/AIStreamEvent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "core/async/NextEmission.h"

namespace corvane {

std::optional<AIStreamEvent> AIStreamEvent::parse(QByteArrayView line)
{
    static constexpr QByteArrayView prefix("data: ");
    if (!line.startsWith(prefix))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(line.sliced(prefix.size()).toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString())
        return std::nullopt;
    const QJsonValue data = object.value(QStringLiteral("data"));
    const QString name = type.toString();
    if (name == QLatin1String("catchup") || name == QLatin1String("chunk")) {
        const QJsonValue content = data.toObject().value(QStringLiteral("content"));
        if (!data.isObject() || !content.isString())
            return std::nullopt;
        return name == QLatin1String("catchup") ? catchup(content.toString()) : chunk(content.toString());
    }
    if (name == QLatin1String("error")) {
        const QJsonValue message = data.toObject().value(QStringLiteral("error"));
        return error(message.isString() ? message.toString() : QStringLiteral("Unknown error"));
    }
    if (name == QLatin1String("done"))
        return done();
    return std::nullopt;
}

void AIStreamChannel::yield(AIStreamEvent event)
{
    if (m_finished || m_cancelled)
        return;
    m_queue.push_back(std::move(event));
    Q_EMIT updated();
}

void AIStreamChannel::finish(std::exception_ptr error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_error = std::move(error);
    Q_EMIT updated();
}

void AIStreamChannel::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_queue.clear();
    Q_EMIT cancelled();
    Q_EMIT updated();
}

AIStreamEvent AIStreamChannel::take()
{
    AIStreamEvent event = std::move(m_queue.front());
    m_queue.pop_front();
    return event;
}

AIEventStream::AIEventStream(std::shared_ptr<AIStreamChannel> channel)
    : m_channel(std::move(channel))
{
}

AIEventStream::~AIEventStream()
{
    if (m_channel)
        m_channel->cancel();
}

AIEventStream& AIEventStream::operator=(AIEventStream&& other) noexcept
{
    if (this != &other) {
        if (m_channel)
            m_channel->cancel();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

QCoro::Task<std::optional<AIStreamEvent>> AIEventStream::next()
{
    // Keeps the channel alive even if this handle goes away meanwhile.
    const std::shared_ptr<AIStreamChannel> channel = m_channel;
    if (!channel)
        co_return std::nullopt;
    while (!channel->hasPending() && !channel->isFinished() && !channel->isCancelled())
        co_await NextEmission(channel.get(), &AIStreamChannel::updated);
    if (channel->hasPending())
        co_return channel->take();
    if (channel->error())
        std::rethrow_exception(channel->error());
    co_return std::nullopt;
}

} // namespace corvane
