#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace corvane {

// Writes AAC packets into an MPEG-4 audio file as they arrive. Packets go
// straight into the media data box; only their sizes are kept for the index
// written by `finish` (4 bytes a packet, where FFmpeg's muxer keeps about
// 64, tens of megabytes for a long meeting). The layout matches FFmpeg's
// "ipod" muxer: one track, an edit list that skips the encoder's priming
// samples, the index after the media data.
//
// The fragmented layout puts an empty index first and then the audio in
// fragments of about half a second, each with its own small index, so a
// file cut short by a crash plays up to its last whole fragment. Its edit
// list carries the priming, but not every reader honours it in fragments:
// `writePlainCopy` gives a finished recording the plain layout.
class M4aWriter {
public:
    struct Track {
        int sampleRate = 0;
        int channels = 0;
        QByteArray decoderConfig; // the encoder's AudioSpecificConfig
    };
    enum class Layout { plain, fragmented };

    // Writes the file header into `file` (open for writing, seekable, empty).
    // A fragmented file's index waits for the first packet, which brings the
    // priming. Throws `MediaError::writerFailed`.
    M4aWriter(QIODevice& file, Track track, Layout layout = Layout::plain);

    // A packet with its presentation time and length in samples; the first
    // packet's negative time is the encoder's priming. Throws
    // `MediaError::writerFailed`.
    void write(const uint8_t* data, int size, int64_t pts, int64_t duration);

    // Writes the index and the media data's size (fragmented: the last
    // fragment). Throws `MediaError::writerFailed`.
    void finish();

    // The finished fragmented file `from` (open for reading) written again
    // into `to` in the plain layout: the same packets, the same bytes as a
    // plain writer given them. Throws `MediaError::writerFailed`.
    void writePlainCopy(QIODevice& from, QIODevice& to) const;

    int64_t packetCount() const { return int64_t(m_sizes.size()); }

private:
    struct Fragment {
        int64_t dataStart = 0;
        uint32_t packets = 0;
    };

    void put(const QByteArray& bytes);
    // The index; with `fragmentsFollow`, the empty one a fragmented file
    // starts with.
    QByteArray movieBox(bool fragmentsFollow = false) const;
    void writeFragment();

    QIODevice& m_file;
    Track m_track;
    int64_t m_mdatStart = 0; // where the reserve box before the media data begins
    int64_t m_mdatEnd = 0;
    std::vector<uint32_t> m_sizes;
    std::vector<std::pair<uint32_t, uint32_t>> m_durations; // run lengths: count, samples
    int64_t m_firstPts = 0;
    int64_t m_totalDuration = 0;
    uint32_t m_largestPacket = 0;

    Layout m_layout = Layout::plain;
    std::vector<Fragment> m_fragments;
    QByteArray m_pendingData; // the fragment being gathered
    std::vector<std::pair<uint32_t, uint32_t>> m_pendingPackets; // size, samples
    int64_t m_pendingDuration = 0;
    int64_t m_fragmentTime = 0; // decode time where the pending fragment starts
};

// What the header boxes of an MPEG-4 audio file say, read without FFmpeg's
// demuxer (which indexes every packet on open): one AAC track with at most a
// single edit, plain or fragmented (a fragmented file cut short counts its
// whole packets). Anything else is left to FFmpeg.
struct M4aTrackInfo {
    int sampleRate = 0; // the track's time scale
    int channels = 0;
    int64_t frames = 0; // the length FFmpeg reports for the stream
    int64_t packetCount = 0;
    QByteArray decoderConfig;
    // The first packets of the first chunk: where they are and their sizes.
    int64_t firstChunkOffset = 0;
    std::vector<uint32_t> firstSizes;

    // Nothing when the file is not such a file or its boxes do not add up.
    static std::optional<M4aTrackInfo> read(const QString& path);

    // Whether one of the first packets decodes; false also when unreadable.
    bool firstPacketDecodes(const QString& path) const;
};

} // namespace corvane
