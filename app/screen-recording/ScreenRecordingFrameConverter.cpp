/*
 * Turns BGRX pictures into Y, U and V planes two picture rows at a time, since one chroma row
 * comes from both. The public calls mark strips of row pairs as dirty and pass the picture to run,
 * which converts them on the caller's thread or also offers them to waiting workers through an
 * atomic counter. Whoever takes a dirty strip runs the chosen vector kernel over whole blocks and
 * the portable loops over the columns left. Strips write different rows, so converting them needs
 * no lock.
 */
#include "app/screen-recording/ScreenRecordingFrameConverter.h"

#include <algorithm>
#include <cstddef>

// SSE2 is part of every x86-64 processor; AVX2 is asked of the processor at run time.
#if defined(__x86_64__)
#include <immintrin.h>
#define CORVANE_X86 1
#endif

// The row loops are written for the vectoriser, which GCC runs at -O2 only
// for the cheapest loops: these ask for it.
#if defined(__GNUC__) && !defined(__clang__)
#define CORVANE_VECTORIZED __attribute__((optimize("O3")))
#else
#define CORVANE_VECTORIZED
#endif

namespace corvane {

namespace {

// BT.709 limited range in 8.8 fixed point. 16-bit arithmetic throughout:
// the sums wrap, but every result lies in 0..65535, so the low bits are exact.
CORVANE_VECTORIZED void lumaRow(const uint8_t* __restrict source, uint8_t* __restrict luma, int width)
{
    for (int x = 0; x < width; ++x) {
        const uint16_t b = source[4 * x], g = source[4 * x + 1], r = source[4 * x + 2];
        // The weights add up to 220, so black gives 4224 >> 8 = 16 and white gives 60324 >> 8 =
        // 235; the 128 rounds to nearest.
        luma[x] = uint8_t(uint16_t(47 * r + 157 * g + 16 * b + (16 << 8) + 128) >> 8);
    }
}

// The weights sum to 0, so any grey gives 32896 >> 8 = 128. Full blue gives 61456 >> 8 = 240 and
// full yellow 4336 >> 8 = 16, the two ends of the range.
inline uint8_t chromaU(uint16_t r, uint16_t g, uint16_t b)
{
    return uint8_t(uint16_t(112 * b - 26 * r - 86 * g + (128 << 8) + 128) >> 8);
}

inline uint8_t chromaV(uint16_t r, uint16_t g, uint16_t b)
{
    return uint8_t(uint16_t(112 * r - 102 * g - 10 * b + (128 << 8) + 128) >> 8);
}

// One chroma row from two picture rows, `pairs` full 2 × 2 blocks.
CORVANE_VECTORIZED void chromaRow(const uint8_t* __restrict top, const uint8_t* __restrict bottom,
    uint8_t* __restrict u, uint8_t* __restrict v, int pairs)
{
    for (int x = 0; x < pairs; ++x) {
        // Pixels are four bytes, so offsets 0 and 4 are the block's left and right ones. The 2
        // rounds: values 1, 1, 1 and 0 give 5 >> 2 = 1, not 0.
        const uint16_t b = uint16_t(top[8 * x] + top[8 * x + 4] + bottom[8 * x] + bottom[8 * x + 4] + 2) >> 2;
        const uint16_t g = uint16_t(top[8 * x + 1] + top[8 * x + 5] + bottom[8 * x + 1] + bottom[8 * x + 5] + 2) >> 2;
        const uint16_t r = uint16_t(top[8 * x + 2] + top[8 * x + 6] + bottom[8 * x + 2] + bottom[8 * x + 6] + 2) >> 2;
        u[x] = chromaU(r, g, b);
        v[x] = chromaV(r, g, b);
    }
}

// Portable: both rows' luma, then their chroma.
void pairRowsPortable(
    const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u, uint8_t* v, int width)
{
    lumaRow(top, yTop, width);
    if (yBottom)
        lumaRow(bottom, yBottom, width);
    // Halving drops an odd last column, whose chroma convertRows adds.
    chromaRow(top, bottom, u, v, width / 2);
}

#if CORVANE_X86
// The vector kernels split each pixel's 32 bits into two pairs of 16-bit
// lanes, (b, r) and (g, 0), so one multiply-add per pair gives a weighted
// sum in 32 bits: the same integers as the portable loops, which never wrap
// in 32 bits. They stop at the last whole block and return how far they got.

// 16 pixels of two rows a step.
int pairRowsSSE2(
    const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u, uint8_t* v, int width)
{
    const __m128i low = _mm_set1_epi32(0x00ff00ff);
    const __m128i byte = _mm_set1_epi32(0xff);
    const __m128i lumaBR = _mm_set1_epi32((47 << 16) | 16);
    const __m128i lumaG = _mm_set1_epi32(157);
    const __m128i lumaBias = _mm_set1_epi32((16 << 8) + 128);
    const __m128i uBR = _mm_set1_epi32(int(0xffe60000u | 112)); // b × 112, r × −26
    const __m128i uG = _mm_set1_epi32(0xffff & -86);
    // A negative low weight must be cut to 16 bits, or its sign bits would overwrite the 112 above
    // it.
    const __m128i vBR = _mm_set1_epi32(int((112u << 16) | (0xffff & -10)));
    const __m128i vG = _mm_set1_epi32(0xffff & -102);
    const __m128i chromaBias = _mm_set1_epi32((128 << 8) + 128);
    const __m128i two = _mm_set1_epi16(2);
    const auto luma = [&](__m128i br, __m128i g) {
        return _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(br, lumaBR), _mm_madd_epi16(g, lumaG)), lumaBias), 8);
    };
    const auto chroma = [&](__m128i br, __m128i g, __m128i kBR, __m128i kG) {
        return _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(br, kBR), _mm_madd_epi16(g, kG)), chromaBias), 8);
    };
    // Four chroma samples from the block sums of pixels 0..3 and 4..7.
    const auto pairs = [&](__m128i first, __m128i second) {
        // The 32-bit shuffle that draws on two registers exists only for floats, hence the casts,
        // which change no bits. It gathers pixels 0, 2, 4, 6 and 1, 3, 5, 7, so adding them joins
        // each block's left and right columns.
        const __m128 a = _mm_castsi128_ps(first), b = _mm_castsi128_ps(second);
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(even, odd), two), 2);
    };
    int x = 0;
    // Only whole blocks are loaded, so nothing past width is read or written, and x stays even for
    // the chroma offset x / 2.
    for (; x + 16 <= width; x += 16) {
        __m128i sumBR[4], sumG[4], lumaTop[4], lumaBottom[4];
        for (int i = 0; i < 4; ++i) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4 * (x + 4 * i)));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 4 * (x + 4 * i)));
            const __m128i tBR = _mm_and_si128(t, low), tG = _mm_and_si128(_mm_srli_epi32(t, 8), byte);
            const __m128i bBR = _mm_and_si128(b, low), bG = _mm_and_si128(_mm_srli_epi32(b, 8), byte);
            lumaTop[i] = luma(tBR, tG);
            lumaBottom[i] = luma(bBR, bG);
            sumBR[i] = _mm_add_epi16(tBR, bBR);
            sumG[i] = _mm_add_epi16(tG, bG);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x),
            _mm_packus_epi16(_mm_packs_epi32(lumaTop[0], lumaTop[1]), _mm_packs_epi32(lumaTop[2], lumaTop[3])));
        if (yBottom)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x),
                _mm_packus_epi16(
                    _mm_packs_epi32(lumaBottom[0], lumaBottom[1]), _mm_packs_epi32(lumaBottom[2], lumaBottom[3])));
        const __m128i br0 = pairs(sumBR[0], sumBR[1]), g0 = pairs(sumG[0], sumG[1]);
        const __m128i br1 = pairs(sumBR[2], sumBR[3]), g1 = pairs(sumG[2], sumG[3]);
        const __m128i us = _mm_packs_epi32(chroma(br0, g0, uBR, uG), chroma(br1, g1, uBR, uG));
        const __m128i vs = _mm_packs_epi32(chroma(br0, g0, vBR, vG), chroma(br1, g1, vBR, vG));
        // Sixteen pixels give eight samples per plane; the pack repeats them and only the low
        // eight bytes are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(us, us));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(vs, vs));
    }
    return x;
}

