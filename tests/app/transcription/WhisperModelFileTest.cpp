// The whisper converter and loader on damaged copies of the real
// whisper-tiny files: every damage is a SpeechEngineError that names the
// file and the field, and a converted file damaged after it was written is
// found at load and made again.
#include "app/transcription/models/WhisperModelFile.h"
#include "app/transcription/models/SpeechRecognizer.h"
#include "app/transcription/models/Whisper.h"
#include "tests/app/transcription/WhisperTestModel.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// These three are parsed and rewritten for each case, so that one of them can be edited on the
// way; the much larger weights are linked or rebuilt by writeWeights instead.
const char* const kSmallFiles[] = { "config.json", "vocab.json", "preprocessor_config.json" };

// A file that cannot be opened reads as an empty array, the same as an empty file. Callers that
// compare two reads therefore first make sure that one of them holds something.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing alone truncates what was there, so a shorter content leaves no tail of the
// old file. A partial write counts as a failure.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that is missing or is not a JSON object gives an empty object here, not an error.
QJsonObject jsonOf(const QString& name)
{
    return QJsonDocument::fromJson(readAll(whisperTestModel() + u'/' + name)).object();
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The real weights' header, changed by `edit`, over as many bytes of data
// as the real file has: zeros, in a sparse file, so a case costs no copy.
bool writeWeights(const QString& path, const std::function<void(QJsonObject&)>& edit)
{
    QFile real(whisperTestModel() + QStringLiteral("/model.safetensors"));
    if (!real.open(QIODevice::ReadOnly))
        return false;
    // A safetensors file is a 64-bit little-endian header length, the JSON header of that length,
    // then the tensor data. The length is read straight into an integer, which relies on a
    // little-endian host.
    quint64 headerSize = 0;
    real.read(reinterpret_cast<char*>(&headerSize), 8);
    QJsonObject header = QJsonDocument::fromJson(real.read(qint64(headerSize))).object();
    // Taken before the edit, from the real header's length. The offsets in the header count from
    // the start of the data, so they stay right when the edited JSON is longer or shorter than the
    // real one.
    const qint64 dataSize = real.size() - 8 - qint64(headerSize);
    edit(header);
    const QByteArray json = compact(header);
    const quint64 size = quint64(json.size());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(reinterpret_cast<const char*>(&size), 8);
    out.write(json);
    // Growing the file supplies the data part without writing it. With 8 bytes of length and the
    // new JSON in front, the data part is exactly as long as the real one, so the edited field is
    // the only thing that disagrees.
    return out.resize(8 + json.size() + dataSize);
}

// QJsonObject hands out copies, so the changed description has to be put back under the tensor's
// name or the edit would be lost. The tensor's other fields stay as they were.
void setField(QJsonObject& object, const QString& tensor, const char* field, const QJsonValue& value)
{
    QJsonObject info = object.value(tensor).toObject();
    info.insert(QLatin1String(field), value);
    object.insert(tensor, info);
}

} // namespace

