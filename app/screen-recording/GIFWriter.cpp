/*
 * Builds the frames of an animated GIF, the first one whole and later ones holding only what
 * changed. encodeGIFFrame() compares a picture with the canvas, copies the changed pixels into a
 * transparent picture the size of their box, has that encoded as a GIF of its own and takes the
 * frame out of it with parseSingleFrameGIF(). The canvas follows what a viewer shows, so frames
 * have to be written in the order they were encoded. Bad sizes and malformed data end in an
 * encodingFailed exception.
 */
#include "app/screen-recording/GIFWriter.h"

#include "app/screen-recording/GIFImageEncoder.h"
#include "app/screen-recording/ScreenRecordingGIFExportError.h"

#include <QImage>

#include <cstdlib>
#include <cstring>

namespace corvane {

namespace {

[[noreturn]] void encodingFailed()
{
    throw ScreenRecordingGIFExportError(ScreenRecordingGIFExportError::Case::encodingFailed);
}

void appendLE16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void setLE16(QByteArray& bytes, qsizetype at, int value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

std::uint8_t byteAt(const QByteArray& data, qsizetype index) { return std::uint8_t(data[index]); }

// A channel going from 100 to 103 counts as equal, one going to 104 as changed.
bool pixelDiffers(const std::uint8_t* a, const std::uint8_t* b)
{
    return std::abs(int(a[0]) - int(b[0])) > 3 || std::abs(int(a[1]) - int(b[1])) > 3
        || std::abs(int(a[2]) - int(b[2])) > 3;
}

} // namespace

QByteArray gifHeader(int width, int height)
{
    QByteArray out;
    out.reserve(32);
    out.append("GIF89a", 6);
    appendLE16(out, width);
    appendLE16(out, height);
    // The high bit is clear, so there is no global table; each frame brings its own palette.
    out.append(char(0x70));
    out.append(char(0));
    out.append(char(0));
    out.append("\x21\xFF\x0B", 3);
    out.append("NETSCAPE2.0", 11);
    out.append("\x03\x01\x00\x00\x00", 5);
    return out;
}

QByteArray EncodedGIFFrame::serialized(int delay) const
{
    QByteArray out;
    out.reserve(8 + descriptor.size() + palette.size() + compressedPixels.size());
    out.append("\x21\xF9\x04", 3);
    // The 0x04 asks the viewer to leave this frame in place. Later frames rely on it, as their
    // transparent pixels show what was drawn before.
    out.append(char(0x04 | transparencyFlag));
    appendLE16(out, delay);
    out.append(char(transparentIndex));
    out.append(char(0));
    out.append(descriptor);
    out.append(palette);
    out.append(compressedPixels);
    return out;
}

EncodedGIFFrame EncodedGIFFrame::positioned(int x, int y) const
{
    // Bytes 1 to 4 of the descriptor hold left and top; the frame this is called on stays
    // unchanged.
    EncodedGIFFrame copy = *this;
    setLE16(copy.descriptor, 1, x);
    setLE16(copy.descriptor, 3, y);
    return copy;
}

const EncodedGIFFrame& gifUnchangedFrame()
{
    // A function-local static is built once, whichever thread asks first.
    static const EncodedGIFFrame frame {
        QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x80", 10),
        QByteArray(6, '\0'),
        QByteArray("\x02\x02\x44\x01\x00", 5),
        1,
        0,
    };
    return frame;
}

std::optional<GIFRegion> gifChangedRegion(
    const std::uint8_t* pixels, int width, int height, const std::uint8_t* canvasPixels)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    int minX = width, maxX = -1, minY = height, maxY = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + rowBytes * std::size_t(y);
        const std::uint8_t* canvasRow = canvasPixels + rowBytes * std::size_t(y);
        if (std::memcmp(row, canvasRow, rowBytes) == 0)
            continue;
        for (int x = 0; x < width; ++x) {
            if (!pixelDiffers(row + 4 * x, canvasRow + 4 * x))
                continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = y;
        }
    }
    if (maxX < 0)
        return std::nullopt;
    // Both ends are inclusive, hence the + 1: changes at (3, 2) and (7, 5) give x 3, y 2, width 5
    // and height 4.
    return GIFRegion {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

EncodedGIFFrame encodeGIFFrame(const QImage& image, const QByteArray& pixels, GIFCanvas& canvas)
{
    const qsizetype expected = qsizetype(canvas.width) * canvas.height * 4;
    if (image.width() != canvas.width || image.height() != canvas.height || pixels.size() != expected)
        encodingFailed();

    if (canvas.pixels.isEmpty()) {
        canvas.pixels = pixels;
        return encodeGIFImage(image);
    }
    if (canvas.pixels.size() != expected)
        encodingFailed();

    const auto* source = reinterpret_cast<const std::uint8_t*>(pixels.constData());
    const auto box = gifChangedRegion(source, canvas.width, canvas.height,
        reinterpret_cast<const std::uint8_t*>(canvas.pixels.constData()));
    // The canvas stays as it is, so small steps add up: with 100 shown, 102 is no change, but a
    // later 104 is 4 away and gets drawn.
    if (!box)
        return gifUnchangedFrame();

    // After the first frame the canvas shares the caller's buffer; the non-const data() detaches
    // it, so the writes below do not reach that buffer.
    auto* shown = reinterpret_cast<std::uint8_t*>(canvas.pixels.data());
    // Zero-filled, so pixels not copied below keep alpha 0 and let the canvas show through.
    QByteArray sub(qsizetype(box->width) * box->height * 4, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(sub.data());
    for (int y = 0; y < box->height; ++y) {
        for (int x = 0; x < box->width; ++x) {
            const std::size_t at = (std::size_t(box->y + y) * std::size_t(canvas.width) + std::size_t(box->x + x)) * 4;
            if (!pixelDiffers(source + at, shown + at))
                continue;
            std::uint8_t* target = out + (std::size_t(y) * std::size_t(box->width) + std::size_t(x)) * 4;
            std::memcpy(target, source + at, 3);
            target[3] = 255;
            // Only drawn pixels move the canvas on; those within the tolerance keep the old
            // colour, as they do in the viewer.
            std::memcpy(shown + at, source + at, 3);
        }
    }
    // Every alpha is 0 or 255, so straight and premultiplied RGBA are the same bytes.
    const QByteArray gif = encodeSingleImageGIF(out, box->width, box->height, qsizetype(box->width) * 4);
    // The encoder places its image at 0, 0, so the frame is moved to the box here.
    return parseSingleFrameGIF(gif).positioned(box->x, box->y);
}

EncodedGIFFrame encodeGIFImage(const QImage& image)
{
    if (image.isNull() || image.width() > 65535 || image.height() > 65535)
        encodingFailed();
    const QImage rgba = image.format() == QImage::Format_RGBA8888 ? image : image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        encodingFailed();
    return parseSingleFrameGIF(encodeSingleImageGIF(rgba.constBits(), rgba.width(), rgba.height(), rgba.bytesPerLine()));
}

qsizetype skipGIFSubBlocks(const QByteArray& data, qsizetype start)
{
    qsizetype position = start;
    while (position < data.size()) {
        const int length = byteAt(data, position);
        if (length == 0)
            return position + 1;
        // Steps over the length byte and its data. Example: bytes 2, 0x44, 1, 0 from index 10 lead
        // to 13, where the 0 makes the result 14.
        position += length + 1;
        if (position > data.size())
            encodingFailed();
    }
    encodingFailed();
}

EncodedGIFFrame parseSingleFrameGIF(const QByteArray& data)
{
    const qsizetype end = data.size();
    if (end < 14 || !data.startsWith("GIF8"))
        encodingFailed();
    const int flags = byteAt(data, 10);
    qsizetype headerEnd = 13;
    if (flags & 0x80)
        headerEnd += 3 * (qsizetype(1) << ((flags & 7) + 1));
    if (headerEnd > end)
        encodingFailed();
    const QByteArray globalTable = data.mid(13, headerEnd - 13);

    std::uint8_t transparencyFlag = 0;
    std::uint8_t transparentIndex = 0;
    qsizetype p = headerEnd;
    while (p < end) {
        const std::uint8_t marker = byteAt(data, p);
        if (marker == 0x21) {
            if (p + 2 >= end)
                encodingFailed();
            if (byteAt(data, p + 1) == 0xF9 && byteAt(data, p + 2) == 4) {
                if (p + 7 >= end)
                    encodingFailed();
                transparencyFlag = byteAt(data, p + 3) & 1;
                transparentIndex = byteAt(data, p + 6);
            }
            // The sub-blocks start after the marker and the label, so extensions of other kinds
            // are skipped the same way.
            p = skipGIFSubBlocks(data, p + 2);
            if (p >= end)
                encodingFailed();
            continue;
        }
        if (marker != 0x2C)
            encodingFailed();

        if (p + 10 > end)
            encodingFailed();
        QByteArray descriptor = data.mid(p, 10);
        const int d = byteAt(descriptor, 9);
        qsizetype dataStart = p + 10;
        int sizeField;
        QByteArray palette;
        if (d & 0x80) {
            sizeField = d & 7;
            const qsizetype tableBytes = 3 * (qsizetype(1) << (sizeField + 1));
            if (dataStart + tableBytes > end)
                encodingFailed();
            palette = data.mid(dataStart, tableBytes);
            dataStart += tableBytes;
        } else {
            sizeField = flags & 7;
            // Without a global table its size is 0, which never matches, so an image with no table
            // at all fails here.
            if (globalTable.size() != 3 * (qsizetype(1) << (sizeField + 1)))
                encodingFailed();
            palette = globalTable;
        }
        // Marks the palette as local whichever table it came from and keeps the interlace bit,
        // since the pixel data is passed on in its stored row order.
        descriptor[9] = char(0x80 | (d & 0x40) | sizeField);
        if (dataStart >= end)
            encodingFailed();
        // dataStart is the minimum code size byte; the sub-blocks begin after it, but the byte
        // stays part of the frame's data.
        const qsizetype dataEnd = skipGIFSubBlocks(data, dataStart + 1);
        return EncodedGIFFrame {descriptor, palette, data.mid(dataStart, dataEnd - dataStart), transparencyFlag,
            transparentIndex};
    }
    encodingFailed();
}

} // namespace corvane
