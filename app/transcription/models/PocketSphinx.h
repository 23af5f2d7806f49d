#pragma once

#include "app/transcription/models/SpeechRecognizer.h"

#include <QString>

#include <span>

namespace corvane::PocketSphinx {

struct Created {
    SpeechRecognizer::Decoder* decoder = nullptr;
    QString error; // the decoder's own message when it could not be made
};

// Builds a decoder from a repository folder. Runs on the caller's thread.
Created createDecoder(const QString& repositoryFolder);
void freeDecoder(SpeechRecognizer::Decoder* decoder);

// Recognises 16 kHz mono samples utterance by utterance. Runs on the
// caller's thread; throws SpeechEngineError and CancellationError.
RecognitionResult recognize(
    SpeechRecognizer::Decoder* decoder, std::span<const qint16> samples, const CancellationToken& token);

// A recognised word as a token's text: " word" without its "(2)" variant
// mark; silences and fillers as "<...>" control tokens.
QString tokenText(const QString& word);

} // namespace corvane::PocketSphinx