// A hub file damaged in one field: the converter refuses it before it asks
// for memory by the damaged count, names the file and the field, and leaves
// no converted file for a later load to trust.
TEST(WhisperModelConversion, DamagedHubFilesAreRefusedByFileAndField)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    using Edit = std::function<void(QJsonObject&)>;
    // One damage: the edit runs on the parsed JSON of the named file, and for the weights that
    // JSON is their header.
    struct Case {
        const char* what;
        const char* file; // the damaged one
        Edit edit;
        const char* field; // what the error names besides the file
    };
    // The edits of the weights capture these two names by reference; they run inside this test,
    // while the names are still alive.
    const QString bias = QStringLiteral("model.encoder.layer_norm.bias");
    const QString fc1 = QStringLiteral("model.encoder.layers.0.fc1.weight");
    // 2e9 still fits a signed 32-bit integer, which ends at 2147483647, while 1e12 does not, so
    // both an absurd count and one that cannot be held are tried. Seven heads fail because 384
    // leaves a remainder of 6 when divided by 7, and the error names the state, d_model, not the
    // heads.
    const Case cases[] = {
        { "a state of a million", "config.json", [](QJsonObject& c) { c.insert("d_model", 1e6); }, "d_model" },
        { "two billion tokens", "config.json", [](QJsonObject& c) { c.insert("vocab_size", 2e9); }, "vocab_size" },
        { "two billion layers", "config.json", [](QJsonObject& c) { c.insert("encoder_layers", 2e9); },
            "encoder_layers" },
        { "a count past 32 bits", "config.json", [](QJsonObject& c) { c.insert("decoder_layers", 1e12); },
            "decoder_layers" },
        { "a count in words", "config.json", [](QJsonObject& c) { c.insert("num_mel_bins", "eighty"); },
            "num_mel_bins" },
        { "heads that do not divide the state", "config.json",
            [](QJsonObject& c) { c.insert("encoder_attention_heads", 7); }, "d_model" },
        { "a token numbered past the list", "vocab.json", [](QJsonObject& v) { v.insert("!", 1e300); },
            "number its tokens" },
        { "more tokens than the model has", "vocab.json",
            [](QJsonObject& v) {
                // Each new entry is numbered with the object's size before it goes in, so the
                // numbers rise by one from entry to entry and it is the total that gives the list
                // away.
                for (int i = 0; i < 2000; ++i)
                    v.insert(QStringLiteral("extra%1").arg(i), double(v.size()));
            },
            "more than the model" },
        { "a filter of 200 bins", "preprocessor_config.json",
            [](QJsonObject& p) {
                // The array and its row are copies, so the shortened row goes back into the array
                // and the array back into the object. Row 3 drops from 201 values to 200 while the
                // other rows keep theirs, so looking at the first row alone would not find it.
                QJsonArray filters = p.value("mel_filters").toArray();
                QJsonArray row = filters.at(3).toArray();
                row.removeLast();
                filters.replace(3, row);
                p.insert("mel_filters", filters);
            },
            "mel_filters" },
        { "a filter value in words", "preprocessor_config.json",
            [](QJsonObject& p) {
                // The row keeps its length here; only the type of its first value is wrong, which
                // a check of the sizes would pass.
                QJsonArray filters = p.value("mel_filters").toArray();
                QJsonArray row = filters.at(0).toArray();
                row.replace(0, "x");
                filters.replace(0, row);
                p.insert("mel_filters", filters);
            },
            "mel_filters" },
        { "a negative shape", "model.safetensors",
            [&](QJsonObject& h) { setField(h, bias, "shape", QJsonArray { -384 }); }, "shape" },
        { "a shape whose product overflows", "model.safetensors",
            [&](QJsonObject& h) {
                // Each size fits 32 bits by itself, but the product of the three is near 2 to the
                // power 93 and would wrap in 64-bit arithmetic.
                setField(h, fc1, "shape", QJsonArray { 2147483647.0, 2147483647.0, 2147483647.0 });
            },
            "shape" },
        { "a shape past 32 bits", "model.safetensors",
            [&](QJsonObject& h) {
                // 1e19 is beyond a signed 64-bit integer too, which ends near 9.22e18, so the
                // number has to be judged before it is converted.
                setField(h, fc1, "shape", QJsonArray { 1e19, 384 });
            },
            "shape" },
        { "a tensor of no values", "model.safetensors",
            [&](QJsonObject& h) {
                // The shape and the byte range are changed together: no values and no bytes agree
                // with each other, so comparing the two finds nothing and the empty shape itself
                // has to be refused.
                setField(h, bias, "shape", QJsonArray { 0 });
                const double begin = h.value(bias).toObject().value("data_offsets").toArray().at(0).toDouble();
                setField(h, bias, "data_offsets", QJsonArray { begin, begin });
            },
            "shape" },
        { "data far past the file", "model.safetensors",
            [&](QJsonObject& h) {
                // 1e300 is a valid JSON number but fits no 64-bit offset.
                setField(h, bias, "data_offsets", QJsonArray { 0, 1e300 });
            },
            "data_offsets" },
        { "an unknown dtype", "model.safetensors", [&](QJsonObject& h) { setField(h, bias, "dtype", "I64"); },
            "dtype" },
        { "a missing tensor", "model.safetensors", [&](QJsonObject& h) { h.remove(bias); }, "lacks the tensor" },
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so no converted file from one case can be picked up by the
        // next.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString damaged = QLatin1String(c.file);
        for (const char* name : kSmallFiles) {
            QJsonObject json = jsonOf(QLatin1String(name));
            if (damaged == QLatin1String(name))
                c.edit(json);
            ASSERT_TRUE(writeAll(folder.filePath(name), compact(json))) << c.what;
        }
        // Only a case that damages the weights needs a file of its own; the others link to the
        // real one and leave it untouched.
        if (damaged == u"model.safetensors")
            ASSERT_TRUE(writeWeights(folder.filePath(damaged), c.edit)) << c.what;
        else
            ASSERT_TRUE(QFile::link(
                whisperTestModel() + QStringLiteral("/model.safetensors"), folder.filePath("model.safetensors")));
        // The folder holds no converted file yet, so loading has to convert first and meets the
        // damage there. Should a load succeed after all, the model is still unloaded before the
        // failure is recorded.
        try {
            Whisper::unload(Whisper::load(folder.path()));
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const SpeechEngineError& error) {
            EXPECT_TRUE(error.description().contains(damaged)) << c.what << ": " << qPrintable(error.description());
            EXPECT_TRUE(error.description().contains(QLatin1String(c.field)))
                << c.what << ": " << qPrintable(error.description());
        }
        EXPECT_FALSE(QFileInfo::exists(Whisper::convertedFile(folder.path()))) << c.what;
    }
}

