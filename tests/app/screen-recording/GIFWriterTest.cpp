/*
 * Checks the GIF writer from single bytes up to whole animations. A canvas carries the colours a
 * viewer currently sees from one encodeGIFFrame call to the next, so frames must be encoded in
 * playing order on one canvas, and each later frame holds only what changed enough. Helpers make
 * pictures, join header, frames and trailer into a file, and read it back with Qt and FFmpeg for
 * comparison with the source. Other tests cover the parser that takes apart an encoded single
 * image, and the export errors.
 */
#include "app/screen-recording/GIFImageEncoder.h"
#include "app/screen-recording/GIFWriter.h"
#include "app/screen-recording/ScreenRecordingGIFExportError.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cmath>
#include <functional>
#include <vector>

using namespace corvane;

namespace {

// Takes ints so that values above 127 can be written without a cast at each use; each one is
// narrowed to a single byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A picture and its RGBA bytes, as the export hands them over.
struct Picture {
    QImage image;
    QByteArray pixels() const
    {
        // Makes its own copy, so the bytes outlive the image. Four bytes per pixel leave no
        // padding at the end of a row, so the size is exactly width × height × 4.
        return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    }
};

// Asks the function for the colour of each pixel. A new QImage starts with undefined content, so
// all four bytes are written, in R, G, B, A order whatever the machine's byte order.
Picture picture(int width, int height, const std::function<QRgb(int x, int y)>& colour)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = colour(x, y);
            uchar* p = image.scanLine(y) + 4 * x;
            p[0] = uchar(qRed(c));
            p[1] = uchar(qGreen(c));
            p[2] = uchar(qBlue(c));
            p[3] = uchar(qAlpha(c));
        }
    return {image};
}

// A canvas with empty pixels has shown nothing yet. Encoding the first picture fills it, so the
// next frame is compared with that picture. The encoded first frame is not needed and is dropped.
GIFCanvas startedCanvas(const Picture& first)
{
    GIFCanvas canvas {first.image.width(), first.image.height(), {}};
    encodeGIFFrame(first.image, first.pixels(), canvas);
    return canvas;
}

// GIF stores 16-bit numbers low byte first. The cast to uchar matters because a plain char may be
// signed: 0x80 would turn negative and spoil the result.
int le16(const QByteArray& b, int at) { return uchar(b[at]) | (uchar(b[at + 1]) << 8); }

// Passes only if the call throws the export error with the value encodingFailed. Returning
// normally or throwing with another value records a failure and lets the test go on; an exception
// of another type is not caught here.
void expectEncodingFailed(const std::function<void()>& f)
{
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const ScreenRecordingGIFExportError& error) {
        EXPECT_EQ(error.value(), ScreenRecordingGIFExportError::Case::encodingFailed);
    }
}

struct DecodedFrame {
    QImage image; // RGBA8888
    int delay = 0; // hundredths of a second
};

std::vector<DecodedFrame> decodeWithQt(const QByteArray& file)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened, as QBuffer ignores setData on an open
    // device.
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    std::vector<DecodedFrame> frames;
    // read returns a null image both at the end and on an error, so a damaged file shows up as too
    // few frames. Callers check the count first.
    for (;;) {
        QImage image = reader.read();
        if (image.isNull())
            break;
        // Qt gives the delay of the frame it has just read.
        frames.push_back({image.convertToFormat(QImage::Format_RGBA8888), reader.nextImageDelay() / 10});
    }
    return frames;
}

