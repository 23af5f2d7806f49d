#pragma once

#include "app/transcription/models/SpeechRecognizer.h"

#include <QString>

namespace corvane::PocketSphinx {

struct Created {
    SpeechRecognizer::Decoder* decoder = nullptr;
    QString error; // the decoder's own message when it could not be made
};

// Builds a decoder from a repository folder. Runs on the caller's thread.
Created createDecoder(const QString& repositoryFolder);
void freeDecoder(SpeechRecognizer::Decoder* decoder);

} // namespace corvane::PocketSphinx
