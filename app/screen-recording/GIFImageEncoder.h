#pragma once

#include <QByteArray>

#include <cstdint>

namespace corvane {

// A single-image GIF of RGBA pixels (rows of `bytesPerLine`): a palette of at
// most 256 entries (exact when the picture has few enough colours, median cut
// otherwise), pixels of alpha 0 on a transparent index announced in a graphic
// control extension, not interlaced, LZW with codes up to 12 bits.
QByteArray encodeSingleImageGIF(const std::uint8_t* rgba, int width, int height, qsizetype bytesPerLine);

} // namespace corvane
