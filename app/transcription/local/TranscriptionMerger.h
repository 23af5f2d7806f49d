#pragma once

#include "app/transcription/models/LocalTranscriptionResult.h"

#include <QSet>
#include <QString>

#include <vector>

namespace corvane {

// Joins the recognizer's tokens with the diarizer's speaker segments into
// numbered speaker segments. Pure; never fails.
namespace TranscriptionMerger {

struct Word {
    QString text; // with the leading space of its first token
    double start = 0;
    double end = 0;
};

const QSet<char32_t>& sentenceEnders();
// Words that often open a new speaker's turn, each with its leading space.
const QSet<QString>& turnOpeners();

std::vector<LocalTranscriptionResult::LocalSegment> merge(
    const std::vector<RecognizedToken>& tokens, const std::vector<DiarizedSegment>& segments);

std::vector<Word> wordsFromTokens(const std::vector<RecognizedToken>& tokens);

} // namespace TranscriptionMerger

} // namespace corvane
