/*
 * Turns the hub's four files of a Whisper model into the single binary file the engine loads, and
 * checks such a file before it is loaded. convert reads the dimensions from the config first and
 * hands them to the writers, which append header, mel filters, vocabulary and tensors to one
 * output in that order. check walks the same layout front to back with Reader. Both directions
 * take their tensor list from expectedTensors and their weight types from tensorType, so a change
 * to either alters what is written and what is accepted together. Input that does not fit throws
 * SpeechEngineError, by which time earlier sections may already be in the output.
 */
#include "app/transcription/models/WhisperModelFile.h"

#include "app/transcription/models/SpeechRecognizer.h"

#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <ggml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace corvane::WhisperModelFile {

namespace {

const QString kConfig = QStringLiteral("config.json");
const QString kVocabulary = QStringLiteral("vocab.json");
const QString kPreprocessor = QStringLiteral("preprocessor_config.json");
const QString kWeights = QStringLiteral("model.safetensors");
const QString kConverted = QStringLiteral("ggml-model.bin");

constexpr qint32 kMagic = 0x67676d6c;
// Whisper's largest model (large-v3) has a state of 1,280, 32 layers of each
// side with 20 heads, 128 mel bins, 1,500 audio and 448 text positions.
constexpr qint32 kMaxVocabulary = 51866;
constexpr qint32 kMaxAudioContext = 1500;
constexpr qint32 kMaxTextContext = 448;
constexpr qint32 kMaxState = 2048;
constexpr qint32 kMaxHeads = 64;
constexpr qint32 kMaxLayers = 64;
constexpr qint32 kMaxMels = 128;
// The engine's frames are 400 samples: its filters have 201 bins.
constexpr qint32 kFilterBins = 201;
// safetensors' own limit on its header.
constexpr quint64 kMaxSafetensorsHeader = 100 * 1024 * 1024;
// Longer than any name the engine gives a tensor.
constexpr qint32 kMaxTensorName = 64;
// A token of the byte-level vocabulary is a few dozen bytes at most.
constexpr quint32 kMaxTokenBytes = 1024;
// The block formats' word in the header carries ggml's quantisation version,
// as the engine's own quantiser writes it; the engine reads the format from
// what is left.
constexpr qint32 kQuantVersion = GGML_QNT_VERSION * GGML_QNT_VERSION_FACTOR;
// Eleven words of 4 bytes put the format word at byte 44, so a header needs at least 48 bytes
// before headerFormat can read it. The offset is tied to the order of the writes in writeHeader
// and must move with it.
constexpr qint64 kFormatOffset = 11 * 4; // after the magic and ten sizes

[[noreturn]] void fail(const QString& file, const QString& message)
{
    throw SpeechEngineError(QStringLiteral("%1: %2").arg(file, message));
}

// Refuses a well-formed array or bare value as well as a syntax error, since the callers go on to
// look up keys. `file` serves only to name the source in the message.
QJsonObject readObject(const QString& file, QByteArrayView bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail(file, QStringLiteral("not a JSON object"));
    return document.object();
}

// A JSON number that is a whole number within [low, high].
bool wholeWithin(const QJsonValue& value, double low, double high)
{
    // A missing key arrives here as an undefined value and is refused like a string such as "80";
    // 80.0 passes and 80.5 does not. The range is tested while the number is still a double, so
    // callers can cast the result to an integer without overflow.
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number >= low && number <= high && number == std::floor(number);
}

// Shared by readConfig and check, so a converted file is held to the same ranges as the config it
// was made from. Everything sized by the dimensions later (the tensor table, the filter block, the
// byte counts) relies on this having run first. The messages use config.json's field names in both
// cases.
void checkDimensions(const QString& file, const Dimensions& d, const Limits& limits)
{
    const auto within = [&](const char* field, qint32 value, qint32 low, qint32 high) {
        if (value < low || value > high)
            fail(file,
                QStringLiteral("%1 is %2, not within %3 to %4")
                    .arg(QLatin1String(field))
                    .arg(value)
                    .arg(low)
                    .arg(high));
    };
    within("vocab_size", d.vocabulary, limits.minVocabulary, kMaxVocabulary);
    within("max_source_positions", d.audioContext, 1, kMaxAudioContext);
    within("d_model", d.state, 1, kMaxState);
    within("encoder_attention_heads", d.audioHeads, 1, kMaxHeads);
    within("encoder_layers", d.audioLayers, 1, kMaxLayers);
    within("max_target_positions", d.textContext, 1, kMaxTextContext);
    within("decoder_attention_heads", d.textHeads, 1, kMaxHeads);
    within("decoder_layers", d.textLayers, 1, kMaxLayers);
    within("num_mel_bins", d.mels, 1, kMaxMels);
    // Runs after the range checks, which guarantee at least one head on each side; with zero heads
    // the remainder would divide by zero. A state of 384 with 6 heads gives 64 per head and
    // passes, while 384 with 5 heads leaves 4 over and is refused.
    if (d.state % d.audioHeads != 0 || d.state % d.textHeads != 0)
        fail(file, QStringLiteral("d_model %1 does not divide among the attention heads").arg(d.state));
}

// A tensor the engine makes for the model's dimensions: its shape in the
// engine's order (the innermost first) and whether it is kept in full
// precision whatever the file's weights are in.
struct Expected {
    std::vector<qint64> shape;
    bool full = false;
};

// Builds the whole list of tensors a model of these dimensions must have. An encoder block
// contributes 15 and a decoder block 24, on top of 11 outside the blocks, so 4 layers on each side
// give 11 + 60 + 96 = 167. writeTensors and check both compare what they meet with this table, and
// its size tells them whether anything is missing.
QHash<QByteArray, Expected> expectedTensors(const Dimensions& d)
{
    QHash<QByteArray, Expected> tensors;
    const qint64 s = d.state;
    const auto add = [&](const QByteArray& name, std::vector<qint64> shape, bool full = false) {
        // One-dimensional tensors are always full precision. The positions and the convolutions'
        // biases have two dimensions in this table, so they need the explicit flag; without it
        // tensorType would pick a half or block format for them. The size has to be read before
        // the shape is moved on the next line.
        full = full || shape.size() == 1;
        tensors.insert(name, Expected { std::move(shape), full });
    };
    // The part the encoder and decoder blocks have in common: two layer norms, the two-layer
    // perceptron that widens to four times the state and back, and self-attention. The
    // cross-attention of the decoder is added separately in its own loop.
    const auto block = [&](const QByteArray& prefix, const char* attention) {
        for (const char* part : { "mlp_ln", "attn_ln" }) {
            add(prefix + part + ".weight", { s });
            add(prefix + part + ".bias", { s });
        }
        add(prefix + "mlp.0.weight", { s, 4 * s });
        add(prefix + "mlp.0.bias", { 4 * s });
        add(prefix + "mlp.2.weight", { 4 * s, s });
        add(prefix + "mlp.2.bias", { s });
        for (const char* part : { "query", "key", "value", "out" }) {
            add(prefix + attention + '.' + part + ".weight", { s, s });
            // The key projection has no bias in this architecture, so listing one would make every
            // complete model look as if it lacked a tensor. The cross-attention loop below makes
            // the same exception.
            if (std::strcmp(part, "key") != 0)
                add(prefix + attention + '.' + part + ".bias", { s });
        }
    };
    add("encoder.positional_embedding", { s, d.audioContext }, true);
    add("encoder.conv1.weight", { 3, d.mels, s });
    add("encoder.conv1.bias", { 1, s }, true);
    add("encoder.conv2.weight", { 3, s, s });
    add("encoder.conv2.bias", { 1, s }, true);
    add("encoder.ln_post.weight", { s });
    add("encoder.ln_post.bias", { s });
    for (qint32 i = 0; i < d.audioLayers; ++i)
        block("encoder.blocks." + QByteArray::number(i) + '.', "attn");
    add("decoder.positional_embedding", { s, d.textContext }, true);
    add("decoder.token_embedding.weight", { s, d.vocabulary });
    add("decoder.ln.weight", { s });
    add("decoder.ln.bias", { s });
    for (qint32 i = 0; i < d.textLayers; ++i) {
        const QByteArray prefix = "decoder.blocks." + QByteArray::number(i) + '.';
        block(prefix, "attn");
        add(prefix + "cross_attn_ln.weight", { s });
        add(prefix + "cross_attn_ln.bias", { s });
        for (const char* part : { "query", "key", "value", "out" }) {
            add(prefix + "cross_attn." + part + ".weight", { s, s });
            if (std::strcmp(part, "key") != 0)
                add(prefix + "cross_attn." + part + ".bias", { s });
        }
    }
    return tensors;
}

bool quantised(qint32 format) { return format == kFormatQ8_0 || format == kFormatQ5_1; }

bool knownFormat(qint32 format)
{
    return format == kFormatF32 || format == kFormatF16 || quantised(format);
}

// The type the engine gives a tensor in a file of `format`.
ggml_type tensorType(const Expected& want, qint32 format)
{
    // The order of the tests decides the type. Tensors marked full stay f32 in every format; then
    // anything that is not two-dimensional, meaning the convolution weights, falls back to f16
    // even in a block format. For q8_0 that makes "encoder.conv1.weight" f16, "encoder.conv1.bias"
    // f32 and "decoder.token_embedding.weight" q8_0.
    if (want.full || format == kFormatF32)
        return GGML_TYPE_F32;
    if (format == kFormatF16 || want.shape.size() != 2)
        return GGML_TYPE_F16;
    return format == kFormatQ8_0 ? GGML_TYPE_Q8_0 : GGML_TYPE_Q5_1;
}

// A block format packs each row's weights 32 at a time: every quantised
// row (d_model or four times it long) must fill whole blocks.
void checkBlocks(const QString& file, const Dimensions& d, qint32 format)
{
    if (!quantised(format))
        return;
    // With blocks of 32, a state of 384 fills 12 and passes, while 400 leaves 16 weights over and
    // is refused. Testing the state alone is enough, because each quantised tensor has rows of the
    // state or of four times the state.
    const qint64 block = ggml_blck_size(format == kFormatQ8_0 ? GGML_TYPE_Q8_0 : GGML_TYPE_Q5_1);
    if (d.state % block != 0)
        fail(file,
            QStringLiteral("d_model %1 does not fill whole blocks of %2 weights for %3")
                .arg(d.state)
                .arg(block)
                .arg(QLatin1String(formatName(format))));
}

QString shapeText(const std::vector<qint64>& shape)
{
    QStringList parts;
    for (const qint64 d : shape)
        parts << QString::number(d);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

qint64 elements(const std::vector<qint64>& shape)
{
    // Starts from 1, so the product of an empty shape would be 1. Callers pass shapes already
    // matched to the expected table, where no size is zero.
    qint64 count = 1;
    for (const qint64 d : shape)
        count *= d;
    return count;
}

// The bytes of a tensor of `shape` (within the limits, its rows whole
// blocks) in `type`.
qint64 tensorBytes(const std::vector<qint64>& shape, ggml_type type)
{
    // Bytes of one row times the number of rows, the innermost size being the row length. For
    // q8_0, whose block of 32 weights takes 34 bytes, a shape of [384, 1536] has rows of 12 * 34 =
    // 408 bytes and 626,688 bytes in all. shape[0] must not be zero.
    return qint64(ggml_row_size(type, shape[0])) * (elements(shape) / shape[0]);
}

// The first tensor the dimensions call for that `seen` lacks.
QByteArray firstMissing(const QHash<QByteArray, Expected>& expected, const QSet<QByteArray>& seen)
{
    // QHash has no stable order, so the missing names are sorted to make the reported one the same
    // on every run. If nothing is missing the result is an empty name. The callers ask only after
    // finding fewer seen names than expected ones, which proves a gap because `seen` holds nothing
    // but expected names.
    QList<QByteArray> missing;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!seen.contains(it.key()))
            missing.append(it.key());
    }
    std::sort(missing.begin(), missing.end());
    return missing.value(0);
}

