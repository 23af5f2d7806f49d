/*
 * Names the reasons a live stream can end incomplete, maps each to its raw text and provides the
 * exception that carries one. The transcript accumulator throws that exception, and the same
 * reason can then travel in a completion, a preview or a log event.
 */
#pragma once

#include "core/util/RawEnum.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// Why a live stream ended incomplete. Logged by its raw value, the case name.
enum class RealtimeStreamFailure {
    notStarted,
    invalidAudio,
    audioAfterEnd,
    outOfOrderAudio,
    queueOverflow,
    transportFailure,
    startupTimeout,
    sendTimeout,
    finishTimeout,
    durationLimit,
    invalidEvent,
    // Also a second session, or a transcript message before the first session.
    unexpectedEvent,
    incompatibleSession,
    // More than 2,097,152 bytes of text or 100,000 words in total.
    transcriptLimit,
    invalidTranscript,
    // The end event disagrees with the audio sent or the text received, or came without a session.
    incompleteEnd,
    providerRejected,
};

template <> struct RawEnumTraits<RealtimeStreamFailure> {
    using F = RealtimeStreamFailure;
    // A case added to the enum needs its row here. The text also becomes the exception's what(),
    // so renaming a row changes both.
    static constexpr std::array values {
        RawCase { F::notStarted, "notStarted" },
        RawCase { F::invalidAudio, "invalidAudio" },
        RawCase { F::audioAfterEnd, "audioAfterEnd" },
        RawCase { F::outOfOrderAudio, "outOfOrderAudio" },
        RawCase { F::queueOverflow, "queueOverflow" },
        RawCase { F::transportFailure, "transportFailure" },
        RawCase { F::startupTimeout, "startupTimeout" },
        RawCase { F::sendTimeout, "sendTimeout" },
        RawCase { F::finishTimeout, "finishTimeout" },
        RawCase { F::durationLimit, "durationLimit" },
        RawCase { F::invalidEvent, "invalidEvent" },
        RawCase { F::unexpectedEvent, "unexpectedEvent" },
        RawCase { F::incompatibleSession, "incompatibleSession" },
        RawCase { F::transcriptLimit, "transcriptLimit" },
        RawCase { F::invalidTranscript, "invalidTranscript" },
        RawCase { F::incompleteEnd, "incompleteEnd" },
        RawCase { F::providerRejected, "providerRejected" },
    };
};

// A RealtimeStreamFailure thrown by the transcript checks; the client ends
// the stream with it.
class RealtimeStreamFailureException : public std::exception {
public:
    // The text is encoded now and kept, so what() only hands out a pointer, valid as long as the
    // exception lives.
    explicit RealtimeStreamFailureException(RealtimeStreamFailure failure)
        : m_failure(failure)
        , m_what(toRaw(failure).toUtf8())
    {
    }
    RealtimeStreamFailure failure() const { return m_failure; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    RealtimeStreamFailure m_failure;
    QByteArray m_what;
};

} // namespace corvane