// Decodes with a second, independent library, so a mistake that one decoder tolerates can still be
// caught. It works from a path because the demuxer opens the file itself. If that fails the list
// stays empty and the caller's count check reports it.
std::vector<DecodedFrame> decodeWithFFmpeg(const QString& path)
{
    std::vector<DecodedFrame> frames;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return frames;
    avformat_find_stream_info(format, nullptr);
    const AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Delays belong to packets and pictures to frames, so they are collected apart and matched by
    // position at the end.
    std::vector<int> durations;
    // Takes every picture that is ready now. The loop ends when the decoder wants more input or
    // has reached its end; both are negative results.
    const auto drain = [&]() {
        while (avcodec_receive_frame(context, frame) == 0) {
            QImage image(frame->width, frame->height, QImage::Format_RGBA8888);
            for (int y = 0; y < frame->height; ++y) {
                // Rows are found through linesize, since FFmpeg may pad them beyond width × 4
                // bytes.
                const uint8_t* row = frame->data[0] + frame->linesize[0] * y;
                for (int x = 0; x < frame->width; ++x) {
                    // The decoder gives native-endian ARGB words (BGRA bytes here).
                    const uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
                    // Shifting the whole word picks out each channel regardless of byte order, and
                    // the bytes are stored as RGBA to match the source pictures.
                    uchar* p = image.scanLine(y) + 4 * x;
                    p[0] = uchar(argb >> 16);
                    p[1] = uchar(argb >> 8);
                    p[2] = uchar(argb);
                    p[3] = uchar(argb >> 24);
                }
            }
            frames.push_back({image, 0});
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        // Converts from the stream's own time base to hundredths of a second, the unit the delays
        // are written in. It must be read before the packet is unreferenced, which resets its
        // fields.
        durations.push_back(int(av_rescale_q(packet->duration, stream->time_base, AVRational {1, 100})));
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        drain();
    }
    // A null packet tells the decoder that no more input follows, so that it hands out pictures it
    // still holds. Without the second drain those could be missing.
    avcodec_send_packet(context, nullptr);
    drain();
    for (std::size_t i = 0; i < frames.size() && i < durations.size(); ++i)
        frames[i].delay = durations[i];
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

// Largest difference of any RGB channel between two pictures; pixels whose
// source alpha is 0 are not compared.
int largestDifference(const QImage& decoded, const QImage& source)
{
    int worst = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const uchar* s = source.constScanLine(y) + 4 * x;
            const uchar* d = decoded.constScanLine(y) + 4 * x;
            // The colour under a fully transparent pixel is never seen, so a difference there does
            // not count.
            if (s[3] == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(s[c]) - int(d[c])));
        }
    return worst;
}

// Peak signal-to-noise ratio in decibels over the colour channels of all pixels, including
// transparent ones. Higher is closer: if every channel were off by 1, the mean square would be 1
// and the result about 48.1.
double psnr(const QImage& decoded, const QImage& source)
{
    double squares = 0;
    const int n = source.width() * source.height() * 3;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(source.constScanLine(y)[4 * x + c]) - decoded.constScanLine(y)[4 * x + c];
                squares += d * d;
            }
    const double mse = squares / n;
    // Equal pictures have no error, and dividing by zero would give infinity. 99 stands for an
    // exact match.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A file of the given pictures in order, each shown for its delay.
QByteArray animatedFile(const std::vector<Picture>& pictures, const std::vector<int>& delays)
{
    // One canvas serves the whole file, so each picture is encoded as a change to what the earlier
    // ones left on screen. The list must not be empty, because the size comes from its first
    // picture.
    GIFCanvas canvas {pictures[0].image.width(), pictures[0].image.height(), {}};
    QByteArray file = gifHeader(canvas.width, canvas.height);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        file += encodeGIFFrame(pictures[i].image, pictures[i].pixels(), canvas).serialized(delays[i]);
    // The trailer byte, a semicolon, ends a GIF file. Neither the header nor the frames contain
    // it, so it is added once, after the last frame.
    file.append(char(0x3B));
    return file;
}

} // namespace