// Puts raw values on the device and turns a short write, such as a full disk, into an exception,
// so the writers need no checks of their own. Integers go out in the machine's own byte order,
// which is also how Reader takes them back. The device is only borrowed and must outlive the
// Writer.
class Writer {
public:
    explicit Writer(QIODevice& out)
        : m_out(out)
    {
    }
    void i32(qint32 value) { bytes(&value, sizeof value); }
    void bytes(const void* data, qint64 size)
    {
        if (m_out.write(static_cast<const char*>(data), size) != size)
            throw SpeechEngineError(QStringLiteral("Could not write the converted model: %1").arg(m_out.errorString()));
    }

private:
    QIODevice& m_out;
};

// The byte-level tokenizer's printable stand-in for every byte, reversed.
QHash<char32_t, char> byteDecoder()
{
    // The tokenizer writes 188 of the byte values as the character with the same number. The other
    // 68, among them control characters, the space and 0xAD, get the characters from 256 upwards
    // in ascending order. The space is the 33rd of these, so it appears in the vocabulary as
    // character 256 + 32 = 288 and is turned back into byte 32 here.
    QHash<char32_t, char> decoder;
    std::vector<int> printable;
    for (int b = '!'; b <= '~'; ++b)
        printable.push_back(b);
    for (int b = 0xA1; b <= 0xAC; ++b)
        printable.push_back(b);
    for (int b = 0xAE; b <= 0xFF; ++b)
        printable.push_back(b);
    for (int b : printable)
        decoder.insert(char32_t(b), char(b));
    int next = 0;
    for (int b = 0; b < 256; ++b) {
        if (std::find(printable.begin(), printable.end(), b) == printable.end())
            decoder.insert(char32_t(256 + next++), char(b));
    }
    return decoder;
}