// Lets the compiler use AVX2 in the marked functions alone, so they may be called only after
// processorRunsAVX2 has said yes.
#define CORVANE_AVX2 __attribute__((target("avx2")))

// Eight weighted sums, each shifted down to its byte value. The masks keep a negative weight
// within its 16 bits: kB = -10 becomes 0xfff6 and leaves kR above it untouched.
CORVANE_AVX2 inline __m256i weighted8(__m256i br, __m256i g, int kB, int kR, int kG, int bias)
{
    const __m256i kBR = _mm256_set1_epi32(int((unsigned(kR) << 16) | (unsigned(kB) & 0xffff)));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(br, kBR),
                                                  _mm256_madd_epi16(g, _mm256_set1_epi32(kG & 0xffff))),
                                 _mm256_set1_epi32(bias)),
        8);
}

// Block sums of eight pixel pairs from two registers of pixels, means of
// 2 × 2 blocks in the order 0 1 4 5 2 3 6 7.
CORVANE_AVX2 inline __m256i pairMeans8(__m256i first, __m256i second)
{
    const __m256 a = _mm256_castsi256_ps(first), b = _mm256_castsi256_ps(second);
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(even, odd), _mm256_set1_epi16(2)), 2);
}

// 32 pixels of two rows a step. The packing instructions work within each
// 128-bit half, so the results are put back in order by whole 32-bit groups.
CORVANE_AVX2 int pairRowsAVX2(
    const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u, uint8_t* v, int width)
{
    const __m256i low = _mm256_set1_epi32(0x00ff00ff);
    const __m256i byte = _mm256_set1_epi32(0xff);
    constexpr int lumaBias = (16 << 8) + 128, chromaBias = (128 << 8) + 128;
    // Packing the 32-bit values of four registers down to bytes leaves the
    // groups of four in the order 0 2 4 6 1 3 5 7.
    const __m256i groupOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Swaps the two middle 64-bit pairs, which turns the block order of pairMeans8 back into 0 to
    // 7.
    const __m256i pairOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i sumBR[4], sumG[4], lumaTop[4], lumaBottom[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * (x + 8 * i)));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 4 * (x + 8 * i)));
            const __m256i tBR = _mm256_and_si256(t, low), tG = _mm256_and_si256(_mm256_srli_epi32(t, 8), byte);
            const __m256i bBR = _mm256_and_si256(b, low), bG = _mm256_and_si256(_mm256_srli_epi32(b, 8), byte);
            lumaTop[i] = weighted8(tBR, tG, 16, 47, 157, lumaBias);
            lumaBottom[i] = weighted8(bBR, bG, 16, 47, 157, lumaBias);
            sumBR[i] = _mm256_add_epi16(tBR, bBR);
            sumG[i] = _mm256_add_epi16(tG, bG);
        }
        const __m256i packedTop = _mm256_packus_epi16(
            _mm256_packs_epi32(lumaTop[0], lumaTop[1]), _mm256_packs_epi32(lumaTop[2], lumaTop[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(yTop + x), _mm256_permutevar8x32_epi32(packedTop, groupOrder));
        if (yBottom) {
            const __m256i packed = _mm256_packus_epi16(
                _mm256_packs_epi32(lumaBottom[0], lumaBottom[1]), _mm256_packs_epi32(lumaBottom[2], lumaBottom[3]));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(yBottom + x), _mm256_permutevar8x32_epi32(packed, groupOrder));
        }
        const __m256i br0 = pairMeans8(sumBR[0], sumBR[1]), g0 = pairMeans8(sumG[0], sumG[1]);
        const __m256i br1 = pairMeans8(sumBR[2], sumBR[3]), g1 = pairMeans8(sumG[2], sumG[3]);
        // Eight samples in order from each half: sixteen bytes in order.
        const auto store16 = [&](uint8_t* row, __m256i first, __m256i second) CORVANE_AVX2 {
            const __m256i words = _mm256_packs_epi32(
                _mm256_permutevar8x32_epi32(first, pairOrder), _mm256_permutevar8x32_epi32(second, pairOrder));
            // Each half of words holds four samples of first and four of second. Packing it with
            // itself gives the groups 0 2 0 2 1 3 1 3, and groupOrder brings 0 1 2 3 into the low
            // 128 bits, the only ones stored.
            const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), groupOrder);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x / 2), _mm256_castsi256_si128(packed));
        };
        store16(u, weighted8(br0, g0, 112, -26, -86, chromaBias), weighted8(br1, g1, 112, -26, -86, chromaBias));
        store16(v, weighted8(br0, g0, -10, 112, -102, chromaBias), weighted8(br1, g1, -10, 112, -102, chromaBias));
    }
    return x;
}
#endif

