#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

class QImage;

namespace corvane {

// One frame ready for the file: the image descriptor, its local colour table
// and the LZW data exactly as the encoder wrote them (minimum code size,
// sub-blocks, terminator).
struct EncodedGIFFrame {
    QByteArray descriptor; // 10 bytes, starting with 0x2C
    QByteArray palette;
    QByteArray compressedPixels;
    std::uint8_t transparencyFlag = 0;
    std::uint8_t transparentIndex = 0;

    // The graphic control extension with `delay` (hundredths of a second),
    // then the descriptor, palette and data.
    QByteArray serialized(int delay) const;
    EncodedGIFFrame positioned(int x, int y) const;

    bool operator==(const EncodedGIFFrame&) const = default;
};

// What the file shows so far: RGBA rows from the top, empty until the first
// frame has been encoded.
struct GIFCanvas {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

struct GIFRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const GIFRegion&) const = default;
};

// "GIF89a", the logical screen and the looping extension: 32 bytes. The
// trailer (0x3B) is the caller's to write after the last frame.
QByteArray gifHeader(int width, int height);

// The shared 1 x 1 transparent frame that only carries a delay.
const EncodedGIFFrame& gifUnchangedFrame();

// The box around every pixel whose red, green or blue moved by more than 3
// from the canvas; alpha is never compared.
std::optional<GIFRegion> gifChangedRegion(
    const std::uint8_t* pixels, int width, int height, const std::uint8_t* canvasPixels);

// Encodes `image` (whose RGBA bytes are `pixels`) against the canvas and moves
// the canvas on. Throws ScreenRecordingGIFExportError (encodingFailed).
EncodedGIFFrame encodeGIFFrame(const QImage& image, const QByteArray& pixels, GIFCanvas& canvas);

// One still image as a frame at the position the encoder gave it.
EncodedGIFFrame encodeGIFImage(const QImage& image);

// The first image of a GIF byte string, its global table made local.
EncodedGIFFrame parseSingleFrameGIF(const QByteArray& data);

// The index just after the zero-length block that ends the chain at `start`.
qsizetype skipGIFSubBlocks(const QByteArray& data, qsizetype start);

} // namespace corvane