// The hub's tensor names as the engine names them; empty for one it has no
// use for.
QString engineTensorName(const QString& hubName)
{
    // One table serves two lookups: the part of a name inside a numbered layer, without its final
    // "weight" or "bias", and whole names outside the layers. An entry used in the wrong place
    // yields a name that expectedTensors does not list, and writeTensors refuses it there.
    static const QHash<QString, QString> renamed {
        { QStringLiteral("self_attn.k_proj"), QStringLiteral("attn.key") },
        { QStringLiteral("self_attn.q_proj"), QStringLiteral("attn.query") },
        { QStringLiteral("self_attn.v_proj"), QStringLiteral("attn.value") },
        { QStringLiteral("self_attn.out_proj"), QStringLiteral("attn.out") },
        { QStringLiteral("self_attn_layer_norm"), QStringLiteral("attn_ln") },
        { QStringLiteral("encoder_attn.q_proj"), QStringLiteral("cross_attn.query") },
        { QStringLiteral("encoder_attn.k_proj"), QStringLiteral("cross_attn.key") },
        { QStringLiteral("encoder_attn.v_proj"), QStringLiteral("cross_attn.value") },
        { QStringLiteral("encoder_attn.out_proj"), QStringLiteral("cross_attn.out") },
        { QStringLiteral("encoder_attn_layer_norm"), QStringLiteral("cross_attn_ln") },
        { QStringLiteral("fc1"), QStringLiteral("mlp.0") },
        { QStringLiteral("fc2"), QStringLiteral("mlp.2") },
        { QStringLiteral("final_layer_norm"), QStringLiteral("mlp_ln") },
        { QStringLiteral("encoder.layer_norm.bias"), QStringLiteral("encoder.ln_post.bias") },
        { QStringLiteral("encoder.layer_norm.weight"), QStringLiteral("encoder.ln_post.weight") },
        { QStringLiteral("encoder.embed_positions.weight"), QStringLiteral("encoder.positional_embedding") },
        { QStringLiteral("decoder.layer_norm.bias"), QStringLiteral("decoder.ln.bias") },
        { QStringLiteral("decoder.layer_norm.weight"), QStringLiteral("decoder.ln.weight") },
        { QStringLiteral("decoder.embed_positions.weight"), QStringLiteral("decoder.positional_embedding") },
        { QStringLiteral("decoder.embed_tokens.weight"), QStringLiteral("decoder.token_embedding.weight") },
    };
    QString name = hubName.startsWith(QStringLiteral("model.")) ? hubName.mid(6) : hubName;
    QStringList parts = name.split(u'.');
    // "model.encoder.layers.3.self_attn.k_proj.weight" loses its prefix and splits into six parts;
    // the two in the middle, "self_attn.k_proj", map to "attn.key" and give
    // "encoder.blocks.3.attn.key.weight". Five parts is the least that leaves a middle, as in
    // "encoder.layers.3.fc1.weight". The layer number is copied as text, so one beyond the model's
    // layers is caught only by the lookup in the expected table.
    if (parts.size() >= 5 && parts[1] == u"layers") {
        const QString inner = parts.mid(3, parts.size() - 4).join(u'.');
        QString mapped = renamed.value(inner);
        if (mapped.isEmpty())
            return {};
        return parts[0] + QStringLiteral(".blocks.") + parts[2] + u'.' + mapped + u'.' + parts.last();
    }
    if (renamed.contains(name))
        return renamed.value(name);
    // The convolutions have the same names on both sides and pass through unchanged.
    return name.startsWith(QStringLiteral("encoder.conv")) ? name : QString();
}

