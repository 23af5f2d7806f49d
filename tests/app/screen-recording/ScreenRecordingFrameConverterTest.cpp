/*
 * Checks the conversion of 32-bit RGB pictures to planar YUV with one chroma sample per 2 by 2
 * block. A helper allocates the output planes and runs a fresh converter over them, and a second
 * helper computes the expected colour in floating point. The first tests compare bytes with that
 * formula, within one step. The later ones compare whole planes for equality: several bands
 * against one, changed rows against a full conversion, and vector kernels against the portable
 * one.
 */
#include "app/screen-recording/ScreenRecordingFrameConverter.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace corvane::test {
namespace {

struct FrameConverterYUV {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;

    // Chroma sizes round up, so 5 by 3 pixels need 3 by 2 = 6 samples per chroma plane. The fill
    // value, 238, lies above the highest limited-range luma of 235, so a luma byte left unwritten
    // cannot pass for a converted one. v takes its size from u, which works because u is declared
    // first and so is initialised first.
    FrameConverterYUV(int w, int h)
        : width(w)
        , height(h)
        , y(size_t(w * h), 0xEE)
        , u(size_t((w + 1) / 2 * ((h + 1) / 2)), 0xEE)
        , v(u.size(), 0xEE)
    {
    }
    // The pointers lead into the vectors, so they hold only while this object lives and the
    // vectors are not resized. The strides equal the plane widths, with no padding at the row
    // ends.
    ScreenRecordingFrameConverter::Planes planes()
    {
        return { { y.data(), u.data(), v.data() }, { width, (width + 1) / 2, (width + 1) / 2 } };
    }
};

FrameConverterYUV frameConverterRun(const QImage& image, int bands,
    ScreenRecordingFrameConverter::Kernel kernel = ScreenRecordingFrameConverter::bestKernel())
{
    FrameConverterYUV out(image.width(), image.height());
    // A new converter and new planes for each call, so no result can depend on a picture converted
    // earlier.
    ScreenRecordingFrameConverter converter(image.width(), image.height(), bands, kernel);
    converter.convert(image.constBits(), int(image.bytesPerLine()), out.planes());
    return out;
}

// The BT.709 limited-range values of one colour, worked out in full.
struct FrameConverterExpected {
    double y, u, v;
};
FrameConverterExpected frameConverterBT709(QRgb c)
{
    // The luma weights add up to 1, so any grey gives b - luma = r - luma = 0 and both chroma
    // values are 128; black gives luma 16 and white 235. Pure red gives y = 16 + 219 * 0.2126 =
    // 62.6, u = 102.3 and v = 240, the top of the chroma range.
    const double r = qRed(c), g = qGreen(c), b = qBlue(c);
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return { 16 + 219 * luma / 255, 128 + 224 * (b - luma) / 1.8556 / 255, 128 + 224 * (r - luma) / 1.5748 / 255 };
}

TEST(ScreenRecordingFrameConverter, PlainColoursGetTheirBT709LimitedRangeValues)
{
    const QRgb colours[] = { qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
        qRgb(230, 20, 20), qRgb(128, 128, 128), qRgb(240, 220, 30) };
    for (const QRgb colour : colours) {
        SCOPED_TRACE(QColor(colour).name().toStdString());
        // In a picture of one colour each block averages four equal pixels, so the chroma must be
        // that of the colour itself. The tolerance of 1 leaves room for rounding to whole bytes.
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(colour);
        const FrameConverterYUV out = frameConverterRun(image, 1);
        const FrameConverterExpected want = frameConverterBT709(colour);
        for (uint8_t value : out.y)
            EXPECT_NEAR(value, want.y, 1.0);
        for (size_t i = 0; i < out.u.size(); ++i) {
            EXPECT_NEAR(out.u[i], want.u, 1.0);
            EXPECT_NEAR(out.v[i], want.v, 1.0);
        }
    }
}

TEST(ScreenRecordingFrameConverter, ChromaIsTheMeanOfEachBlockAndOddEdgesStandForThemselves)
{
    // 5 × 3: left block half red, half blue; an odd column and an odd row
    // of green at the edges.
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(qRgb(0, 255, 0));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(0, 1, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(0, 0, 255));
    const FrameConverterYUV out = frameConverterRun(image, 1);
    // The mean of two red and two blue pixels is 127.5, 0, 127.5; rounding it to 128 shifts the
    // result by far less than the tolerance.
    const FrameConverterExpected mixed = frameConverterBT709(qRgb(128, 0, 128));
    const FrameConverterExpected green = frameConverterBT709(qRgb(0, 255, 0));
    EXPECT_NEAR(out.u[0], mixed.u, 1.0);
    EXPECT_NEAR(out.v[0], mixed.v, 1.0);
    // The last column (x 4) and the last row (y 2) of chroma.
    for (const size_t i : { size_t(2), size_t(3), size_t(4), size_t(5) }) {
        // Chroma is 3 samples wide and 2 high. Index 2 is the end of the first row and covers only
        // pixel column 4; indices 3 to 5 are the second row and cover only pixel row 2. Neither
        // may mix in anything from beyond the edge.
        EXPECT_NEAR(out.u[i], green.u, 1.0) << i;
        EXPECT_NEAR(out.v[i], green.v, 1.0) << i;
    }
    EXPECT_NEAR(out.y[0], frameConverterBT709(qRgb(255, 0, 0)).y, 1.0);
    EXPECT_NEAR(out.y[1], frameConverterBT709(qRgb(0, 0, 255)).y, 1.0);
    EXPECT_NEAR(out.y[2 * 5 + 4], green.y, 1.0);
}

TEST(ScreenRecordingFrameConverter, BandsSideBySideGiveTheSamePictureAsOne)
{
    // 727 rows do not divide by four and the last one has no partner for its chroma, so the bands
    // cannot all be alike.
    QImage image(1280, 727, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, (y * 3) & 0xff));
    const FrameConverterYUV one = frameConverterRun(image, 1);
    ScreenRecordingFrameConverter converter(image.width(), image.height(), 4);
    EXPECT_EQ(converter.bands(), 4);
    FrameConverterYUV banded(image.width(), image.height());
    // Twice: the workers wait for the next picture in between.
    for (int round = 0; round < 2; ++round) {
        converter.convert(image.constBits(), int(image.bytesPerLine()), banded.planes());
        EXPECT_EQ(banded.y, one.y);
        EXPECT_EQ(banded.u, one.u);
        EXPECT_EQ(banded.v, one.v);
    }
}

