#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

// Converts BGRX pictures (QImage::Format_RGB32 here) to YUV 4:2:0 in one
// pass: BT.709, limited range, each chroma sample the mean of its 2 × 2
// pixels. A large picture is cut into bands converted side by side on
// threads the converter keeps. One caller at a time.
class ScreenRecordingFrameConverter {
public:
    // `bands` 0: by the picture's size, one band per half a million pixels
    // up to four.
    ScreenRecordingFrameConverter(int width, int height, int bands = 0);
    ~ScreenRecordingFrameConverter();
    ScreenRecordingFrameConverter(const ScreenRecordingFrameConverter&) = delete;
    ScreenRecordingFrameConverter& operator=(const ScreenRecordingFrameConverter&) = delete;

    int bands() const { return m_bands; }

    struct Planes {
        uint8_t* data[3] {};
        int strides[3] {};
    };
    void convert(const uint8_t* bgrx, int stride, const Planes& out);

private:
    void convertRows(int firstPair, int endPair) const;
    void work(int band);

    int m_width;
    int m_height;
    int m_bands;
    // The picture being converted; valid while a generation runs.
    const uint8_t* m_source = nullptr;
    int m_sourceStride = 0;
    Planes m_out;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::uint64_t m_generation = 0;
    int m_pending = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace corvane