float halfToFloat(quint16 h) { return ggml_fp16_to_fp32(ggml_fp16_t(h)); }

float bfloatToFloat(quint16 b)
{
    // A bfloat16 is the upper half of a 32-bit float, so shifting it into place with zeros below
    // is an exact conversion: 0x3F80 becomes 0x3F800000, which is 1.0. The copy through memcpy
    // reinterprets the bits without breaking the aliasing rules.
    const quint32 bits = quint32(b) << 16;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Reads a converted file front to back; every read is held to its length.
class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    qint64 left() const { return m_bytes.size() - m_at; }
    qint32 i32(const char* what)
    {
        qint32 value = 0;
        // Copied instead of read through a cast pointer, because names and tokens of arbitrary
        // length come before most integers and leave them unaligned.
        std::memcpy(&value, take(sizeof value, what), sizeof value);
        return value;
    }
    const char* take(qint64 size, const char* what)
    {
        // Compared with what is left instead of adding `size` to the position, so a huge size
        // cannot overflow the sum. The returned pointer leads into the caller's bytes, with
        // nothing copied, and is valid only as long as they are.
        if (size < 0 || size > left())
            fail(kConverted, QStringLiteral("cut short in %1").arg(QLatin1String(what)));
        const char* at = m_bytes.data() + m_at;
        m_at += size;
        return at;
    }

private:
    QByteArrayView m_bytes;
    qint64 m_at = 0;
};

} // namespace

const char* formatName(qint32 format)
{
    switch (format) {
    case kFormatF32:
        return "f32";
    case kFormatF16:
        return "f16";
    case kFormatQ8_0:
        return "q8_0";
    case kFormatQ5_1:
        return "q5_1";
    }
    return "";
}

std::optional<qint32> headerFormat(QByteArrayView header)
{
    // The magic is not asked for: the load's check refuses a file of
    // another kind.
    qint32 format = 0;
    if (header.size() < kFormatOffset + 4)
        return std::nullopt;
    // Taking the remainder strips the quantisation version: a word of version * factor + 7 gives
    // 7, and a plain 1 stays 1. The result need not be one of the four known formats; formatName
    // answers an empty string for any other.
    std::memcpy(&format, header.data() + kFormatOffset, 4);
    if (format < 0)
        return std::nullopt;
    return format % GGML_QNT_VERSION_FACTOR;
}

