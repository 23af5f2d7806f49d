/*
 * Turns RGBA pixels into the bytes of a complete GIF. A first scan looks for pixels of alpha 0 and
 * a second collects the exact colours; if these pass the limit, a median cut over the other pixels
 * replaces them. Either way each pixel becomes a one-byte palette index, and compress() turns the
 * indexes into LZW codes, which CodeWriter packs into sub-blocks. The transparent index follows
 * the exact colours but comes before the median-cut ones; indexes, palette and control extension
 * have to agree on it.
 */
#include "app/screen-recording/GIFImageEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace corvane {

namespace {

constexpr int maxColours = 256;

// Drops alpha and leaves the top byte 0, so the start value 0xFFFFFFFF used by the encoder can
// never equal a colour.
std::uint32_t rgbOf(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]; }

// The picture's colours when there are at most `limit` of them; screen
// content often has few, and then the GIF is exact. Gives up at the first
// colour over the limit, so a photo costs one partial pass.
class ExactColours {
public:
    explicit ExactColours(int limit) : m_limit(limit) { m_indexes.fill(-1); }

    // The colour's index, or -1 once over the limit.
    int add(std::uint32_t rgb)
    {
        // Linear probing: a slot taken by another colour moves the search to the next one,
        // wrapping at the end. At most 256 of the 1,024 slots fill up, so a free one is always
        // found.
        std::size_t slot = hash(rgb);
        while (m_indexes[slot] >= 0) {
            if (m_keys[slot] == rgb)
                return m_indexes[slot];
            slot = (slot + 1) & (slotCount - 1);
        }
        if (int(m_colours.size()) >= m_limit)
            return -1;
        m_keys[slot] = rgb;
        m_indexes[slot] = std::int16_t(m_colours.size());
        m_colours.push_back(rgb);
        return m_indexes[slot];
    }

    // Only for colours already added.
    int find(std::uint32_t rgb) const
    {
        std::size_t slot = hash(rgb);
        // Unused slots hold key 0, which is also black, so the index has to be tested as well as
        // the key. An empty slot does not end this loop, which is why the colour must have been
        // added.
        while (m_keys[slot] != rgb || m_indexes[slot] < 0)
            slot = (slot + 1) & (slotCount - 1);
        return m_indexes[slot];
    }

    const std::vector<std::uint32_t>& colours() const { return m_colours; }

private:
    static constexpr std::size_t slotCount = 1024;
    static std::size_t hash(std::uint32_t rgb) { return (rgb * 2654435761u) >> (32 - 10); }

    int m_limit;
    std::array<std::uint32_t, slotCount> m_keys {};
    std::array<std::int16_t, slotCount> m_indexes {};
    std::vector<std::uint32_t> m_colours;
};

// Median cut over a 5-bit-per-channel histogram; each palette entry is the
// mean of the real colours in its box.
class MedianCut {
public:
    static constexpr int bins = 1 << 15;
    // Example: (200, 100, 50) gives 25, 12 and 6, so bin 25 * 1024 + 12 * 32 + 6 = 25990.
    static int binOf(const std::uint8_t* p) { return ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3); }

    void add(const std::uint8_t* p)
    {
        const int bin = binOf(p);
        ++m_count[bin];
        m_sum[bin][0] += p[0];
        m_sum[bin][1] += p[1];
        m_sum[bin][2] += p[2];
    }

    // Fills `palette` (RGB triples) with at most `limit` colours and the
    // bin-to-index table.
    void build(int limit, std::vector<std::uint32_t>& palette)
    {
        std::vector<Box> boxes;
        boxes.push_back(shrink(Box {{0, 0, 0}, {31, 31, 31}, 0, {}, 0}));
        while (int(boxes.size()) < limit) {
            // The box with the largest squared error goes first: that is
            // where a split lowers the picture's error most.
            int best = -1;
            double bestError = 0;
            for (int i = 0; i < int(boxes.size()); ++i) {
                const Box& box = boxes[std::size_t(i)];
                if (box.error > bestError) {
                    bestError = box.error;
                    best = i;
                }
            }
            // No box has any error left to lower, so the palette may end up smaller than the
            // limit.
            if (best < 0)
                break;
            Box second;
            if (!split(boxes[std::size_t(best)], second)) {
                // Zero error takes the box out of the choice; otherwise the loop would pick it
                // again without end.
                boxes[std::size_t(best)].error = 0;
                continue;
            }
            boxes.push_back(second);
        }
        palette.clear();
        for (const Box& box : boxes) {
            std::uint64_t n = 0, r = 0, g = 0, b = 0;
            forEachBin(box, [&](int bin) {
                n += m_count[bin];
                r += m_sum[bin][0];
                g += m_sum[bin][1];
                b += m_sum[bin][2];
                // The colour is pushed after this loop, so the current palette size is the place
                // it is about to get. Boxes never overlap, so a bin belongs to one index.
                m_index[bin] = std::uint8_t(palette.size());
            });
            if (n == 0)
                continue;
            palette.push_back(std::uint32_t(((r + n / 2) / n) << 16) | std::uint32_t(((g + n / 2) / n) << 8)
                | std::uint32_t((b + n / 2) / n));
        }
    }

    std::uint8_t indexOf(const std::uint8_t* p) const { return m_index[binOf(p)]; }

