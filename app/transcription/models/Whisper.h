#pragma once

#include "app/transcription/models/LiveRecognition.h"
#include "app/transcription/models/LocalTranscriptionResult.h"
#include "core/async/CancellationToken.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

struct whisper_context;
struct whisper_state;

namespace corvane::Whisper {

// A loaded whisper.cpp model.
struct Model {
    whisper_context* context = nullptr;
    // The working buffers, only while a recognition runs (or while they
    // are kept, see keepWorkingState).
    whisper_state* state = nullptr;
    bool keepState = false;
    // Set when the recognizer is going away: a live utterance stops waiting.
    std::atomic<bool> closing { false };
    // Told after each 30 s window of a file's recognition; none for live
    // audio.
    const RecognitionProgress* progress = nullptr;
    // The live model whose utterances this one's recognition waits for
    // between the engine's steps: a dictation decodes with the cores to
    // itself while a file is recognised beside it, and the file goes on
    // after it.
    Model* yieldsTo = nullptr;
    // The language its last detection chose: the likeliest for what comes
    // next (the next window of a file).
    QByteArray lastDetected;
    // The live utterance under way on this model: one cancelled or given up
    // (its text is not wanted) stops its decode between the engine's steps.
    const LiveRecognition* utterance = nullptr;
    // Live utterances (and decodes in them) under way on this model.
    std::atomic<int> decoding { 0 };
    std::mutex decodingMutex;
    std::condition_variable decodingDone;
};

// The engine's own model file inside a repository folder, made from the
// hub's files (weights, configuration, vocabulary, mel filters) by convert.
QString convertedFile(const QString& repositoryFolder);
// A folder of the hub's files of a whisper model, or its converted file.
bool isModelFolder(const QString& repositoryFolder);
// Writes the converted file beside the hub's files unless it is there,
// newer than them and in `format` (a WhisperModelFile format; the catalog's
// for the folder's model when none). Safe to run from two processes at
// once: the file is renamed into place whole. Throws SpeechEngineError.
void convert(const QString& repositoryFolder, std::optional<qint32> format = std::nullopt);

// Converts when needed and loads the model. Runs on the caller's thread;
// throws SpeechEngineError.
Model* load(const QString& repositoryFolder, std::optional<qint32> format = std::nullopt);
void unload(Model* model);

// Recognises 16 kHz mono samples, 30 s windows one after another; fails with
// invalid audio data under one second. `language` is a code such as "en" or
// "de-DE"; none detects it. `progress` hears of each window. Runs on the
// caller's thread; throws SpeechEngineError and CancellationError.
RecognitionResult recognize(Model* model, std::span<const qint16> samples, const std::optional<QString>& language,
    const CancellationToken& token, const RecognitionProgress& progress = {});

// The audio context (encoder positions) a recognition of `samples` runs
// with on a model of `modelContext` positions: 0, the full window, from 30 s.
int audioContextFor(size_t samples, int modelContext);

// While kept, the working state made by one `recognize` serves the next
// ones (a file's windows) and is let go of when no longer kept. The engine
// hears the same either way: each run clears its caches and writes its
// buffers before it reads them. On the thread of `recognize`.
void keepWorkingState(Model* model, bool keep);

// Takes a live utterance until it ends, then recognises it whole (the model
// works on whole windows, not as the audio comes). Nothing when it was
// cancelled, given up, the model is closing, or it is under a second.
std::optional<RecognitionResult> recognizeLive(
    Model* model, LiveRecognition& audio, const std::optional<QString>& language);

// The engine's probability of each language (by its id) for held speech,
// none when it cannot tell. The engine encodes for its detection as much
// audio as its last run did; a run cut short at the encoder first sets that
// to `contextSamples` (all of `samples` when 0), so that the detection
// neither encodes a whole window for a short utterance nor misses the end
// of a longer one.
std::vector<float> languageProbabilities(Model* model, std::span<const qint16> samples, size_t contextSamples = 0);

// The engine's language code for a settings code ("en-US" -> "en"); empty
// when the engine does not know the language.
QString engineLanguage(const QString& code);

// The language of the user's locale as the engine's code ("en" for the C
// locale); empty when the engine does not know it.
QString localeLanguage();

// A probability this many times below the likeliest language's is still
// taken for the user's own language.
constexpr float kClearlyAnother = 10.0f;

// The language of speech from the engine's probabilities of each (by its
// id): `own` (the user's) unless the speech is clearly another, else the
// likeliest. Detection over a few seconds is unsure, and a wrong pick
// writes the user's words in another language (English heard as Chinese);
// empty when there are no probabilities.
QString likelyLanguage(const std::vector<float>& probabilities, const QString& own);

} // namespace corvane::Whisper