Dimensions readConfig(QByteArrayView json, const Limits& limits)
{
    const QJsonObject config = readObject(kConfig, json);
    const auto field = [&](const char* key) {
        const QJsonValue value = config.value(QLatin1String(key));
        // Accepts any 32-bit whole number, which makes the cast below well defined. The tighter
        // range of each field is left to checkDimensions at the end, so its message can quote the
        // value found.
        if (!wholeWithin(value, -2147483648.0, 2147483647.0))
            fail(kConfig, QStringLiteral("\"%1\" is not a usable count").arg(QLatin1String(key)));
        return qint32(value.toDouble());
    };
    Dimensions d;
    d.vocabulary = field("vocab_size");
    d.audioContext = field("max_source_positions");
    d.state = field("d_model");
    d.audioHeads = field("encoder_attention_heads");
    d.audioLayers = field("encoder_layers");
    d.textContext = field("max_target_positions");
    d.textHeads = field("decoder_attention_heads");
    d.textLayers = field("decoder_layers");
    d.mels = field("num_mel_bins");
    checkDimensions(kConfig, d, limits);
    return d;
}

void writeHeader(const Dimensions& d, qint32 format, QIODevice& out)
{
    if (!knownFormat(format))
        throw SpeechEngineError(QStringLiteral("The speech model cannot be converted to the weight format %1").arg(format));
    // The format and block checks come before the first write, so a refused format puts nothing on
    // the device.
    checkBlocks(kConfig, d, format);
    Writer w(out);
    w.i32(kMagic);
    w.i32(d.vocabulary);
    w.i32(d.audioContext);
    w.i32(d.state);
    w.i32(d.audioHeads);
    w.i32(d.audioLayers);
    w.i32(d.textContext);
    // The layout has separate fields for the audio and the text state, and the config's single
    // d_model fills both. check reads the two back and insists that they are equal.
    w.i32(d.state);
    w.i32(d.textHeads);
    w.i32(d.textLayers);
    w.i32(d.mels);
    // Only block formats carry the version; f32 and f16 are written as plain 0 and 1. check
    // refuses a file that deviates from this either way.
    w.i32(quantised(format) ? format + kQuantVersion : format);
}

void writeMelFilters(QByteArrayView json, const Dimensions& d, QIODevice& out)
{
    const QJsonValue filtersValue = readObject(kPreprocessor, json).value(QStringLiteral("mel_filters"));
    if (!filtersValue.isArray())
        fail(kPreprocessor, QStringLiteral("\"mel_filters\" is not a list"));
    const QJsonArray filters = filtersValue.toArray();
    if (filters.size() != d.mels)
        fail(kPreprocessor,
            QStringLiteral("\"mel_filters\" has %1 filters, the model %2").arg(filters.size()).arg(d.mels));
    std::vector<float> values;
    values.reserve(size_t(d.mels) * kFilterBins);
    for (const QJsonValue& row : filters) {
        const QJsonArray bins = row.toArray();
        // A row that is not a list converts to an empty array; testing for both keeps the message
        // the same for a wrong type and a wrong length.
        if (!row.isArray() || bins.size() != kFilterBins)
            fail(kPreprocessor, QStringLiteral("\"mel_filters\" has a filter that is not %1 numbers").arg(kFilterBins));
        for (const QJsonValue& v : bins) {
            const double f = v.toDouble(std::nan(""));
            if (!v.isDouble() || !std::isfinite(f) || std::abs(f) > 1e6)
                fail(kPreprocessor, QStringLiteral("\"mel_filters\" holds a value that is not a usable number"));
            values.push_back(float(f));
        }
    }
    // All values are collected and checked before anything is written. The block is the two sizes
    // followed by the filters one after another: 80 mels give 80 * 201 = 16,080 floats, or 64,320
    // bytes, which is the length check steps over.
    Writer w(out);
    w.i32(d.mels);
    w.i32(kFilterBins);
    w.bytes(values.data(), qint64(values.size() * sizeof(float)));
}