bool processorRunsAVX2()
{
#if CORVANE_X86 && defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

using PairRows = int (*)(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int);

PairRows pairRowsOf(ScreenRecordingFrameConverter::Kernel kernel)
{
    switch (kernel) {
#if CORVANE_X86
    case ScreenRecordingFrameConverter::Kernel::avx2:
        return pairRowsAVX2;
    case ScreenRecordingFrameConverter::Kernel::sse2:
        return pairRowsSSE2;
#endif
    default:
        return nullptr;
    }
}

// A strip of rows small enough that one thread's lateness costs little.
constexpr int pairsPerStrip = 16;

} // namespace

ScreenRecordingFrameConverter::Kernel ScreenRecordingFrameConverter::bestKernel()
{
    if (processorRunsAVX2())
        return Kernel::avx2;
#if CORVANE_X86
    return Kernel::sse2;
#else
    return Kernel::portable;
#endif
}

bool ScreenRecordingFrameConverter::runs(Kernel kernel)
{
    switch (kernel) {
    case Kernel::portable:
        return true;
    case Kernel::sse2:
#if CORVANE_X86
        return true;
#else
        return false;
#endif
    case Kernel::avx2:
        return processorRunsAVX2();
    }
    return false;
}

ScreenRecordingFrameConverter::ScreenRecordingFrameConverter(int width, int height, int bands, Kernel kernel)
    : m_width(std::max(1, width))
    , m_height(std::max(1, height))
    , m_pairRows(pairRowsOf(runs(kernel) ? kernel : bestKernel()))
{
    const int pairs = (m_height + 1) / 2;
    // The 64-bit product cannot overflow. 1920 × 1080 gives 2073600 / 500000 = 4 bands, 1280 × 720
    // gives 1 and therefore no worker threads.
    if (bands <= 0)
        bands = int(std::clamp<std::int64_t>(std::int64_t(m_width) * m_height / 500000, 1, 4));
    m_bands = std::clamp(bands, 1, std::max(1, pairs));
    // Strips shrink in small pictures so that each band can have one: 10 pairs over 4 bands make 5
    // strips of 2. At 540 pairs there are 34 strips, the last with 12 pairs.
    m_pairsPerStrip = std::max(1, std::min(pairsPerStrip, pairs / m_bands));
    m_strips = (pairs + m_pairsPerStrip - 1) / m_pairsPerStrip;
    m_stripDirty.assign(size_t(m_strips), 1);
    // Nothing on offer until the first picture.
    m_nextStrip.store(m_strips);
    // Counts from 1 because the calling thread is itself a band. The workers use this object's
    // fields, so they start once the strips are set up.
    for (int band = 1; band < m_bands; ++band)
        m_workers.emplace_back([this] { work(); });
}