// The engine's loader believes every count of the converted file; the check
// before it passes the real file and refuses each damage of its structure.
TEST(WhisperModelConversion, TheConvertedFileIsCheckedBeforeTheEngineReadsIt)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    QTemporaryDir folder;
    for (const char* name : { "config.json", "vocab.json", "preprocessor_config.json", "model.safetensors" })
        ASSERT_TRUE(QFile::link(whisperTestModel() + u'/' + QLatin1String(name), folder.filePath(name)));
    // The bytes checked below are the converter's own output, so the first check also shows that
    // the converter and the check agree on the layout.
    Whisper::convert(folder.path());
    const QByteArray real = readAll(Whisper::convertedFile(folder.path()));
    const WhisperModelFile::Dimensions tiny = WhisperModelFile::check(real);
    EXPECT_EQ(tiny.state, 384);
    EXPECT_EQ(tiny.audioLayers, 4);

    // Offsets of the header's words, the filters' and the vocabulary's count.
    const qint64 filters = 12 * 4;
    // The 12 header words take 48 bytes. Two 32-bit counts and 80 rows of 201 four-byte values
    // follow, 8 + 64320 bytes, so the vocabulary's count lies at 64376.
    const qint64 vocabulary = filters + 8 + qint64(80) * 201 * 4;
    qint32 tokens = 0;
    std::memcpy(&tokens, real.constData() + vocabulary, 4);
    // The count bounds the walk below, so a wrong offset has to stop the test here.
    ASSERT_EQ(tokens, 50258);
    qint64 tensors = vocabulary + 4;
    // Tokens differ in length, so the first tensor is found only by walking over all of them: each
    // is a 32-bit length and then that many bytes, and a token of 5 bytes moves the offset by 9.
    for (qint32 i = 0; i < tokens; ++i) {
        qint32 length = 0;
        std::memcpy(&length, real.constData() + tensors, 4);
        tensors += 4 + length;
    }
    struct Case {
        const char* what;
        qint64 offset;
        qint32 value;
        const char* named;
    };
    // Each case overwrites one 32-bit word and leaves the file's size alone. From the first
    // tensor's start the words are its number of dimensions, the length of its name, its type and
    // its first size. The length 0x7fffffff is the largest a signed 32-bit word holds, so adding
    // it to a position in 32 bits would overflow.
    const Case cases[] = {
        { "two billion encoder layers", 5 * 4, 2000000000, "encoder_layers" },
        { "a state of a million", 3 * 4, 1000000, "d_model" },
        { "two billion tokens", 1 * 4, 2000000000, "vocab_size" },
        { "another text state", 7 * 4, 512, "text state" },
        { "a huge filter bank", filters + 4, 1 << 30, "mel filters" },
        { "a vocabulary larger than the model's", vocabulary, 60000, "tokens" },
        { "a token longer than the file", vocabulary + 4, 0x7fffffff, "token" },
        { "a tensor of seven dimensions", tensors, 7, "cannot describe" },
        { "a tensor name longer than the file", tensors + 4, 0x7fffffff, "cannot describe" },
        { "a tensor of another type", tensors + 8, 12, "shape or type" },
        { "a tensor of a negative size", tensors + 12, -384, "shape or type" },
    };
    for (const Case& c : cases) {
        // The copy shares its bytes with the real file until data() detaches it, so the real bytes
        // stay whole for the next case.
        QByteArray damaged = real;
        std::memcpy(damaged.data() + c.offset, &c.value, 4);
        try {
            WhisperModelFile::check(damaged);
            ADD_FAILURE() << c.what << ": passed";
        } catch (const SpeechEngineError& error) {
            EXPECT_TRUE(error.description().contains(u"ggml-model.bin")) << c.what;
            EXPECT_TRUE(error.description().contains(QLatin1String(c.named)))
                << c.what << ": " << qPrintable(error.description());
        }
    }
    // The cuts fall inside the first header word, in the filters, among the tokens and one byte
    // before the end, so each part of the layout meets an early end.
    for (const qint64 cut : { qint64(3), filters + 100, vocabulary + 1000, real.size() - 1 }) {
        EXPECT_THROW(WhisperModelFile::check(real.left(cut)), SpeechEngineError) << cut;
    }
    // Twelve zero bytes are just enough for the three words that open a tensor, so they could be
    // read as one more tensor without dimensions or name. A file has to end with its last real
    // tensor.
    EXPECT_THROW(WhisperModelFile::check(real + QByteArray(12, '\0')), SpeechEngineError);
}