private:
    struct Box {
        std::array<int, 3> lo;
        std::array<int, 3> hi;
        std::uint64_t count;
        std::array<double, 3> spread {}; // squared error along each side
        double error = 0;
        // Picks the channel with the largest squared error, which need not have the largest hi -
        // lo; on a tie the earlier channel wins.
        int widestSide() const
        {
            int side = 0;
            for (int c = 1; c < 3; ++c)
                if (spread[std::size_t(c)] > spread[std::size_t(side)])
                    side = c;
            return side;
        }
    };

    template<typename F>
    static void forEachBin(const Box& box, F&& f)
    {
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b)
                    f((r << 10) | (g << 5) | b);
    }

    // Tightens a box around its occupied bins, counts them and measures
    // their spread.
    Box shrink(Box box) const
    {
        Box tight {{31, 31, 31}, {0, 0, 0}, 0, {}, 0};
        std::array<double, 3> sum {}, squares {};
        forEachBin(box, [&](int bin) {
            const std::uint32_t n = m_count[bin];
            if (n == 0)
                return;
            const std::array<int, 3> at {bin >> 10, (bin >> 5) & 31, bin & 31};
            for (std::size_t c = 0; c < 3; ++c) {
                tight.lo[c] = std::min(tight.lo[c], at[c]);
                tight.hi[c] = std::max(tight.hi[c], at[c]);
                sum[c] += double(n) * at[c];
                squares[c] += double(n) * at[c] * at[c];
            }
            tight.count += n;
        });
        if (tight.count == 0)
            return Box {box.lo, box.lo, 0, {}, 0};
        for (std::size_t c = 0; c < 3; ++c) {
            // Sum of squares minus squared sum over count: one pixel at 10 and one at 14 give 296
            // - 24 * 24 / 2 = 8. A side one bin wide is set to exactly 0, since a rounding
            // remainder could make the box look worth splitting when it cannot be.
            tight.spread[c] = tight.hi[c] == tight.lo[c] ? 0 : squares[c] - sum[c] * sum[c] / double(tight.count);
            tight.error += tight.spread[c];
        }
        return tight;
    }

    // Splits at the weighted median of the longest side.
    bool split(Box& box, Box& second) const
    {
        const int side = box.widestSide();
        std::array<std::uint64_t, 32> slice {};
        forEachBin(box, [&](int bin) {
            const std::array<int, 3> at {bin >> 10, (bin >> 5) & 31, bin & 31};
            slice[std::size_t(at[side])] += m_count[bin];
        });
        std::uint64_t running = 0;
        int cut = box.lo[side];
        // Stops one short of hi, so the upper half always keeps a slice. With slices 5, 1 and 4 at
        // values 10 to 12 and a count of 10, the first already holds half: low becomes 10 to 10
        // and high 11 to 12.
        for (int v = box.lo[side]; v < box.hi[side]; ++v) {
            running += slice[std::size_t(v)];
            cut = v;
            if (running * 2 >= box.count)
                break;
        }
        Box low = box, high = box;
        low.hi[side] = cut;
        high.lo[side] = cut + 1;
        low = shrink(low);
        high = shrink(high);
        if (low.count == 0 || high.count == 0)
            return false;
        box = low;
        second = high;
        return true;
    }

    std::vector<std::uint32_t> m_count = std::vector<std::uint32_t>(bins, 0);
    std::vector<std::array<std::uint32_t, 3>> m_sum = std::vector<std::array<std::uint32_t, 3>>(bins, {0, 0, 0});
    std::vector<std::uint8_t> m_index = std::vector<std::uint8_t>(bins, 0);
};

