#pragma once

#include "app/transcription/models/LiveRecognition.h"
#include "app/transcription/models/LocalTranscriptionResult.h"
#include "core/async/CancellationToken.h"

#include <QString>

#include <mutex>
#include <optional>
#include <span>

namespace corvane::PocketSphinx {

struct Decoder; // seen only by the engine's sources

struct Created {
    Decoder* decoder = nullptr;
    QString error; // the decoder's own message when it could not be made
};

// Builds a decoder from a repository folder. Runs on the caller's thread.
Created createDecoder(const QString& repositoryFolder);
void freeDecoder(Decoder* decoder);
// Any thread: a live utterance on the decoder stops waiting for audio.
void markClosing(Decoder* decoder);

// Recognises 16 kHz mono samples utterance by utterance, holding `decoding`
// (when given) for each; `progress` hears of each. Runs on the caller's
// thread; throws SpeechEngineError and CancellationError.
RecognitionResult recognize(Decoder* decoder, std::span<const qint16> samples, const CancellationToken& token,
    const RecognitionProgress& progress = {}, std::mutex* decoding = nullptr);

// Recognises one utterance while it is spoken: turns what `audio` gives
// into cepstra as it arrives, normalises them with the mean of the frames
// heard so far (leaning on the last live utterance's at first) and decodes
// them, until the audio finishes. Nothing when the utterance was cancelled,
// given up, the recognizer is closing, or it holds less than a second (the
// whole-file decode pads that). Runs on the caller's thread; throws
// SpeechEngineError.
std::optional<RecognitionResult> recognizeLive(Decoder* decoder, LiveRecognition& audio);

// A recognised word as a token's text: " word" without its "(2)" variant
// mark; silences and fillers as "<...>" control tokens.
QString tokenText(const QString& word);

} // namespace corvane::PocketSphinx