TEST(GIFWriter, TheHeaderAndTheUnchangedFrameAreTheirBytes)
{
    // Both sides are stored low byte first: 640 is 0x0280 and appears as 80 02, 480 is 0x01E0 and
    // appears as E0 01. The size check holds because 13 bytes of signature and screen data are
    // followed by 19 bytes of looping extension.
    const QByteArray header = gifHeader(640, 480);
    EXPECT_EQ(header, bytes({0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x80, 0x02, 0xE0, 0x01, 0x70, 0x00, 0x00, 0x21, 0xFF,
                          0x0B})
            + "NETSCAPE2.0" + bytes({0x03, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(header.size(), 32);

    // The delay of 7 sits in the fifth and sixth bytes. A frame in which nothing changed is one
    // transparent pixel, so it takes up time without altering the picture.
    EXPECT_EQ(gifUnchangedFrame().serialized(7),
        bytes({0x21, 0xF9, 0x04, 0x05, 0x07, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00}));

    // An opaque picture needs no transparent colour: the encoder writes no
    // graphic control extension, and the record says so.
    const EncodedGIFFrame opaque = encodeGIFImage(picture(3, 2, [](int, int) { return qRgb(10, 20, 30); }).image);
    EXPECT_EQ(opaque.transparencyFlag, 0);
    // The delay 0x1234 must come out as 34 12. The fourth byte is 04 here and 05 in the unchanged
    // frame above, since its lowest bit says whether a transparent colour is in use.
    const QByteArray record = opaque.positioned(300, 2).serialized(0x1234);
    EXPECT_EQ(record.left(8), bytes({0x21, 0xF9, 0x04, 0x04, 0x34, 0x12, 0x00, 0x00}));
    // The control extension takes the first 8 bytes and the image separator is byte 8, so the left
    // edge starts at 9 and the top edge at 11. A left edge of 300 needs both of its bytes.
    EXPECT_EQ(le16(record, 9), 300);
    EXPECT_EQ(le16(record, 11), 2);
}

TEST(GIFWriter, OnlyPixelsThatMovedMoreThanThreeAreSent)
{
    // Red and green vary with the position, so a pixel taken from the wrong place would show. The
    // values leave room to move a channel by 3 either way without leaving 0 to 255.
    const auto base = [](int x, int y) { return qRgba(100 + x, 50 + y, 200, 255); };
    struct Case {
        const char* name;
        std::function<QRgb(int, int)> colour;
        // Without a box, the frame must equal the unchanged one.
        std::optional<GIFRegion> box;
        int transparentPixels;
    };
    // In the last case the changed pixels span x 2 to 10 and y 1 to 3, so the box is 9 by 3. Its
    // 27 pixels less the 2 that changed leave 25 transparent ones. A change in alpha alone,
    // however large, sends nothing.
    const std::vector<Case> cases {
        {"identical", base, std::nullopt, 0},
        {"every channel moved by 3",
            [&](int x, int y) {
                const QRgb c = base(x, y);
                return qRgba(qRed(c) + 3, qGreen(c) - 3, qBlue(c) + 3, 255);
            },
            std::nullopt, 0},
        {"alpha only", [&](int x, int y) { return (base(x, y) & 0xFFFFFF) | (17u << 24); }, std::nullopt, 0},
        {"green +4 at (5, 7)",
            [&](int x, int y) { return x == 5 && y == 7 ? base(x, y) + (4 << 8) : base(x, y); }, GIFRegion {5, 7, 1, 1},
            0},
        {"(2, 3) and (10, 1)",
            [&](int x, int y) {
                return (x == 2 && y == 3) || (x == 10 && y == 1) ? qRgba(0, 0, 0, 255) : base(x, y);
            },
            GIFRegion {2, 1, 9, 3}, 25},
    };
    const Picture first = picture(16, 10, base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GIFCanvas canvas = startedCanvas(first);
        const Picture next = picture(16, 10, c.colour);
        // The canvas is altered by the encoder, so its earlier content is kept for comparison.
        const QByteArray before = canvas.pixels;
        const EncodedGIFFrame frame = encodeGIFFrame(next.image, next.pixels(), canvas);
        if (!c.box) {
            EXPECT_EQ(frame, gifUnchangedFrame());
            // Small differences must not reach the canvas either. If they did, the canvas would no
            // longer match what the viewer sees, and later comparisons would start from the wrong
            // colours.
            EXPECT_EQ(canvas.pixels, before);
            continue;
        }
        EXPECT_EQ(le16(frame.descriptor, 1), c.box->x);
        EXPECT_EQ(le16(frame.descriptor, 3), c.box->y);
        EXPECT_EQ(le16(frame.descriptor, 5), c.box->width);
        EXPECT_EQ(le16(frame.descriptor, 7), c.box->height);
        EXPECT_EQ(frame.transparencyFlag, c.transparentPixels > 0 ? 1 : 0);

        // The canvas took the changed pixels' colour and nothing else.
        const QByteArray source = next.pixels();
        for (int i = 0; i < canvas.pixels.size(); i += 4) {
            // Turns the byte offset back into a position in the 16-pixel-wide picture: offset 468
            // is pixel 117, which is x 5, y 7.
            const int x = (i / 4) % 16, y = (i / 4) / 16;
            // Plain inequality is enough here, because in the cases that get this far each
            // differing pixel is also over the threshold.
            const bool changed = c.colour(x, y) != base(x, y);
            EXPECT_EQ(canvas.pixels.mid(i, 3), (changed ? source : before).mid(i, 3)) << x << "," << y;
            // Alpha on the canvas keeps the value from the first frame, even for pixels that
            // changed.
            EXPECT_EQ(canvas.pixels[i + 3], before[i + 3]);
        }

        // The sub-picture alone: changed pixels opaque, the rest transparent.
        const QByteArray alone = gifHeader(c.box->width, c.box->height) + frame.positioned(0, 0).serialized(0) + ';';
        // The file's screen is only as large as the box, so the frame was moved to its corner; at
        // its real position it would lie partly or wholly outside.
        const auto decoded = decodeWithQt(alone);
        ASSERT_EQ(decoded.size(), 1u);
        int transparent = 0;
        for (int y = 0; y < c.box->height; ++y)
            for (int x = 0; x < c.box->width; ++x)
                transparent += decoded[0].image.pixelColor(x, y).alpha() == 0 ? 1 : 0;
        EXPECT_EQ(transparent, c.transparentPixels);
    }
}

// Red rises by 2 per step, which never passes the threshold against the step before. Against the
// shown colour it does: at step 2 red is 104 and the screen shows 100, a difference of 4, so it is
// sent and becomes the new reference. Step 3 differs by 2 again and step 4 by 4.
TEST(GIFWriter, ASlowDriftIsSentOnceItPassesTheThresholdAgainstWhatIsShown)
{
    GIFCanvas canvas = startedCanvas(picture(4, 4, [](int, int) { return qRgb(100, 100, 100); }));
    std::vector<int> sentAt;
    for (int step = 1; step <= 6; ++step) {
        const Picture next = picture(4, 4, [&](int, int) { return qRgb(100 + 2 * step, 100, 100); });
        if (!(encodeGIFFrame(next.image, next.pixels(), canvas) == gifUnchangedFrame()))
            sentAt.push_back(step);
    }
    EXPECT_EQ(sentAt, (std::vector<int> {2, 4, 6}));
}

TEST(GIFWriter, AFrameOfAnotherSizeOrShortOfABytefails)
{
    const Picture first = picture(8, 8, [](int, int) { return qRgb(1, 2, 3); });
    GIFCanvas canvas {8, 8, {}};
    expectEncodingFailed([&] { encodeGIFFrame(first.image, first.pixels().chopped(1), canvas); });
    // A failed first frame must leave the canvas empty, so that a later picture would still be
    // treated as the first.
    EXPECT_TRUE(canvas.pixels.isEmpty());
    canvas = startedCanvas(first);
    // One row fewer than the canvas. The size is checked against the canvas, even though this
    // picture and its bytes agree with each other.
    const Picture other = picture(8, 7, [](int, int) { return qRgb(1, 2, 3); });
    expectEncodingFailed([&] { encodeGIFFrame(other.image, other.pixels(), canvas); });
    expectEncodingFailed([&] { encodeGIFFrame(first.image, first.pixels().chopped(1), canvas); });
}

TEST(GIFWriter, TheParserTakesTheFirstImageOrFails)
{
    // The separator, then left 1, top 2, width 3 and height 4. The packed byte is left off, so
    // each case can add its own.
    const QByteArray image = bytes({0x2C, 1, 0, 2, 0, 3, 0, 4, 0});
    const QByteArray data = bytes({0x02, 0x02, 0x44, 0x01, 0x00});
    // A size field of n stands for 2^(n+1) colours of 3 bytes each, so 1 means 4 colours and 12
    // bytes.
    const QByteArray globalTable = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); // size field 1
    const QByteArray screenWithTable = QByteArray("GIF89a") + bytes({1, 0, 1, 0, 0x81, 0, 0}) + globalTable;
    // Signature and screen data only: 6 + 7 = 13 bytes, with no global table announced.
    const QByteArray screenWithout = QByteArray("GIF89a") + bytes({1, 0, 1, 0, 0x00, 0, 0});
    // Announces a transparent colour and names index 9 for it.
    const QByteArray control = bytes({0x21, 0xF9, 0x04, 0x01, 0, 0, 9, 0});

    struct Case {
        const char* name;
        QByteArray gif;
        bool parses;
    };
    // The local table of a packed byte 0x80 has 2 colours, hence the 6 filler bytes. In the
    // sub-block case a block claims 5 bytes where 1 follows, which must raise the error and not
    // read on. An image with neither a local nor a global table has no colours to draw with and is
    // refused.
    const std::vector<Case> cases {
        {"GIF87a with a local table", QByteArray("GIF87a") + bytes({1, 0, 1, 0, 0, 0, 0}) + image + bytes({0x80})
                + QByteArray(6, 7) + data,
            true},
        {"13 bytes", screenWithout, false},
        {"trailer before the image", screenWithout + bytes({0x3B}) + image + bytes({0x80}) + QByteArray(6, 7) + data,
            false},
        {"sub-block chain past the end", screenWithout + image + bytes({0x80}) + QByteArray(6, 7) + bytes({0x02, 0x05, 1}),
            false},
        {"extension chain past the end", screenWithout + bytes({0x21, 0xFE, 0x09, 1, 2}), false},
        {"neither table", screenWithout + image + bytes({0x00}) + data, false},
        {"not a GIF", QByteArray("PNG89a") + bytes({1, 0, 1, 0, 0, 0, 0}) + image + bytes({0x80}) + QByteArray(6, 7)
                + data,
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.parses) {
            EXPECT_NO_THROW(parseSingleFrameGIF(c.gif));
        } else {
            expectEncodingFailed([&] { parseSingleFrameGIF(c.gif); });
        }
    }

    // The global table becomes the local one; the interlace bit stays, the
    // sort bit goes; the graphic control's transparency is remembered.
    const EncodedGIFFrame frame = parseSingleFrameGIF(screenWithTable + control + image + bytes({0x60}) + data + ";");
    // The packed byte was 0x60, interlace 0x40 plus sort 0x20. The result keeps 0x40, drops 0x20,
    // and gains 0x80 and size field 1 for the table it took over, making 0xC1.
    EXPECT_EQ(frame.descriptor, image + bytes({0x80 | 0x40 | 1}));
    EXPECT_EQ(frame.palette, globalTable);
    EXPECT_EQ(frame.compressedPixels, data);
    EXPECT_EQ(frame.transparencyFlag, 1);
    EXPECT_EQ(frame.transparentIndex, 9);

    // From offset 0 the blocks are 2 bytes long, then 1, then the closing zero at offset 5. The
    // result is the offset just after that zero, where the 7 stands.
    EXPECT_EQ(skipGIFSubBlocks(bytes({2, 9, 9, 1, 9, 0, 7}), 0), 6);
    // The lengths fit exactly but the closing zero is absent, which also counts as a failure.
    expectEncodingFailed([&] { skipGIFSubBlocks(bytes({2, 9, 9, 1, 9}), 0); });
}

TEST(GIFWriter, DecodersComposeTheFramesAsTheSourceShowsThem)
{
    // Few colours, as on a screen: every frame comes back exact.
    const auto desk = [](int x, int y) {
        if (y < 6)
            return qRgb(40, 40, 48); // a title bar
        if (x % 20 < 2 || y % 15 < 1)
            return qRgb(200, 200, 205);
        return qRgb(250, 250, 250);
    };
    // Each picture is a whole screen as the viewer should see it, not just the part that changes.
    // The encoder finds the differences itself.
    std::vector<Picture> pictures;
    pictures.push_back(picture(96, 64, desk));
    // Text typed in a line.
    pictures.push_back(picture(96, 64, [&](int x, int y) {
        return y >= 20 && y < 28 && x >= 10 && x < 50 && (x + y) % 3 == 0 ? qRgb(20, 20, 20) : desk(x, y);
    }));
    // Repeats the second picture, so the third frame must change nothing and still last its 13
    // hundredths.
    pictures.push_back(pictures.back());
    // An L-shaped change: the box's far corner is left transparent.
    pictures.push_back(picture(96, 64, [&](int x, int y) {
        // The new picture is complete before push_back may move the vector's storage, so reading
        // an earlier element here is sound. Rows 30 to 33 and columns 60 to 63 form the two arms:
        // 224 changed pixels in a box of 900, leaving 676 through which the earlier picture shows.
        const QRgb was = pictures[1].image.pixel(x, y);
        const bool changed = (x >= 60 && x < 90 && y >= 30 && y < 34) || (x >= 60 && x < 64 && y >= 30 && y < 60);
        return changed ? qRgb(0, 120, 255) : qRgba(qRed(was), qGreen(was), qBlue(was), 255);
    }));
    // All different, so a delay attached to the wrong frame is noticed.
    const std::vector<int> delays {10, 7, 13, 20};
    const QByteArray file = animatedFile(pictures, delays);
    ASSERT_EQ(file.back(), ';');

    QTemporaryDir dir;
    const QString path = dir.filePath("typing.gif");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing writes out buffered data. FFmpeg opens the path separately and could otherwise find
    // a shortened file.
    out.close();

    for (const auto& [name, frames] :
        {std::pair {"Qt", decodeWithQt(file)}, std::pair {"FFmpeg", decodeWithFFmpeg(path)}}) {
        SCOPED_TRACE(name);
        // Stops the test on a wrong count, because the loop indexes the pictures and delays by
        // frame number.
        ASSERT_EQ(frames.size(), pictures.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(largestDifference(frames[i].image, pictures[i].image), 0);
            EXPECT_EQ(frames[i].delay, delays[i]);
        }
    }
}

TEST(GIFWriter, ManyColoursAndLongCodeStreamsDecode)
{
    // Noise over every code width, past the table's 4,096 codes many times;
    // with 256 colours and with 255 beside transparency; and a photo, which
    // needs a quantised palette.
    QRandomGenerator random(42);
    // One value for each pixel of the 200 by 150 picture, drawn beforehand. The colour functions
    // are called again during the checks and must give the same answer each time.
    std::vector<int> noise(200 * 150);
    for (int& v : noise)
        v = int(random.bounded(256));
    struct Case {
        const char* name;
        std::function<QRgb(int, int)> colour;
        // A limit of 0 demands exact colours. 255 permits any difference, so the photo is judged
        // by its ratio alone.
        int tolerance;
        // 99 is reached only by an exact match: a single channel off by 1 among the 90,000 gives
        // about 97.7.
        double minimumPsnr;
    };
    const std::vector<Case> cases {
        {"256 colours", [&](int x, int y) { const int v = noise[std::size_t(y * 200 + x)]; return qRgb(v, 255 - v, v / 2); }, 0, 99},
        {"255 colours and transparency",
            [&](int x, int y) {
                const int v = noise[std::size_t(y * 200 + x)];
                // The value 255 becomes the transparent pixel, which leaves the values 0 to 254 as
                // 255 visible colours. Together they fill a palette of 256 with no entry to spare.
                return v == 255 ? qRgba(0, 0, 0, 0) : qRgb(v, v, 255 - v);
            },
            0, 99},
        {"photo",
            [](int x, int y) {
                // Like a photograph: brightness varies widely, colour less.
                const double u = x / 200.0, v = y / 150.0;
                // Brightness stays between 38 and 218, and the largest shift added below is 30.
                // The channels therefore stay within 0 to 255 and never wrap round.
                const double light = 128 + 90 * std::sin(u * 5 + v * 2) * std::cos(v * 4 - u);
                return qRgb(int(light + 25 * std::sin(u * 7)), int(light + 15 * std::cos(v * 6)),
                    int(light - 30 * std::sin((u + v) * 3)));
            },
            255, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture source = picture(200, 150, c.colour);
        const QByteArray file = animatedFile({source}, {5});
        const auto frames = decodeWithQt(file);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_LE(largestDifference(frames[0].image, source.image), c.tolerance);
        EXPECT_GE(psnr(frames[0].image, source.image), c.minimumPsnr);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                if (qAlpha(c.colour(x, y)) == 0) {
                    // The colour comparison skips transparent pixels, so their transparency is
                    // checked here. The check is fatal, to stop at the first wrong pixel and not
                    // report thousands.
                    ASSERT_EQ(frames[0].image.pixelColor(x, y).alpha(), 0);
                }
    }
}

TEST(GIFWriter, TheExportErrorsCarryTheirKeysAndTexts)
{
    using Case = ScreenRecordingGIFExportError::Case;
    // The keys are written out in full because a change to one would break the lookup of its text.
    // EXPECT_STREQ compares the characters, where a plain comparison would only compare pointers.
    const std::vector<std::pair<Case, const char*>> keys {
        {Case::invalidInput, "screen_recording.error.gif_invalid_input"},
        {Case::invalidEdit, "screen_recording.error.gif_invalid_edit"},
        {Case::invalidFrameRate, "screen_recording.error.gif_invalid_fps"},
        {Case::outputExists, "screen_recording.error.gif_output_exists"},
        {Case::decodingFailed, "screen_recording.error.gif_decode_failed"},
        {Case::encodingFailed, "screen_recording.error.gif_encoding_failed"},
    };
    for (const auto& [value, key] : keys)
        EXPECT_STREQ(ScreenRecordingGIFExportError(value).key(), key);
    EXPECT_EQ(ScreenRecordingGIFExportError(Case::invalidFrameRate).errorDescription(),
        "Choose a frame rate between 1 and 60 FPS.");
}
