#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

class QIODevice;

// The engine's own model file (ggml-model.bin), made from the hub's files of
// a whisper model, and the check of such a file before the engine's loader,
// which trusts every count it reads, is given it. Every count, shape and size
// is held against the architecture's limits and the input's own length
// before anything is allocated; whatever does not fit throws
// SpeechEngineError naming the file and the field.
namespace corvane::WhisperModelFile {

// The model's dimensions, as config.json gives them and the converted file
// begins with.
struct Dimensions {
    qint32 vocabulary = 0;
    qint32 audioContext = 0;
    qint32 state = 0;
    qint32 audioHeads = 0;
    qint32 audioLayers = 0;
    qint32 textContext = 0;
    qint32 textHeads = 0;
    qint32 textLayers = 0;
    qint32 mels = 0;
};

// The engine places its special tokens (end of text, languages, timestamps)
// by the vocabulary's size and knows the layouts of 51,864 (English only) to
// 51,866 tokens. Small made-up models (the fuzzer's) lower the least.
struct Limits {
    qint32 minVocabulary = 51864;
};

// The weights' formats the converted file may hold: the engine's file
// types. In the block formats (ggml's q8_0 and q5_1: 32 weights a block, with
// their scale) the two-dimensional weights are quantised; the convolutions
// stay in half precision and the vectors and positions in full, as the
// engine makes them.
constexpr qint32 kFormatF32 = 0;
constexpr qint32 kFormatF16 = 1;
constexpr qint32 kFormatQ8_0 = 7;
constexpr qint32 kFormatQ5_1 = 9;
// "f32", "f16", "q8_0", "q5_1"; empty for another number.
const char* formatName(qint32 format);

// The hub's files, as read.
struct HubFiles {
    QByteArrayView config; // config.json
    QByteArrayView vocabulary; // vocab.json
    QByteArrayView preprocessor; // preprocessor_config.json
    QByteArrayView weights; // model.safetensors
};

// Writes the converted file made from `hub` to `out`, its weights in
// `format` (one of the four above).
void convert(const HubFiles& hub, qint32 format, QIODevice& out, const Limits& limits = {});

// The parts of convert, in the file's order.
Dimensions readConfig(QByteArrayView json, const Limits& limits = {});
void writeHeader(const Dimensions& dimensions, qint32 format, QIODevice& out);
void writeMelFilters(QByteArrayView json, const Dimensions& dimensions, QIODevice& out);
void writeVocabulary(QByteArrayView json, const Dimensions& dimensions, QIODevice& out);
void writeTensors(QByteArrayView safetensors, const Dimensions& dimensions, qint32 format, QIODevice& out);

// Walks a converted file as the engine's loader will: its dimensions, mel
// filters, vocabulary and tensor table. Passes only a file whose every
// tensor is one its dimensions call for, once, with that shape and type, and
// whose every byte is inside it, so the engine asks for no more memory than
// the file holds.
Dimensions check(QByteArrayView converted, const Limits& limits = {});
// The format a converted file's header names, without its quantisation
// version; none when `header` is too short for it.
std::optional<qint32> headerFormat(QByteArrayView header);

} // namespace corvane::WhisperModelFile