// A converted file damaged after its conversion (its weights, its header,
// cut short, its checksum gone) is found at load, made again from the hub's
// files and loaded: the model hears the clip as before, never stays
// unloaded.
TEST(WhisperModelConversion, ADamagedConvertedModelIsConvertedAgainAtLoad)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    QTemporaryDir folder;
    for (const char* name : { "config.json", "vocab.json", "preprocessor_config.json", "model.safetensors" })
        ASSERT_TRUE(QFile::link(whisperTestModel() + u'/' + QLatin1String(name), folder.filePath(name)));
    const QString converted = Whisper::convertedFile(folder.path());
    Whisper::convert(folder.path());
    const QByteArray good = readAll(converted);
    // An unreadable file would read as empty and make the comparisons below mean nothing; the
    // damages also need room in the middle and 1000 bytes to cut.
    ASSERT_GT(good.size(), 1000000);

    using Damage = std::function<void(QFile&)>;
    struct Case {
        const char* what;
        Damage damage;
    };
    const Case cases[] = {
        { "weights overwritten",
            [](QFile& f) {
                // The length and the header's words stay as they were, so the counts give no hint
                // and the damage shows only in the overwritten bytes.
                f.seek(f.size() / 2);
                f.write(QByteArray(4096, '\x7f'));
            } },
        { "layer count changed",
            [](QFile& f) {
                const qint32 layers = 2000000000;
                // Word 5 of the header, the same encoder layer count that the structure check
                // refuses.
                f.seek(5 * 4);
                f.write(reinterpret_cast<const char*>(&layers), 4);
            } },
        { "cut short", [](QFile& f) { f.resize(f.size() - 1000); } },
    };
    for (const Case& c : cases) {
        {
            // The file is closed at the end of this block, which flushes the damage to disk before
            // the load reads it.
            QFile file(converted);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << c.what;
            c.damage(file);
        }
        // Shows that the damage reached the disk; otherwise the load would succeed without having
        // repaired anything.
        ASSERT_NE(readAll(converted), good) << c.what;
        Whisper::Model* model = nullptr;
        ASSERT_NO_THROW(model = Whisper::load(folder.path())) << c.what;
        ASSERT_NE(model, nullptr) << c.what;
        Whisper::unload(model);
        // The conversion gives the same bytes each time, so equality proves a full rebuild. It
        // also puts the good file back for the next case, as all of them share this folder.
        EXPECT_EQ(readAll(converted), good) << c.what;
    }
    // A file without its checksum is not trusted either.
    ASSERT_TRUE(writeAll(converted, good.left(good.size() / 2)));
    // The file was halved as well so that the rebuild can be seen: with good bytes, the last
    // comparison would hold even if the load had taken the file as it was.
    ASSERT_TRUE(QFile::remove(converted + QStringLiteral(".crc32")));
    Whisper::unload(Whisper::load(folder.path()));
    EXPECT_EQ(readAll(converted), good);
}