void writeVocabulary(QByteArrayView json, const Dimensions& d, QIODevice& out)
{
    const QJsonObject vocab = readObject(kVocabulary, json);
    if (vocab.isEmpty())
        fail(kVocabulary, QStringLiteral("holds no tokens"));
    if (vocab.size() > d.vocabulary)
        fail(kVocabulary,
            QStringLiteral("holds %1 tokens, more than the model's %2").arg(vocab.size()).arg(d.vocabulary));
    const qsizetype count = vocab.size();
    // The JSON object is ordered by token text, but the file stores no ids: a token's place in the
    // list is its id. The tokens are therefore collected with their numbers and sorted by them.
    std::vector<std::pair<qsizetype, QString>> tokens;
    tokens.reserve(size_t(count));
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        if (!wholeWithin(it.value(), 0, double(count - 1)))
            fail(kVocabulary, QStringLiteral("does not number its tokens 0 to %1").arg(count - 1));
        tokens.emplace_back(qsizetype(it.value().toDouble()), it.key());
    }
    std::sort(tokens.begin(), tokens.end());
    for (size_t i = 0; i < tokens.size(); ++i) {
        // As many ids as tokens, each within 0 to count - 1, form a complete numbering only if
        // none repeats. Three tokens numbered 0, 1, 1 pass the range test but fail here, where
        // position 2 holds id 1.
        if (tokens[i].first != qsizetype(i))
            fail(kVocabulary, QStringLiteral("does not number its tokens 0 to %1").arg(count - 1));
    }
    static const QHash<char32_t, char> decoder = byteDecoder();
    Writer w(out);
    w.i32(qint32(count));
    for (const auto& [id, text] : tokens) {
        QByteArray raw;
        // Goes by whole code points, each of which stands for exactly one byte. The resulting
        // bytes need not be valid UTF-8 by themselves, since a token may end in the middle of a
        // character.
        for (char32_t c : text.toUcs4()) {
            const auto found = decoder.find(c);
            if (found == decoder.end())
                fail(kVocabulary, QStringLiteral("holds a token outside the byte alphabet"));
            raw.append(found.value());
        }
        // The same limit check applies on reading, so a token written here is not refused there
        // for its length.
        if (quint32(raw.size()) > kMaxTokenBytes)
            fail(kVocabulary, QStringLiteral("holds a token of %1 bytes").arg(raw.size()));
        w.i32(qint32(raw.size()));
        w.bytes(raw.constData(), raw.size());
    }
}

