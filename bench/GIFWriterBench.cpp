// The GIF writer on screen-like 1920 x 1080 frames (a window with text lines,
// edges and a photo): a whole first frame, a changed box of a tenth of the
// area, an unchanged frame, and the file rate of typing and of scrolling at
// 10 frames a second. The photo region's quality is reported as PSNR.
#include "app/screen-recording/GIFWriter.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cmath>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
// It lies to the right of the window, which ends at x 1149, so neither the text nor the inverted
// box below ever touches the photo. QRect's right() and bottom() are inclusive (1799 and 599),
// hence the <= in the PSNR loops.
const QRect photoRect(1200, 200, 600, 400);

// A desktop: a grey backdrop, a window with a title bar, ruled lines of
// anti-aliased "text" starting `scroll` pixels down, and a photo.
QImage screen(int scroll, int typedCharacters)
{
    QImage image(screenWidth, screenHeight, QImage::Format_RGBA8888);
    for (int y = 0; y < screenHeight; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < screenWidth; ++x) {
            uchar r = 52, g = 56, b = 64;
            if (x >= 80 && x < 1150 && y >= 60 && y < 1020) {
                r = g = b = 252;
                if (y < 92) {
                    r = 232, g = 232, b = 236;
                } else if (x == 80 || x == 1149) {
                    r = g = b = 200;
                } else {
                    const int line = (y - 100 + scroll) / 24, inLine = (y - 100 + scroll) % 24;
                    const int column = (x - 100) / 9;
                    const bool typedLine = line == 30;
                    const bool hasGlyph = x >= 100 && inLine >= 6 && inLine < 18 && line >= 0
                        && (!typedLine || column < typedCharacters) && ((column * 7 + line * 3) % 11) != 0;
                    if (hasGlyph) {
                        // Stroke with grey anti-aliasing at its edges.
                        const int stroke = (x * 5 + inLine * 3 + line) % 9;
                        const uchar ink = stroke < 3 ? 30 : stroke < 5 ? 120 : stroke < 6 ? 190 : 252;
                        r = g = b = ink;
                    }
                }
            }
            if (photoRect.contains(x, y)) {
                const double u = (x - photoRect.left()) / 600.0, v = (y - photoRect.top()) / 400.0;
                // light stays within 38 to 218, and the largest offset added below is 30, so each
                // channel fits a uchar without wrapping.
                const double light = 128 + 90 * std::sin(u * 5 + v * 2) * std::cos(v * 4 - u);
                r = uchar(light + 25 * std::sin(u * 7));
                g = uchar(light + 15 * std::cos(v * 6));
                b = uchar(light - 30 * std::sin((u + v) * 3));
            }
            uchar* p = row + 4 * x;
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    }
    return image;
}