// The block formats (q8_0, q5_1) as the converter writes them: the header
// names the format with the engine's quantisation version, the weights
// take about half and a third of the half-precision bytes, the check passes
// them and refuses a header that names another format than the tensors
// hold. A format the converter does not write is refused before a byte is.
TEST(WhisperModelConversion, TheBlockFormatsAreWrittenAndChecked)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    QTemporaryDir folder;
    for (const char* name : { "config.json", "vocab.json", "preprocessor_config.json", "model.safetensors" })
        ASSERT_TRUE(QFile::link(whisperTestModel() + u'/' + QLatin1String(name), folder.filePath(name)));
    const QString converted = Whisper::convertedFile(folder.path());
    // The format is the last of the 12 header words. It is copied out because the bytes need not
    // be aligned for a 32-bit read.
    const auto formatWord = [](const QByteArray& file) {
        qint32 word = 0;
        std::memcpy(&word, file.constData() + 11 * 4, 4);
        return word;
    };
    // The half-precision file is both the measure for the sizes below and the content that each
    // round has to come back to.
    Whisper::convert(folder.path(), WhisperModelFile::kFormatF16);
    const QByteArray half = readAll(converted);
    struct Case {
        qint32 format;
        double shareOfHalf; // at most
    };
    // 32 weights take 64 bytes in half precision, 34 in a q8_0 block and 24 in a q5_1 block, which
    // gives shares of about 0.53 and 0.38. The limits leave some room for what is not stored in
    // blocks.
    for (const Case c : { Case { WhisperModelFile::kFormatQ8_0, 0.6 }, Case { WhisperModelFile::kFormatQ5_1, 0.45 } }) {
        const char* name = WhisperModelFile::formatName(c.format);
        Whisper::convert(folder.path(), c.format);
        const QByteArray blocks = readAll(converted);
        // The word holds the quantisation version, 2, times 1000 plus the format; headerFormat
        // gives the format back without the version.
        EXPECT_EQ(formatWord(blocks), 2000 + c.format) << name;
        EXPECT_EQ(WhisperModelFile::headerFormat(blocks), c.format) << name;
        EXPECT_LT(double(blocks.size()), c.shareOfHalf * double(half.size())) << name;
        EXPECT_EQ(WhisperModelFile::check(blocks).state, 384) << name;

        // Three ways to be wrong over unchanged tensors: the right format without a version, the
        // half-precision format, and the right format with version 1.
        for (const qint32 word : { c.format, qint32(WhisperModelFile::kFormatF16), 1000 + c.format }) {
            QByteArray damaged = blocks;
            std::memcpy(damaged.data() + 11 * 4, &word, 4);
            EXPECT_THROW(WhisperModelFile::check(damaged), SpeechEngineError) << name << " named " << word;
        }
        // Converted again when another format is asked for.
        Whisper::convert(folder.path(), WhisperModelFile::kFormatF16);
        EXPECT_EQ(readAll(converted), half) << name;
    }
    QBuffer out;
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const QByteArray config = readAll(folder.filePath("config.json"));
    // The buffer takes the place of the output file, so its size tells whether anything was
    // written before the refusal.
    EXPECT_THROW(WhisperModelFile::writeHeader(WhisperModelFile::readConfig(config), 3, out), SpeechEngineError);
    EXPECT_EQ(out.size(), 0);
}