ScreenRecordingFrameConverter::~ScreenRecordingFrameConverter()
{
    {
        // Set under the lock, or a worker that has just checked the condition and not yet gone to
        // sleep would miss the wake and join would hang.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

// Converts the pairs from firstPair up to but not including endPair. Each pair writes its own one
// or two luma rows and its own row in U and V, which is what lets threads work on different pairs
// at once.
void ScreenRecordingFrameConverter::convertRows(int firstPair, int endPair) const
{
    const PairRows vectorRows = m_pairRows;
    const int fullPairs = m_width / 2;
    for (int pair = firstPair; pair < endPair; ++pair) {
        const int y = 2 * pair;
        const uint8_t* top = m_source + std::ptrdiff_t(y) * m_sourceStride;
        // An odd last row stands for the missing one below it.
        const bool hasBottom = y + 1 < m_height;
        const uint8_t* bottom = hasBottom ? top + m_sourceStride : top;
        uint8_t* yTop = m_out.data[0] + std::ptrdiff_t(y) * m_out.strides[0];
        uint8_t* yBottom = hasBottom ? yTop + m_out.strides[0] : nullptr;
        uint8_t* u = m_out.data[1] + std::ptrdiff_t(pair) * m_out.strides[1];
        uint8_t* v = m_out.data[2] + std::ptrdiff_t(pair) * m_out.strides[2];
        // The kernels stop at a multiple of 16 or 32, so done is even and done / 2 is the matching
        // chroma column. At width 1366 AVX2 does 1344 pixels and leaves 22 to the portable loops.
        const int done = vectorRows ? vectorRows(top, bottom, yTop, yBottom, u, v, m_width) : 0;
        pairRowsPortable(top + 4 * done, bottom + 4 * done, yTop + done, yBottom ? yBottom + done : nullptr,
            u + done / 2, v + done / 2, m_width - done);
        if (m_width % 2) {
            // An odd last column likewise.
            const uint8_t* t = top + 4 * (m_width - 1);
            const uint8_t* b = bottom + 4 * (m_width - 1);
            // Counting the column twice makes the four-pixel mean (2t + 2b + 2) >> 2, which equals
            // (t + b + 1) >> 1. U and V therefore need (width + 1) / 2 columns.
            const auto mean = [&](int channel) { return uint16_t((t[channel] + b[channel] + 1) >> 1); };
            u[fullPairs] = chromaU(mean(2), mean(1), mean(0));
            v[fullPairs] = chromaV(mean(2), mean(1), mean(0));
        }
    }
}

// Shared by the caller and the workers. Clean strips are taken and counted as well, since the
// picture is finished when m_stripsDone reaches m_strips, not the number of dirty ones.
void ScreenRecordingFrameConverter::takeStrips()
{
    const int pairs = (m_height + 1) / 2;
    for (;;) {
        // Gives each strip to exactly one thread. Latecomers push the counter further past
        // m_strips, which is harmless as run sets it back to 0.
        const int strip = m_nextStrip.fetch_add(1, std::memory_order_acq_rel);
        if (strip >= m_strips)
            return;
        if (m_stripDirty[size_t(strip)]) {
            const int first = strip * m_pairsPerStrip;
            convertRows(first, std::min(pairs, first + m_pairsPerStrip));
        }
        if (m_stripsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == m_strips) {
            // Taking the lock keeps this notice from falling between the caller's check and its
            // sleep, where it would be lost.
            const std::lock_guard lock(m_mutex);
            m_done.notify_one();
        }
    }
}

// Comparing generations rather than waiting for a bare signal means a picture offered before this
// thread first sleeps is not missed, and several missed ones are caught up in a single pass.
void ScreenRecordingFrameConverter::work()
{
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping)
                return;
            seen = m_generation;
        }
        takeStrips();
    }
}

