// The whisper model's converter and the check of its converted file, on the
// hub's files and converted files as a host or a damaged disk may hand them
// over. The first byte picks the part; the rest is that part's file. What
// the converter accepts stays within the architecture's limits, and the
// file it makes of accepted weights passes the check the loader runs.
#include "app/transcription/models/SpeechRecognizer.h"
#include "app/transcription/models/WhisperModelFile.h"
#include "fuzz/FuzzTarget.h"

#include <QBuffer>

using namespace corvane;
using namespace corvane::WhisperModelFile;

namespace {

// whisper-tiny's dimensions, for its vocabulary.
constexpr Dimensions kTiny { 51865, 1500, 384, 6, 4, 448, 6, 4, 80 };
// A made-up model whose every tensor fits in a small input.
constexpr Dimensions kMicro { 4, 2, 2, 1, 1, 2, 1, 1, 1 };
constexpr Limits kMicroLimits { 1 };
constexpr qint32 kFilterBins = 201;

template <typename Part> bool accepted(Part part)
{
    try {
        part();
        return true;
    } catch (const SpeechEngineError&) {
        return false;
    }
}

// kMicro's converted file up to its tensors: one filter, four tokens.
QByteArray microPrefix()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    writeHeader(kMicro, kFormatF16, out);
    const qint32 counts[] = { 1, kFilterBins };
    out.write(reinterpret_cast<const char*>(counts), sizeof counts);
    out.write(QByteArray(kFilterBins * 4, '\0'));
    const qint32 tokens = 4;
    out.write(reinterpret_cast<const char*>(&tokens), 4);
    for (const char token : { 'a', 'b', 'c', 'd' }) {
        const qint32 length = 1;
        out.write(reinterpret_cast<const char*>(&length), 4);
        out.write(&token, 1);
    }
    return out.data();
}

} // namespace

CORVANE_FUZZ_TARGET(whisper_model)
{
    if (data.isEmpty())
        return;
    const QByteArrayView file = data.sliced(1);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    switch (uchar(data[0]) % 5) {
    case 0: {
        Dimensions d;
        if (accepted([&] { d = readConfig(file); }))
            FUZZ_CHECK(d.vocabulary <= 51866 && d.state <= 2048 && d.audioLayers <= 64 && d.textLayers <= 64
                && d.mels <= 128 && d.audioContext <= 1500 && d.state % d.audioHeads == 0);
        break;
    }
    case 1:
        if (accepted([&] { writeVocabulary(file, kTiny, out); }))
            FUZZ_CHECK(out.size() >= 8);
        break;
    case 2: {
        Dimensions twoFilters = kMicro;
        twoFilters.mels = 2;
        if (accepted([&] { writeMelFilters(file, twoFilters, out); }))
            FUZZ_CHECK(out.size() == 8 + 2 * kFilterBins * 4);
        break;
    }
    case 3:
        if (accepted([&] { writeTensors(file, kMicro, kFormatF16, out); })) {
            const QByteArray converted = microPrefix() + out.data();
            FUZZ_CHECK(accepted([&] { check(converted, kMicroLimits); }));
        }
        break;
    default:
        (void)accepted([&] { check(file, kMicroLimits); });
        break;
    }
}
