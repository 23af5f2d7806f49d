#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

// One recognised token: a word starts with a token whose text begins with a
// space; "<...>" tokens are the recognizer's control tokens.
struct RecognizedToken {
    QString text;
    int id = 0;
    double start = 0; // seconds
    double end = 0;
    float confidence = 1; // 0 to 1
};

// What the recognizer returns for one audio file.
struct RecognitionResult {
    QString text;
    std::optional<std::vector<RecognizedToken>> tokenTimings;
    // The engine's code of the language it recognised ("en"); none when the
    // engine does not tell.
    std::optional<QString> language = {};
};

// How far the recognition of one file has got, from 0 to 1. Called on the
// recognizer's thread, between pieces of the audio.
using RecognitionProgress = std::function<void(double)>;

// One span of one speaker, as the diarizer finds it.
struct DiarizedSegment {
    QString speakerId;
    float start = 0; // seconds
    float end = 0;
};

// An on-device transcription.
struct LocalTranscriptionResult {
    struct LocalSegment {
        int id = 0;
        double start = 0;
        double end = 0;
        QString text;
        std::optional<QString> speaker;

        friend bool operator==(const LocalSegment&, const LocalSegment&) = default;
    };

    QString text;
    std::optional<QString> annotatedText;
    std::vector<LocalSegment> segments;
    std::optional<QString> language;
    double duration = 0; // seconds
};

} // namespace corvane