void ScreenRecordingFrameConverter::convert(const uint8_t* bgrx, int stride, const Planes& out)
{
    std::fill(m_stripDirty.begin(), m_stripDirty.end(), 1);
    run(bgrx, stride, out, m_strips);
}

void ScreenRecordingFrameConverter::convert(
    const uint8_t* bgrx, int stride, const Planes& out, std::span<const Rows> changed)
{
    std::fill(m_stripDirty.begin(), m_stripDirty.end(), 0);
    const int pairs = (m_height + 1) / 2;
    int dirty = 0;
    for (const Rows& rows : changed) {
        // Widens the range to whole pairs, because a chroma row depends on both its rows: rows [5,
        // 8) become pairs 2 and 3, which are rows 4 to 7. The end is clamped before 1 is added, so
        // a huge end cannot overflow.
        const int firstPair = std::max(0, rows.first) / 2;
        const int endPair = std::min(pairs, (std::min(rows.end, m_height) + 1) / 2);
        if (firstPair >= endPair)
            continue;
        for (int strip = firstPair / m_pairsPerStrip; strip <= (endPair - 1) / m_pairsPerStrip; ++strip)
            if (!m_stripDirty[size_t(strip)]) {
                m_stripDirty[size_t(strip)] = 1;
                ++dirty;
            }
    }
    if (dirty)
        run(bgrx, stride, out, dirty);
}

void ScreenRecordingFrameConverter::run(const uint8_t* bgrx, int stride, const Planes& out, int dirtyStrips)
{
    // Plain writes are enough: m_nextStrip still stands at or past m_strips, so no worker holds a
    // strip or can take one.
    m_source = bgrx;
    m_sourceStride = stride;
    m_out = out;
    // A strip or two costs less than waking the threads.
    if (m_bands == 1 || dirtyStrips <= 2) {
        const int pairs = (m_height + 1) / 2;
        for (int strip = 0; strip < m_strips; ++strip)
            if (m_stripDirty[size_t(strip)]) {
                const int first = strip * m_pairsPerStrip;
                convertRows(first, std::min(pairs, first + m_pairsPerStrip));
            }
        return;
    }
    // Zeroed before any strip is offered, as a worker still leaving the previous picture may take
    // one as soon as m_nextStrip is 0, ahead of the new generation. The release store there also
    // publishes the picture fields and dirty flags to it.
    m_stripsDone.store(0, std::memory_order_relaxed);
    m_nextStrip.store(0, std::memory_order_release);
    {
        const std::lock_guard lock(m_mutex);
        ++m_generation;
    }
    m_wake.notify_all();
    // The caller takes strips too, so the picture gets done even if no worker wakes in time.
    takeStrips();
    // The last strips are in other hands and short: a moment's spin usually
    // sees them done without going to sleep.
    for (int spin = 0; spin < 2048 && m_stripsDone.load(std::memory_order_acquire) != m_strips; ++spin) {
#if CORVANE_X86
        _mm_pause();
#endif
    }
    if (m_stripsDone.load(std::memory_order_acquire) != m_strips) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_stripsDone.load(std::memory_order_acquire) == m_strips; });
    }
}

} // namespace corvane
