#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace corvane {

// Converts BGRX pictures (QImage::Format_RGB32 here) to YUV 4:2:0 in one
// pass: BT.709, limited range, each chroma sample the mean of its 2 × 2
// pixels. A large picture is cut into strips of rows that the caller and
// threads the converter keeps take in turn, so a thread woken late leaves
// its share to the others instead of holding the picture up. One caller at
// a time.
class ScreenRecordingFrameConverter {
public:
    // The row loops: plain C++ for any processor, or written for x86 vector
    // units. Every kind gives the same bytes.
    enum class Kernel { portable, sse2, avx2 };
    // The fastest kind this processor runs.
    static Kernel bestKernel();
    static bool runs(Kernel kernel);

    // `bands` 0: by the picture's size, one thread per half a million pixels
    // up to four. A kernel the processor cannot run falls back to the best.
    ScreenRecordingFrameConverter(int width, int height, int bands = 0, Kernel kernel = bestKernel());
    ~ScreenRecordingFrameConverter();
    ScreenRecordingFrameConverter(const ScreenRecordingFrameConverter&) = delete;
    ScreenRecordingFrameConverter& operator=(const ScreenRecordingFrameConverter&) = delete;

    int bands() const { return m_bands; }

    struct Planes {
        uint8_t* data[3] {};
        int strides[3] {};
    };
    void convert(const uint8_t* bgrx, int stride, const Planes& out);
    // Picture rows [first, end).
    struct Rows {
        int first = 0;
        int end = 0;
    };
    // Converts only the strips of rows that `changed` touches and leaves the
    // rest of `out` as it is: for a picture that differs from the one `out`
    // holds only there.
    void convert(const uint8_t* bgrx, int stride, const Planes& out, std::span<const Rows> changed);

private:
    // Converts the dirty strips, on the caller alone when they are few.
    void run(const uint8_t* bgrx, int stride, const Planes& out, int dirtyStrips);
    void convertRows(int firstPair, int endPair) const;
    // Takes strips of the current picture until none is left.
    void takeStrips();
    void work();

    int m_width;
    int m_height;
    int m_bands;
    // The chosen kind's vector loop over a pair of rows, returning the
    // pixels it did; none for the portable kind.
    int (*m_pairRows)(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int) = nullptr;
    int m_strips = 1;
    int m_pairsPerStrip = 1;
    // The strips of the current picture to convert; set with the picture.
    std::vector<std::uint8_t> m_stripDirty;
    // The picture being converted; set before a generation's strips are
    // offered, read only by a thread holding one of them.
    const uint8_t* m_source = nullptr;
    int m_sourceStride = 0;
    Planes m_out;
    std::atomic<int> m_nextStrip { 0 };
    std::atomic<int> m_stripsDone { 0 };

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::uint64_t m_generation = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace corvane