TEST(ScreenRecordingFrameConverter, ConvertingTheChangedRowsOverTheLastPictureGivesTheNewPictureWhole)
{
    using Rows = ScreenRecordingFrameConverter::Rows;
    // An odd height, and strips of 32 rows: changes at the edges, on odd
    // rows, across a strip's border and over many strips.
    struct Case {
        const char* name;
        // Each entry runs from first up to, but not including, end: { 77, 78 } is row 77 alone.
        std::vector<Rows> changed;
    };
    const Case cases[] = {
        { "first row", { { 0, 1 } } },
        { "an odd row", { { 77, 78 } } },
        { "the odd last row", { { 202, 203 } } },
        { "across a strip's border", { { 30, 34 } } },
        { "apart", { { 3, 9 }, { 150, 190 } } },
        { "many strips", { { 0, 2 }, { 40, 41 }, { 70, 120 }, { 160, 161 }, { 199, 203 } } },
        { "nothing", {} },
    };
    QImage before(320, 203, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 noise(11);
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            before.setPixel(x, y, noise());
    for (const Case& c : cases)
        for (const int bands : { 1, 4 }) {
            SCOPED_TRACE(::testing::Message() << c.name << ", bands " << bands);
            QImage after = before.copy();
            for (const Rows& rows : c.changed)
                for (int y = rows.first; y < rows.end; ++y)
                    for (int x = 0; x < after.width(); ++x)
                        after.setPixel(x, y, noise());
            ScreenRecordingFrameConverter converter(before.width(), before.height(), bands);
            FrameConverterYUV out(before.width(), before.height());
            converter.convert(before.constBits(), int(before.bytesPerLine()), out.planes());
            // The planes still hold the earlier picture, and only the named rows are redone.
            // Chroma makes this delicate: row 77 shares its chroma row 38 with row 76, so that row
            // must be averaged from both although only 77 is named.
            converter.convert(after.constBits(), int(after.bytesPerLine()), out.planes(), c.changed);
            const FrameConverterYUV whole = frameConverterRun(after, 1);
            EXPECT_EQ(out.y, whole.y);
            EXPECT_EQ(out.u, whole.u);
            EXPECT_EQ(out.v, whole.v);
        }

    // What is not named is left as it was, however the picture differs there.
    ScreenRecordingFrameConverter converter(before.width(), before.height(), 4);
    FrameConverterYUV out(before.width(), before.height());
    converter.convert(before.constBits(), int(before.bytesPerLine()), out.planes());
    QImage other(before.size(), QImage::Format_RGB32);
    other.fill(qRgb(255, 255, 255));
    // The new picture is all white but only row 0 is named. Its luma becomes 235, while the last
    // 100 luma rows, 103 to 202, must still hold the old noise.
    converter.convert(other.constBits(), int(other.bytesPerLine()), out.planes(), std::vector<Rows> { { 0, 1 } });
    const FrameConverterYUV old = frameConverterRun(before, 1);
    EXPECT_EQ(out.y[0], 235);
    EXPECT_TRUE(std::equal(out.y.end() - 320 * 100, out.y.end(), old.y.end() - 320 * 100));
}

TEST(ScreenRecordingFrameConverter, EveryKernelGivesThePortableBytesAtEverySizeAndOnAnyPadding)
{
    using Kernel = ScreenRecordingFrameConverter::Kernel;
    // Widths around the vector kernels' steps of 16 and 32 pixels, odd
    // heights, and noise in every byte, the unused fourth included.
    const QSize sizes[] = { { 1, 1 }, { 2, 3 }, { 15, 2 }, { 16, 5 }, { 17, 4 }, { 31, 3 }, { 32, 2 }, { 33, 7 },
        { 63, 2 }, { 64, 3 }, { 97, 9 }, { 1921, 5 } };
    std::mt19937 noise(7);
    for (const QSize size : sizes) {
        // A stride past the row's end, as shared images may have.
        QImage wide(size.width() + 3, size.height(), QImage::Format_RGB32);
        for (int y = 0; y < wide.height(); ++y)
            for (qsizetype i = 0; i < wide.bytesPerLine(); ++i)
                wide.scanLine(y)[i] = uchar(noise());
        // This image borrows the pixels of wide without copying them, so wide must outlive it.
        // Each row keeps the longer stride: at width 1 a row uses 4 bytes but the next one starts
        // 16 bytes on.
        const QImage image(wide.constBits(), size.width(), size.height(), wide.bytesPerLine(), QImage::Format_RGB32);
        const FrameConverterYUV portable = frameConverterRun(image, 1, Kernel::portable);
        for (const Kernel kernel : { Kernel::sse2, Kernel::avx2 }) {
            // A kernel that this machine cannot run is passed over, so the test still succeeds
            // there with fewer comparisons.
            if (!ScreenRecordingFrameConverter::runs(kernel))
                continue;
            // Three bands also meet pictures with fewer than three rows, such as 1 by 1.
            for (const int bands : { 1, 3 }) {
                SCOPED_TRACE(::testing::Message()
                    << size.width() << "x" << size.height() << " kernel " << int(kernel) << " bands " << bands);
                const FrameConverterYUV out = frameConverterRun(image, bands, kernel);
                // No tolerance here: kernels must agree to the byte, or a recording would depend
                // on the processor that made it.
                EXPECT_EQ(out.y, portable.y);
                EXPECT_EQ(out.u, portable.u);
                EXPECT_EQ(out.v, portable.v);
            }
        }
    }
}

} // namespace
} // namespace corvane::test