// Variable-length codes packed from the least significant bit, cut into
// sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : m_out(out) {}

    void write(int code, int size)
    {
        // At most 7 bits are left from the last call and a code has at most 12, so 32 bits are
        // enough. Example: codes 4, 0 and 5 of 3 bits each make 4 + 0 * 8 + 5 * 64 = 324, which
        // goes out as 0x44 and then, from finish(), 0x01.
        m_bits |= std::uint32_t(code) << m_count;
        m_count += size;
        while (m_count >= 8) {
            pushByte(std::uint8_t(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }

    void finish()
    {
        if (m_count > 0)
            pushByte(std::uint8_t(m_bits & 0xFF));
        flushBlock();
        m_out.append(char(0));
    }

private:
    void pushByte(std::uint8_t byte)
    {
        m_block[m_blockSize++] = byte;
        if (m_blockSize == 255)
            flushBlock();
    }

    void flushBlock()
    {
        // An empty block must not be written, as its length byte 0 would end the chain. finish()
        // gets here with one when the last byte has just filled a block.
        if (m_blockSize == 0)
            return;
        m_out.append(char(m_blockSize));
        m_out.append(reinterpret_cast<const char*>(m_block.data()), m_blockSize);
        m_blockSize = 0;
    }

    QByteArray& m_out;
    std::uint32_t m_bits = 0;
    int m_count = 0;
    std::array<std::uint8_t, 255> m_block {};
    int m_blockSize = 0;
};

// The string table of the LZW coder: (prefix code, next index) to code, in an
// open-addressed table that a clear empties by moving to a new generation.
class LZWTable {
public:
    LZWTable() : m_keys(size, 0), m_codes(size, 0), m_generations(size, 0) {}

    // Slots of older generations count as empty, so nothing is erased. The generation starts at 1
    // and the slots at 0, so a new table is empty too.
    void clear() { ++m_generation; }

    int find(int prefix, int index) const
    {
        const std::uint32_t key = makeKey(prefix, index);
        for (std::size_t slot = hash(key);; slot = (slot + 1) & (size - 1)) {
            if (m_generations[slot] != m_generation)
                return -1;
            if (m_keys[slot] == key)
                return m_codes[slot];
        }
    }

    // Does not look for the key, so it belongs after a find() that returned -1. A generation holds
    // fewer than 4,096 entries in 16,384 slots, so a free slot is always found.
    void insert(int prefix, int index, int code)
    {
        const std::uint32_t key = makeKey(prefix, index);
        std::size_t slot = hash(key);
        while (m_generations[slot] == m_generation)
            slot = (slot + 1) & (size - 1);
        m_generations[slot] = m_generation;
        m_keys[slot] = key;
        m_codes[slot] = std::uint16_t(code);
    }

private:
    static constexpr std::size_t size = 1 << 14; // four times the 4,096 codes
    static std::uint32_t makeKey(int prefix, int index) { return (std::uint32_t(prefix) << 8) | std::uint32_t(index); }
    static std::size_t hash(std::uint32_t key) { return (key * 2654435761u) >> (32 - 14); }

    std::vector<std::uint32_t> m_keys;
    std::vector<std::uint16_t> m_codes;
    std::vector<std::uint32_t> m_generations;
    std::uint32_t m_generation = 1;
};

void compress(const std::vector<std::uint8_t>& indexes, int minCodeSize, QByteArray& out)
{
    out.append(char(minCodeSize));
    CodeWriter writer(out);
    // For minCodeSize 2, codes 0 to 3 are palette indexes, 4 clears, 5 ends and the first table
    // entry is 6.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    int codeSize = minCodeSize + 1;
    int lastCode = endCode; // the highest code in the table
    LZWTable table;
    writer.write(clearCode, codeSize);

    // The decoder adds its entry one code later than we do; both grow the
    // code size when the table reaches the next power of two.
    const auto grow = [&]() {
        ++lastCode;
        // For minCodeSize 2 the third entry is 8, so three codes after the clear go out with 3
        // bits and the fourth with 4. Growing earlier or later would put the decoder out of step.
        if (lastCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
    };

    int current = indexes.empty() ? -1 : indexes[0];
    for (std::size_t i = 1; i < indexes.size(); ++i) {
        const int next = indexes[i];
        const int found = table.find(current, next);
        if (found >= 0) {
            current = found;
            continue;
        }
        writer.write(current, codeSize);
        table.insert(current, next, lastCode + 1);
        grow();
        // 4095 is the last code that fits in 12 bits. The clear code itself still goes out at the
        // old size; only then does the size drop back.
        if (lastCode == 4095) {
            writer.write(clearCode, codeSize);
            table.clear();
            codeSize = minCodeSize + 1;
            lastCode = endCode;
        }
        current = next;
    }
    if (current >= 0) {
        writer.write(current, codeSize);
        // The decoder adds an entry for this last code too, so the size of the end code has to
        // follow although nothing is inserted here.
        if (lastCode < 4095)
            grow();
    }
    writer.write(endCode, codeSize);
    writer.finish();
}

// Writes the low byte first and keeps only 16 bits, so values have to be at most 65535: 300
// becomes 0x2C 0x01.
void appendLE16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

} // namespace

QByteArray encodeSingleImageGIF(const std::uint8_t* rgba, int width, int height, qsizetype bytesPerLine)
{
    const std::size_t pixelCount = std::size_t(width) * std::size_t(height);
    bool hasTransparent = false;
    for (int y = 0; y < height && !hasTransparent; ++y) {
        const std::uint8_t* row = rgba + bytesPerLine * y;
        for (int x = 0; x < width; ++x) {
            if (row[4 * x + 3] == 0) {
                hasTransparent = true;
                break;
            }
        }
    }
    const int colourLimit = hasTransparent ? maxColours - 1 : maxColours;

    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> indexes(pixelCount);
    ExactColours exact(colourLimit);
    bool isExact = true;
    std::uint32_t lastAdded = 0xFFFFFFFFu; // screens repeat a colour along a row
    for (int y = 0; y < height && isExact; ++y) {
        const std::uint8_t* row = rgba + bytesPerLine * y;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 4 * x;
            // Alpha 1 to 254 counts as opaque: the colour is kept and the alpha dropped.
            if (p[3] == 0)
                continue;
            const std::uint32_t rgb = rgbOf(p);
            if (rgb == lastAdded)
                continue;
            lastAdded = rgb;
            if (exact.add(rgb) < 0) {
                isExact = false;
                break;
            }
        }
    }
    // With 10 exact colours at 0 to 9 the transparent index is 10, the place where an extra entry
    // is pushed later; after a median cut it is 0.
    const int transparentIndex = hasTransparent ? int(isExact ? exact.colours().size() : 0) : -1;
    if (isExact) {
        palette = exact.colours();
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = rgba + bytesPerLine * y;
            std::uint8_t* out = indexes.data() + std::size_t(width) * std::size_t(y);
            std::uint32_t lastRgb = 0xFFFFFFFFu;
            std::uint8_t lastIndex = 0;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = row + 4 * x;
                if (p[3] == 0) {
                    out[x] = std::uint8_t(transparentIndex);
                    continue;
                }
                const std::uint32_t rgb = rgbOf(p);
                if (rgb != lastRgb) {
                    lastRgb = rgb;
                    lastIndex = std::uint8_t(exact.find(rgb));
                }
                out[x] = lastIndex;
            }
        }
    } else {
        auto cut = std::make_unique<MedianCut>();
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = rgba + bytesPerLine * y;
            for (int x = 0; x < width; ++x)
                if (row[4 * x + 3] != 0)
                    cut->add(row + 4 * x);
        }
        cut->build(colourLimit, palette);
        // With a transparent pixel, index 0 is kept for it and colours follow.
        const int offset = hasTransparent ? 1 : 0;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = rgba + bytesPerLine * y;
            std::uint8_t* out = indexes.data() + std::size_t(width) * std::size_t(y);
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = row + 4 * x;
                out[x] = p[3] == 0 ? 0 : std::uint8_t(cut->indexOf(p) + offset);
            }
        }
        // Moves the colours up by one to match the offset above. There are at most 255 of them, so
        // the highest index is 255.
        if (hasTransparent)
            palette.insert(palette.begin(), 0);
    }
    if (hasTransparent && isExact)
        palette.push_back(0);

    int sizeField = 0;
    // With 5 colours, tables of 2 and 4 are too small, so sizeField becomes 2 and the table has 8
    // entries. A single entry still gets a table of 2, the smallest the field can state.
    while ((std::size_t(1) << (sizeField + 1)) < std::max<std::size_t>(palette.size(), 2))
        ++sizeField;
    const int tableEntries = 1 << (sizeField + 1);

    QByteArray out;
    out.reserve(qsizetype(64 + 3 * tableEntries + pixelCount / 2));
    out.append("GIF89a", 6);
    appendLE16(out, width);
    appendLE16(out, height);
    out.append(char(0x00)); // no global table: the image carries its own
    out.append(char(0));
    out.append(char(0));
    if (hasTransparent) {
        out.append("\x21\xF9\x04", 3);
        out.append(char(0x01));
        appendLE16(out, 0);
        out.append(char(transparentIndex));
        out.append(char(0));
    }
    out.append(char(0x2C));
    appendLE16(out, 0);
    appendLE16(out, 0);
    appendLE16(out, width);
    appendLE16(out, height);
    out.append(char(0x80 | sizeField));
    for (int i = 0; i < tableEntries; ++i) {
        // Places past the palette are filled with black, because the table must have the full
        // power-of-two length that the descriptor states.
        const std::uint32_t rgb = i < int(palette.size()) ? palette[std::size_t(i)] : 0;
        out.append(char((rgb >> 16) & 0xFF));
        out.append(char((rgb >> 8) & 0xFF));
        out.append(char(rgb & 0xFF));
    }
    // GIF needs a minimum code size of at least 2, even for a table of two colours.
    compress(indexes, std::max(2, sizeField + 1), out);
    out.append(char(0x3B));
    return out;
}

} // namespace corvane
