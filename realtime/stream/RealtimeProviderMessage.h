#pragma once

#include "core/util/RawEnum.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace corvane {

// What the client sends besides audio, each as one text message.
enum class RealtimeStreamControl { keepalive, end };

// `{"type":"keepalive"}` or `{"type":"input_audio.end"}`, exactly.
QByteArray realtimeControlText(RealtimeStreamControl control);

// The server's error vocabulary. The raw value is the case name, except
// that `internal_error` is "internal" on the wire.
enum class RealtimeProviderErrorCode {
    invalid_config,
    session_full,
    invalid_message,
    idle_timeout,
    audio_backlog,
    internal_error,
    session_expired,
    service_restart,
    upstream_rejected,
    upstream_connect_timeout,
    upstream_finish_timeout,
    upstream_closed_before_final,
    session_duration_limit,
    audio_backpressure,
    upstream_backpressure,
    client_backpressure,
    unknown,
};

template <> struct RawEnumTraits<RealtimeProviderErrorCode> {
    using C = RealtimeProviderErrorCode;
    static constexpr std::array values {
        RawCase { C::invalid_config, "invalid_config" },
        RawCase { C::session_full, "session_full" },
        RawCase { C::invalid_message, "invalid_message" },
        RawCase { C::idle_timeout, "idle_timeout" },
        RawCase { C::audio_backlog, "audio_backlog" },
        RawCase { C::internal_error, "internal" },
        RawCase { C::session_expired, "session_expired" },
        RawCase { C::service_restart, "service_restart" },
        RawCase { C::upstream_rejected, "upstream_rejected" },
        RawCase { C::upstream_connect_timeout, "upstream_connect_timeout" },
        RawCase { C::upstream_finish_timeout, "upstream_finish_timeout" },
        RawCase { C::upstream_closed_before_final, "upstream_closed_before_final" },
        RawCase { C::session_duration_limit, "session_duration_limit" },
        RawCase { C::audio_backpressure, "audio_backpressure" },
        RawCase { C::upstream_backpressure, "upstream_backpressure" },
        RawCase { C::client_backpressure, "client_backpressure" },
        RawCase { C::unknown, "unknown" },
    };
};

// "session.created": the session the server opened.
struct RealtimeSessionInfo {
    struct Audio {
        QString encoding;
        qint64 sample_rate = 0;
        qint64 channels = 0;
        bool multichannel = false;
        friend bool operator==(const Audio&, const Audio&) = default;
    };
    struct Diarization {
        qint64 max_speakers = 0;
        friend bool operator==(const Diarization&, const Diarization&) = default;
    };

    QString session_id;
    qint64 delay_ms = 0;
    Audio audio;
    std::optional<Diarization> diarization;
    std::optional<QString> client_id;
    friend bool operator==(const RealtimeSessionInfo&, const RealtimeSessionInfo&) = default;
};

// "transcript": newly final words, continuing the previous message's text.
struct RealtimeTranscriptEvent {
    struct Word {
        QString text;
        qint64 start = 0;
        qint64 end = 0;
        std::optional<qint64> speaker;
        friend bool operator==(const Word&, const Word&) = default;
    };

    QString text;
    QList<Word> words;
    std::optional<qint64> channel;
    friend bool operator==(const RealtimeTranscriptEvent&, const RealtimeTranscriptEvent&) = default;
};

// "session.ended": the server's final account of the session.
struct RealtimeEndEvent {
    qint64 audio_duration_ms = 0;
    qint64 channels_transcribed = 0;
    std::optional<qint64> billed_ms;
    QString text;
    std::optional<qint64> channel;
    friend bool operator==(const RealtimeEndEvent&, const RealtimeEndEvent&) = default;
};

// A text too long for a server message, or of an unknown "type". Malformed
// JSON and payloads that do not decode throw DecodingError instead.
class RealtimeStreamFailureError : public std::exception {
public:
    enum class Case { invalidMessage };
    explicit RealtimeStreamFailureError(Case c = Case::invalidMessage)
        : m_case(c)
    {
    }
    Case kind() const { return m_case; }
    const char* what() const noexcept override { return "invalidMessage"; }

private:
    Case m_case;
};

// One server text message.
struct RealtimeProviderMessage {
    struct Failure {
        RealtimeProviderErrorCode code = RealtimeProviderErrorCode::unknown;
        // Only 400 … 599.
        std::optional<qint64> httpStatus;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // Cases in order: created, transcript, ended, error.
    std::variant<RealtimeSessionInfo, RealtimeTranscriptEvent, RealtimeEndEvent, Failure> value;

    static constexpr qsizetype maximumMessageBytes = 1048576;

    const RealtimeSessionInfo* created() const { return std::get_if<RealtimeSessionInfo>(&value); }
    const RealtimeTranscriptEvent* transcript() const { return std::get_if<RealtimeTranscriptEvent>(&value); }
    const RealtimeEndEvent* ended() const { return std::get_if<RealtimeEndEvent>(&value); }
    const Failure* error() const { return std::get_if<Failure>(&value); }

    // Throws RealtimeStreamFailureError or DecodingError.
    static RealtimeProviderMessage decode(const QString& text);
    // The same for the message's UTF-8 bytes.
    static RealtimeProviderMessage decode(const QByteArray& utf8);

    friend bool operator==(const RealtimeProviderMessage&, const RealtimeProviderMessage&) = default;
};

} // namespace corvane
