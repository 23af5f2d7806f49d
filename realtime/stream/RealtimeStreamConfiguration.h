#pragma once

#include "core/util/RawEnum.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <exception>

namespace corvane {

// The platform a live stream reports in its log events. This desktop is
// `linuxDesktop` ("linux"): the bare name is a predefined macro in GNU mode,
// which moc uses.
enum class RealtimeStreamPlatform { macOS, iOS, linuxDesktop };

template <> struct RawEnumTraits<RealtimeStreamPlatform> {
    using P = RealtimeStreamPlatform;
    static constexpr std::array values {
        RawCase { P::macOS, "macos" },
        RawCase { P::iOS, "ios" },
        RawCase { P::linuxDesktop, "linux" },
    };
};

// The bounds of one live stream. Every field must lie in its range or no
// request can be built; there are no defaults, the caller states them all.
struct RealtimeStreamConfiguration {
    // Why `makeRequest` refused; checked in the order configuration, token,
    // endpoint.
    class RequestError : public std::exception {
    public:
        enum class Case { invalidConfiguration, invalidEndpoint, invalidToken };
        explicit RequestError(Case c);
        Case kind() const { return m_case; }
        QString rawValue() const;
        const char* what() const noexcept override { return m_what.constData(); }
        friend bool operator==(const RequestError& a, const RequestError& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
        QByteArray m_what;
    };

    RealtimeStreamConfiguration(RealtimeStreamPlatform platform, bool diarize, qint64 maximumQueuedBytes,
        qint64 maximumQueuedChunks, quint64 startupTimeoutMilliseconds, quint64 sendTimeoutMilliseconds,
        quint64 finishTimeoutMilliseconds)
        : platform(platform)
        , diarize(diarize)
        , maximumQueuedBytes(maximumQueuedBytes)
        , maximumQueuedChunks(maximumQueuedChunks)
        , startupTimeoutMilliseconds(startupTimeoutMilliseconds)
        , sendTimeoutMilliseconds(sendTimeoutMilliseconds)
        , finishTimeoutMilliseconds(finishTimeoutMilliseconds)
    {
    }

    RealtimeStreamPlatform platform;
    bool diarize;
    // 2 … 4,194,304: audio bytes queued and in flight in the client.
    qint64 maximumQueuedBytes;
    // 1 … 1,024: audio chunks queued and in flight.
    qint64 maximumQueuedChunks;
    // 1 … 60,000: from start until the session is created.
    quint64 startupTimeoutMilliseconds;
    // 1 … 60,000: for one send.
    quint64 sendTimeoutMilliseconds;
    // 1 … 120,000: from the end message until the session has ended.
    quint64 finishTimeoutMilliseconds;

    bool isValid() const;

    // The request that opens the live-transcription websocket for `baseURL`,
    // authorised with `token`. Plain ws:// is allowed only with
    // `allowLoopbackInsecure` and a loopback host. Throws RequestError.
    QNetworkRequest makeRequest(const QUrl& baseURL, const QString& token, bool allowLoopbackInsecure) const;

    friend bool operator==(const RealtimeStreamConfiguration&, const RealtimeStreamConfiguration&) = default;
};

} // namespace corvane
