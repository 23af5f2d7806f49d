#pragma once

#include <QString>

#include <optional>

// Fixed texts that several parts store into failed transcriptions and compare
// against. Localised ones are looked up once and kept.
namespace corvane::TranscriptionErrorMessage {

const QString& cancelledByUser();
const QString& cancelled();
const QString& networkError();
const QString& timedOut();
const QString& languageNotSupported();
const QString& audioTooShort();
const QString& noAudioData();
// Never translated: stored and compared as is.
const QString& noSpeechDetected();
const QString& fileNotFound();
const QString& emptyOrCorruptedAudio();
const QString& audioStoredInICloud();
// Never translated: an error text containing it means the audio was too short.
const QString& minimumDurationHint();

// Whether an error text reports a cancellation, in English or Russian.
bool isCancellation(const std::optional<QString>& text);

} // namespace corvane::TranscriptionErrorMessage