void writeTensors(QByteArrayView safetensors, const Dimensions& d, qint32 format, QIODevice& out)
{
    const qint64 fileSize = safetensors.size();
    if (fileSize < 8)
        fail(kWeights, QStringLiteral("cut short"));
    quint64 headerSize = 0;
    std::memcpy(&headerSize, safetensors.data(), 8);
    // The subtraction cannot go below zero because files under 8 bytes were refused above.
    // Comparing this way round also avoids adding 8 to a header size taken from the file, which
    // could wrap.
    if (headerSize > quint64(fileSize - 8))
        fail(kWeights, QStringLiteral("cut short: its header is longer than the file"));
    if (headerSize > kMaxSafetensorsHeader)
        fail(kWeights, QStringLiteral("has a header of %1 bytes").arg(headerSize));
    const QJsonDocument header
        = QJsonDocument::fromJson(QByteArray::fromRawData(safetensors.data() + 8, qsizetype(headerSize)));
    if (!header.isObject())
        fail(kWeights, QStringLiteral("has no readable header"));
    // Offsets in the header count from here, not from the start of the file. A file of 1,000 bytes
    // with a header of 200 has its data at byte 208 and 792 bytes of it.
    const auto* data = reinterpret_cast<const uchar*>(safetensors.data() + 8 + headerSize);
    const qint64 dataSize = fileSize - 8 - qint64(headerSize);

    if (!knownFormat(format))
        throw SpeechEngineError(QStringLiteral("The speech model cannot be converted to the weight format %1").arg(format));
    checkBlocks(kConfig, d, format);
    const QHash<QByteArray, Expected> expected = expectedTensors(d);
    QSet<QByteArray> seen;
    Writer w(out);
    // The three buffers live outside the loop so that their storage is reused from tensor to
    // tensor.
    std::vector<float> values;
    std::vector<ggml_fp16_t> halves;
    std::vector<char> blocks;
    const QJsonObject tensors = header.object();
    for (auto it = tensors.begin(); it != tensors.end(); ++it) {
        if (it.key() == u"__metadata__" || it.key() == u"proj_out.weight")
            continue; // the output projection is the token embedding
        const QString hubName = it.key();
        const QByteArray name = engineTensorName(hubName).toUtf8();
        const auto found = expected.find(name);
        if (name.isEmpty() || found == expected.end())
            fail(kWeights, QStringLiteral("holds an unexpected tensor %1").arg(hubName));
        // Two hub names can lead to one engine name, for instance with and without the "model."
        // prefix, so the check for repeats has to use the translated name.
        if (seen.contains(name))
            fail(kWeights, QStringLiteral("holds the tensor %1 twice").arg(QString::fromUtf8(name)));
        seen.insert(name);
        const QJsonObject info = it.value().toObject();
        const QString dtype = info.value(QStringLiteral("dtype")).toString();
        const int width = dtype == u"F32" ? 4 : (dtype == u"F16" || dtype == u"BF16") ? 2 : 0;
        if (width == 0)
            fail(kWeights, QStringLiteral("tensor %1 has the unknown dtype \"%2\"").arg(hubName, dtype));
        const QJsonArray shapeArray = info.value(QStringLiteral("shape")).toArray();
        std::vector<qint64> shape;
        // The hub lists the outermost size first and the engine the innermost, so the list is read
        // backwards: [51865, 384] becomes {384, 51865}. Only the description is reversed; the
        // values keep their order in memory.
        for (qsizetype i = shapeArray.size() - 1; i >= 0; --i) {
            const QJsonValue size = shapeArray.at(i);
            if (!wholeWithin(size, 0, 2147483647.0))
                fail(kWeights, QStringLiteral("tensor %1 has a shape that is not a list of sizes").arg(hubName));
            shape.push_back(qint64(size.toDouble()));
        }
        // The convolutions' biases are columns to the engine.
        if (name == "encoder.conv1.bias" || name == "encoder.conv2.bias")
            shape.insert(shape.begin(), 1);
        const Expected& want = found.value();
        if (shape != want.shape)
            fail(kWeights,
                QStringLiteral("tensor %1 has the shape %2, the model's dimensions call for %3")
                    .arg(hubName, shapeText(shape), shapeText(want.shape)));
        // Within the limits on the dimensions, so no product overflows.
        const qint64 count = elements(want.shape);
        const QJsonArray offsets = info.value(QStringLiteral("data_offsets")).toArray();
        if (offsets.size() != 2 || !wholeWithin(offsets.at(0), 0, double(dataSize))
            || !wholeWithin(offsets.at(1), 0, double(dataSize)))
            fail(kWeights, QStringLiteral("tensor %1 has data_offsets outside the file").arg(hubName));
        const qint64 begin = qint64(offsets.at(0).toDouble());
        const qint64 end = qint64(offsets.at(1).toDouble());
        // Both offsets are known to lie within the data, and a pair in the wrong order gives a
        // negative difference that no count matches. A tensor of 384 F32 values needs exactly
        // 1,536 bytes, for example offsets 1000 and 2536. This comes before the buffer is sized,
        // so a header cannot ask for more values than the file holds.
        if (end - begin != count * width)
            fail(kWeights,
                QStringLiteral("tensor %1 has data_offsets that do not hold its %2 values").arg(hubName).arg(count));
        values.resize(size_t(count));
        const uchar* source = data + begin;
        // Every source type is widened to f32 first, so the output step below needs only one input
        // type. The offsets promise no alignment, hence memcpy for each value.
        for (qint64 i = 0; i < count; ++i) {
            if (width == 4) {
                std::memcpy(&values[size_t(i)], source + 4 * i, 4);
            } else {
                quint16 h;
                std::memcpy(&h, source + 2 * i, 2);
                values[size_t(i)] = dtype == u"F16" ? halfToFloat(h) : bfloatToFloat(h);
            }
        }
        const ggml_type type = tensorType(want, format);
        // One tensor's record: number of dimensions, length of the name, type, the sizes, the
        // name, then the values without padding. check reads the fields in exactly this order. The
        // tensors themselves may come in any order, as they are found by name.
        w.i32(qint32(shape.size()));
        w.i32(qint32(name.size()));
        w.i32(type);
        for (const qint64 dimension : shape)
            w.i32(qint32(dimension));
        w.bytes(name.constData(), name.size());
        if (type == GGML_TYPE_F32) {
            w.bytes(values.data(), count * 4);
        } else if (type == GGML_TYPE_F16) {
            halves.resize(size_t(count));
            ggml_fp32_to_fp16_row(values.data(), halves.data(), count);
            w.bytes(halves.data(), count * qint64(sizeof(ggml_fp16_t)));
        } else {
            const qint64 bytes = tensorBytes(shape, type);
            blocks.resize(size_t(bytes));
            // Quantises count / shape[0] rows of shape[0] weights each, starting at the first
            // weight and without an importance matrix. The returned size must equal tensorBytes,
            // because check uses that same calculation to find where the next tensor begins.
            const size_t written
                = ggml_quantize_chunk(type, values.data(), blocks.data(), 0, count / shape[0], shape[0], nullptr);
            if (qint64(written) != bytes)
                fail(kWeights, QStringLiteral("tensor %1 could not be quantised").arg(hubName));
            w.bytes(blocks.data(), bytes);
        }
    }
    if (seen.isEmpty())
        fail(kWeights, QStringLiteral("holds no tensors"));
    // Unexpected and repeated names were refused in the loop, so a difference in number can only
    // mean that tensors are missing.
    if (seen.size() != expected.size())
        fail(kWeights, QStringLiteral("lacks the tensor %1").arg(QString::fromUtf8(firstMissing(expected, seen))));
}

void convert(const HubFiles& hub, qint32 format, QIODevice& out, const Limits& limits)
{
    // The dimensions come first because every later section is checked against them. When a
    // section throws, the ones before it are already on `out`, so the output is complete only once
    // this function has returned.
    const Dimensions d = readConfig(hub.config, limits);
    writeHeader(d, format, out);
    writeMelFilters(hub.preprocessor, d, out);
    writeVocabulary(hub.vocabulary, d, out);
    writeTensors(hub.weights, d, format, out);
}