QByteArray pixelsOf(const QImage& image)
{
    // A deep copy, about 8.3 MB. A row is 1920 * 4 = 7680 bytes, a multiple of four, so the bytes
    // hold no row padding.
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

const QImage& firstScreen()
{
    static const QImage image = screen(0, 0);
    return image;
}

void BM_GIFFullFrame(benchmark::State& state)
{
    const QImage& image = firstScreen();
    const QByteArray pixels = pixelsOf(image);
    qsizetype size = 0;
    QByteArray file;
    for (auto _ : state) {
        // A new canvas each iteration keeps this a first frame; a reused one would already hold
        // the same picture.
        GIFCanvas canvas {screenWidth, screenHeight, {}};
        const EncodedGIFFrame frame = encodeGIFFrame(image, pixels, canvas);
        size = frame.compressedPixels.size();
        benchmark::DoNotOptimize(size);
        // The semicolon is the GIF trailer byte. The last iteration's file is what gets decoded
        // after the loop.
        file = gifHeader(screenWidth, screenHeight) + frame.serialized(10) + ';';
    }
    state.counters["bytes"] = double(size);

    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    // Converted back to RGBA so that the offset 4 * x + c addresses the same channel in both
    // images.
    const QImage decoded = QImageReader(&buffer, "gif").read().convertToFormat(QImage::Format_RGBA8888);
    double squares = 0;
    for (int y = photoRect.top(); y <= photoRect.bottom(); ++y)
        for (int x = photoRect.left(); x <= photoRect.right(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(image.constScanLine(y)[4 * x + c]) - decoded.constScanLine(y)[4 * x + c];
                squares += d * d;
            }
    const double mse = squares / (photoRect.width() * photoRect.height() * 3.0);
    // The floor on the error avoids a division by zero: identical pixels would report about 138
    // dB, while a mean square error of 65 gives about 30 dB.
    state.counters["photo_psnr_dB"] = 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}
BENCHMARK(BM_GIFFullFrame)->Unit(benchmark::kMillisecond);

void BM_GIFTenthOfTheAreaChanged(benchmark::State& state)
{
    const QImage& first = firstScreen();
    const QByteArray firstPixels = pixelsOf(first);
    // A box of 607 x 342 (a tenth of the screen) inverted over the text.
    QImage next = first.copy();
    for (int y = 300; y < 642; ++y)
        for (int x = 200; x < 807; ++x) {
            // 255 is odd, so 255 - p never equals p and every pixel in the box really changes.
            // Alpha is left opaque.
            uchar* p = next.scanLine(y) + 4 * x;
            p[0] = uchar(255 - p[0]), p[1] = uchar(255 - p[1]), p[2] = uchar(255 - p[2]);
        }
    const QByteArray nextPixels = pixelsOf(next);
    GIFCanvas started {screenWidth, screenHeight, {}};
    encodeGIFFrame(first, firstPixels, started);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts again from the canvas holding the first frame, or the second one
        // would find the box already drawn. Detaching while the clock is paused keeps the copy of
        // the shared pixels out of the measured time.
        GIFCanvas canvas = started;
        canvas.pixels.detach();
        state.ResumeTiming();
        benchmark::DoNotOptimize(encodeGIFFrame(next, nextPixels, canvas));
    }
}
BENCHMARK(BM_GIFTenthOfTheAreaChanged)->Unit(benchmark::kMillisecond);

void BM_GIFUnchangedFrame(benchmark::State& state)
{
    const QImage& first = firstScreen();
    const QByteArray pixels = pixelsOf(first);
    GIFCanvas canvas {screenWidth, screenHeight, {}};
    encodeGIFFrame(first, pixels, canvas);
    const QByteArray same = pixelsOf(first.copy()); // other memory, same bytes
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeGIFFrame(first, same, canvas));
}
BENCHMARK(BM_GIFUnchangedFrame)->Unit(benchmark::kMillisecond);

// Three seconds at 10 fps; the counter is GIF bytes per second of recording.
void fileRate(benchmark::State& state, const std::function<QImage(int frame)>& frameAt)
{
    constexpr int frames = 30;
    // All frames are drawn before the timed loop, so drawing costs no measured time, but they hold
    // about 250 MB together.
    std::vector<QImage> images;
    for (int i = 0; i < frames; ++i)
        images.push_back(frameAt(i));
    qsizetype total = 0;
    for (auto _ : state) {
        // One canvas lasts for all 30 frames, so each is encoded against what the earlier ones
        // left.
        GIFCanvas canvas {screenWidth, screenHeight, {}};
        // The extra byte is the file's trailer.
        total = gifHeader(screenWidth, screenHeight).size() + 1;
        for (const QImage& image : images)
            total += encodeGIFFrame(image, pixelsOf(image), canvas).serialized(10).size();
    }
    state.counters["gif_bytes_per_s"] = double(total) / (frames / 10.0);
}

void BM_GIFTypingAt10fps(benchmark::State& state)
{
    // Two characters a frame is 20 a second; the last frame shows 58, well inside the window's 117
    // columns.
    fileRate(state, [](int frame) { return screen(0, frame * 2); });
}
BENCHMARK(BM_GIFTypingAt10fps)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GIFScrollingAt10fps(benchmark::State& state)
{
    // 12 pixels is half a text line, so lines move by a whole pitch every second frame.
    fileRate(state, [](int frame) { return screen(frame * 12, 0); });
}
BENCHMARK(BM_GIFScrollingAt10fps)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
