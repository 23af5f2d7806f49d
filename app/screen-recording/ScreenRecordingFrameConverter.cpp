#include "app/screen-recording/ScreenRecordingFrameConverter.h"

#include <algorithm>
#include <cstddef>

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
        luma[x] = uint8_t(uint16_t(47 * r + 157 * g + 16 * b + (16 << 8) + 128) >> 8);
    }
}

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
        const uint16_t b = uint16_t(top[8 * x] + top[8 * x + 4] + bottom[8 * x] + bottom[8 * x + 4] + 2) >> 2;
        const uint16_t g = uint16_t(top[8 * x + 1] + top[8 * x + 5] + bottom[8 * x + 1] + bottom[8 * x + 5] + 2) >> 2;
        const uint16_t r = uint16_t(top[8 * x + 2] + top[8 * x + 6] + bottom[8 * x + 2] + bottom[8 * x + 6] + 2) >> 2;
        u[x] = chromaU(r, g, b);
        v[x] = chromaV(r, g, b);
    }
}

} // namespace

ScreenRecordingFrameConverter::ScreenRecordingFrameConverter(int width, int height, int bands)
    : m_width(std::max(1, width))
    , m_height(std::max(1, height))
{
    const int pairs = (m_height + 1) / 2;
    if (bands <= 0)
        bands = int(std::clamp<std::int64_t>(std::int64_t(m_width) * m_height / 500000, 1, 4));
    m_bands = std::clamp(bands, 1, std::max(1, pairs));
    for (int band = 1; band < m_bands; ++band)
        m_workers.emplace_back([this, band] { work(band); });
}

ScreenRecordingFrameConverter::~ScreenRecordingFrameConverter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ScreenRecordingFrameConverter::convertRows(int firstPair, int endPair) const
{
    const int fullPairs = m_width / 2;
    for (int pair = firstPair; pair < endPair; ++pair) {
        const int y = 2 * pair;
        const uint8_t* top = m_source + std::ptrdiff_t(y) * m_sourceStride;
        // An odd last row stands for the missing one below it.
        const uint8_t* bottom = y + 1 < m_height ? top + m_sourceStride : top;
        lumaRow(top, m_out.data[0] + std::ptrdiff_t(y) * m_out.strides[0], m_width);
        if (y + 1 < m_height)
            lumaRow(bottom, m_out.data[0] + std::ptrdiff_t(y + 1) * m_out.strides[0], m_width);
        uint8_t* u = m_out.data[1] + std::ptrdiff_t(pair) * m_out.strides[1];
        uint8_t* v = m_out.data[2] + std::ptrdiff_t(pair) * m_out.strides[2];
        chromaRow(top, bottom, u, v, fullPairs);
        if (m_width % 2) {
            // An odd last column likewise.
            const uint8_t* t = top + 4 * (m_width - 1);
            const uint8_t* b = bottom + 4 * (m_width - 1);
            const auto mean = [&](int channel) { return uint16_t((t[channel] + b[channel] + 1) >> 1); };
            u[fullPairs] = chromaU(mean(2), mean(1), mean(0));
            v[fullPairs] = chromaV(mean(2), mean(1), mean(0));
        }
    }
}

void ScreenRecordingFrameConverter::work(int band)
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
        const int pairs = (m_height + 1) / 2;
        convertRows(pairs * band / m_bands, pairs * (band + 1) / m_bands);
        bool last = false;
        {
            const std::lock_guard lock(m_mutex);
            last = --m_pending == 0;
        }
        if (last)
            m_done.notify_one();
    }
}

void ScreenRecordingFrameConverter::convert(const uint8_t* bgrx, int stride, const Planes& out)
{
    m_source = bgrx;
    m_sourceStride = stride;
    m_out = out;
    const int pairs = (m_height + 1) / 2;
    if (m_bands > 1) {
        {
            const std::lock_guard lock(m_mutex);
            m_pending = m_bands - 1;
            ++m_generation;
        }
        m_wake.notify_all();
    }
    convertRows(0, pairs / m_bands);
    if (m_bands > 1) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
    }
}

} // namespace corvane