Dimensions check(QByteArrayView converted, const Limits& limits)
{
    Reader r(converted);
    if (r.i32("its magic") != kMagic)
        fail(kConverted, QStringLiteral("not a converted model"));
    Dimensions d;
    d.vocabulary = r.i32("its dimensions");
    d.audioContext = r.i32("its dimensions");
    d.state = r.i32("its dimensions");
    d.audioHeads = r.i32("its dimensions");
    d.audioLayers = r.i32("its dimensions");
    d.textContext = r.i32("its dimensions");
    const qint32 textState = r.i32("its dimensions");
    d.textHeads = r.i32("its dimensions");
    d.textLayers = r.i32("its dimensions");
    d.mels = r.i32("its dimensions");
    const qint32 formatWord = r.i32("its dimensions");
    checkDimensions(kConverted, d, limits);
    // The block formats with the quantisation version the engine reads
    // them by, the others without one.
    const qint32 format = formatWord % GGML_QNT_VERSION_FACTOR;
    // The version part must match exactly: this ggml's version for a block format and 0 for f32
    // and f16. A negative word is refused outright, as its remainder would be negative too.
    if (formatWord < 0 || !knownFormat(format)
        || formatWord / GGML_QNT_VERSION_FACTOR != (quantised(format) ? GGML_QNT_VERSION : 0))
        fail(kConverted, QStringLiteral("has the weight format %1").arg(formatWord));
    checkBlocks(kConverted, d, format);
    if (textState != d.state)
        fail(kConverted,
            QStringLiteral("has a text state of %1 beside an audio state of %2").arg(textState).arg(d.state));

    // The two reads happen left to right, which is the order in the file: the number of filters,
    // then the bins of each.
    if (r.i32("its mel filters") != d.mels || r.i32("its mel filters") != kFilterBins)
        fail(kConverted, QStringLiteral("has mel filters of another size than the model's"));
    r.take(qint64(d.mels) * kFilterBins * qint64(sizeof(float)), "its mel filters");

    const qint32 tokens = r.i32("its vocabulary");
    if (tokens <= 0 || tokens > d.vocabulary)
        fail(kConverted, QStringLiteral("has %1 tokens for a vocabulary of %2").arg(tokens).arg(d.vocabulary));
    for (qint32 i = 0; i < tokens; ++i) {
        const auto length = quint32(r.i32("its vocabulary"));
        // A negative length turns into a very large unsigned number, -1 into 4,294,967,295, so
        // this one comparison covers both ends. A length of zero is accepted.
        if (length > kMaxTokenBytes)
            fail(kConverted, QStringLiteral("has a token of %1 bytes").arg(length));
        r.take(length, "its vocabulary");
    }

    const QHash<QByteArray, Expected> expected = expectedTensors(d);
    QSet<QByteArray> seen;
    // The format has no count of tensors, so the walk goes on until the last byte. Each round
    // either consumes bytes or throws, and a few stray bytes at the end are refused as a tensor
    // cut short.
    while (r.left() > 0) {
        const qint32 dimensions = r.i32("its tensors");
        const qint32 nameLength = r.i32("its tensors");
        const qint32 type = r.i32("its tensors");
        // Bounds both counts before they are used: three dimensions is what the convolution
        // weights need, and names are far shorter than the limit,
        // "decoder.blocks.63.cross_attn.query.weight" having 41 characters.
        if (dimensions < 1 || dimensions > 3 || nameLength < 1 || nameLength > kMaxTensorName)
            fail(kConverted, QStringLiteral("has a tensor it cannot describe"));
        std::vector<qint64> shape;
        for (qint32 i = 0; i < dimensions; ++i)
            shape.push_back(r.i32("its tensors"));
        const QByteArray name(r.take(nameLength, "its tensors"), nameLength);
        const auto found = expected.find(name);
        if (found == expected.end() || seen.contains(name))
            fail(kConverted, QStringLiteral("holds an unexpected tensor %1").arg(QString::fromUtf8(name)));
        seen.insert(name);
        const Expected& want = found.value();
        const ggml_type wantType = tensorType(want, format);
        // The sizes read from the file may be negative or huge up to this point. Only after they
        // equal the expected ones is the byte count worked out from them.
        if (shape != want.shape || type != wantType)
            fail(kConverted,
                QStringLiteral("has the tensor %1 in another shape or type than the model's")
                    .arg(QString::fromUtf8(name)));
        r.take(tensorBytes(shape, wantType), "its tensors");
    }
    if (seen.size() != expected.size())
        fail(kConverted, QStringLiteral("lacks the tensor %1").arg(QString::fromUtf8(firstMissing(expected, seen))));
    return d;
}

} // namespace corvane::WhisperModelFile
