/*
 * Builds MPEG-4 audio bytes with big-endian box helpers and streams packets to a `QIODevice`. In
 * the plain layout packets go straight to the file, and `finish` appends the index and then goes
 * back to fill in the media data header. In the fragmented layout the first packet triggers an
 * empty index, and later packets gather in memory until `writeFragment` puts out half a second at
 * once. Both indexes come from `movieBox`, which turns the recorded sizes, duration runs and first
 * time into one set of figures that the box functions share. Those records and the fragment
 * positions also let `writePlainCopy` replay a recording into a second writer, so `finish` has to
 * run before it.
 */
#include "core/media/M4aContainer.h"

#include "core/media/MediaError.h"

#include <QIODevice>

#include <algorithm>
#include <limits>

// Writing: the media data as packets arrive, the index boxes that describe it,
// fragments of a crash-safe recording and the plain copy of a finished one.

namespace corvane {

namespace {

// `writeSamplesPerChunk` and `writeChunkOffsets` must both group by this number, or readers would
// look for packets at the wrong offsets.
constexpr uint32_t kPacketsPerChunk = 64;
constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

// Big-endian box bytes; sizes are filled in when a box is closed.
class BoxBytes {
public:
    // Keeps only the low byte, so the wider writers can pass values on without masking:
    // `u32(0x00010000)` comes out as 00 01 00 00.
    void u8(uint32_t v) { m_bytes.append(char(v & 0xFF)); }
    void u16(uint32_t v)
    {
        u8(v >> 8);
        u8(v);
    }
    void u24(uint32_t v)
    {
        u8(v >> 16);
        u16(v);
    }
    void u32(uint32_t v)
    {
        u16(v >> 16);
        u16(v);
    }
    void u64(uint64_t v)
    {
        u32(uint32_t(v >> 32));
        u32(uint32_t(v));
    }
    // Takes exactly four characters, which is why short codes such as "url " and "M4A " carry a
    // trailing space.
    void tag(const char* fourcc) { m_bytes.append(fourcc, 4); }
    void zeros(int n) { m_bytes.append(n, '\0'); }
    void bytes(const QByteArray& b) { m_bytes.append(b); }
    // Opens a box with a zero size and remembers where it starts. Boxes nest, and each call needs
    // a matching `end`.
    void begin(const char* type)
    {
        m_open.push_back(m_bytes.size());
        u32(0);
        tag(type);
    }
    void beginFull(const char* type, int version, uint32_t flags = 0)
    {
        begin(type);
        u8(uint32_t(version));
        u24(flags);
    }
    // Closes the innermost open box. The size counts from the box's own size field, so it includes
    // the 8 header bytes and every box closed inside it. Calling it with nothing open is
    // undefined.
    void end()
    {
        const qsizetype at = m_open.back();
        m_open.pop_back();
        const auto size = uint32_t(m_bytes.size() - at);
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = char((size >> (24 - 8 * i)) & 0xFF);
    }
    // An MPEG-4 descriptor header with the four-byte length form.
    void descriptor(int tagValue, uint32_t length)
    {
        u8(uint32_t(tagValue));
        // Seven bits a byte, highest first, with the top bit set on all but the last: a length of
        // 200 becomes 80 80 81 48. The fixed form makes every descriptor header 5 bytes, which the
        // lengths in `writeSampleDescription` count on.
        for (int shift = 21; shift > 0; shift -= 7)
            u8(((length >> shift) & 0x7F) | 0x80);
        u8(length & 0x7F);
    }
    void matrix()
    {
        const uint32_t values[] = { 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000 };
        for (uint32_t v : values)
            u32(v);
    }
    const QByteArray& data() const { return m_bytes; }

private:
    QByteArray m_bytes;
    // Start offsets of the boxes still open, innermost last.
    std::vector<qsizetype> m_open;
};

// Turns the device's last error into the exception, with a general text when the device gives
// none.
[[noreturn]] void fail(const QIODevice& file)
{
    const QString reason = file.errorString();
    throw MediaError::writerFailed(reason.isEmpty() ? QStringLiteral("write failed") : reason);
}

// What a writer has recorded, as its index reads it.
struct RecordedTrack {
    const M4aWriter::Track& track;
    const std::vector<uint32_t>& sizes;
    const std::vector<std::pair<uint32_t, uint32_t>>& durations;
    int64_t firstPts;
    int64_t totalDuration;
    int64_t mdatStart;
    int64_t mdatEnd;
    uint32_t largestPacket;
};

// The figures the index boxes are written from.
struct IndexFigures {
    // The references point at the writer's own members or at static empty tables, not into the
    // temporary `RecordedTrack`, so they stay valid while the boxes are written.
    const M4aWriter::Track& track;
    bool fragmentsFollow;
    const std::vector<uint32_t>& sizes;
    const std::vector<std::pair<uint32_t, uint32_t>>& durations;
    int64_t totalDuration;
    int64_t priming;
    int64_t presented;
    uint32_t rate;
    // Version 1 boxes hold 64-bit lengths. The two versions are chosen apart because the lengths
    // differ by the priming: 4294967300 samples with 1024 of priming need version 1 for the media
    // but still fit version 0 for the movie.
    int movieVersion;
    int mediaVersion;
    int64_t dataStart;
    int64_t mdatEnd;
    uint32_t largestPacket;
    uint64_t maxBitRate;
    uint64_t avgBitRate;
};

// The largest count of bits in any second, for the decoder's buffer model.
uint64_t largestSecondBits(const std::vector<uint32_t>& sizes, uint32_t rate)
{
    uint64_t maxBitRate = 0;
    // The packets that cover a second at 1024 samples each, rounded up: 47 at 48000 Hz, 44 at
    // 44100 Hz. The packets' real durations are not consulted.
    const size_t window = std::max<size_t>(1, size_t(rate + 1023) / 1024);
    uint64_t inWindow = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        inWindow += sizes[i];
        // Drops the packet that has just left the window, so the sum covers at most `window`
        // packets and the whole pass stays linear.
        if (i >= window)
            inWindow -= sizes[i - window];
        maxBitRate = std::max(maxBitRate, inWindow * 8);
    }
    return maxBitRate;
}

IndexFigures indexFigures(const RecordedTrack& r, bool fragmentsFollow)
{
    // Fragments carry their own sample tables and lengths; the edit's zero
    // length then means "all of the media".
    static const std::vector<uint32_t> kNoSizes;
    // Static because the returned figures keep references to them.
    static const std::vector<std::pair<uint32_t, uint32_t>> kNoDurations;
    const std::vector<uint32_t>& sizes = fragmentsFollow ? kNoSizes : r.sizes;
    const std::vector<std::pair<uint32_t, uint32_t>>& durations = fragmentsFollow ? kNoDurations : r.durations;
    const int64_t totalDuration = fragmentsFollow ? 0 : r.totalDuration;
    // With ten packets of 1024 samples and a first time of -1024, priming is 1024 and 9216 samples
    // are presented. The cap at the total keeps the presented length from going negative in a very
    // short recording. The fragmented index is built before any duration is counted, so the same
    // cap there would wipe out the priming.
    const int64_t priming = fragmentsFollow ? std::max<int64_t>(0, -r.firstPts)
                                            : std::min(std::max<int64_t>(0, -r.firstPts), r.totalDuration);
    const int64_t presented = fragmentsFollow ? 0 : totalDuration - priming;
    const uint32_t rate = uint32_t(r.track.sampleRate);
    const int64_t dataStart = r.mdatStart + 16;
    const double seconds = double(presented) / rate;
    // Stays 0 when nothing is presented, which is also the case for the index ahead of fragments.
    const uint64_t avgBitRate = seconds > 0 ? uint64_t(double(r.mdatEnd - dataStart) * 8 / seconds) : 0;
    return { r.track, fragmentsFollow, sizes, durations, totalDuration, priming, presented, rate,
        presented > kMax32 ? 1 : 0, totalDuration > kMax32 ? 1 : 0, dataStart, r.mdatEnd,
        fragmentsFollow ? 0 : r.largestPacket, largestSecondBits(sizes, rate), avgBitRate };
}

void writeMovieHeader(BoxBytes& b, const IndexFigures& f)
{
    b.beginFull("mvhd", f.movieVersion);
    // The version fixes the width of the two times and the length, so both branches must match the
    // version given to `beginFull`. At 48000 Hz a 32-bit length lasts just under 25 hours.
    if (f.movieVersion == 1) {
        b.u64(0);
        b.u64(0);
        b.u32(f.rate);
        b.u64(uint64_t(f.presented));
    } else {
        b.u32(0);
        b.u32(0);
        b.u32(f.rate); // the movie's time scale is the track's, so the edit is exact
        b.u32(uint32_t(f.presented));
    }
    b.u32(0x00010000); // rate 1.0
    b.u16(0x0100); // volume 1.0
    b.zeros(10);
    b.matrix();
    b.zeros(24);
    b.u32(2); // next track id
    b.end();
}

void writeTrackHeader(BoxBytes& b, const IndexFigures& f)
{
    b.beginFull("tkhd", f.movieVersion, 0x3); // enabled, in the movie
    if (f.movieVersion == 1) {
        b.u64(0);
        b.u64(0);
        b.u32(1);
        b.u32(0);
        b.u64(uint64_t(f.presented));
    } else {
        b.u32(0);
        b.u32(0);
        b.u32(1); // track id
        b.u32(0);
        b.u32(uint32_t(f.presented));
    }
    b.zeros(8);
    b.u16(0); // layer
    b.u16(1); // alternate group
    b.u16(0x0100); // volume
    b.u16(0);
    b.matrix();
    b.u32(0); // width
    b.u32(0); // height
    b.end();
}

void writeEditList(BoxBytes& b, const IndexFigures& f)
{
    b.begin("edts");
    b.beginFull("elst", f.movieVersion);
    b.u32(1);
    if (f.movieVersion == 1) {
        b.u64(uint64_t(f.presented));
        b.u64(uint64_t(f.priming));
    } else {
        // The length is in the movie's time scale and the start in the media's. `writeMovieHeader`
        // and `writeMediaHeader` use the same rate, so both are plain sample counts here.
        b.u32(uint32_t(f.presented));
        b.u32(uint32_t(f.priming));
    }
    b.u32(0x00010000);
    b.end();
    b.end();
}

void writeMediaHeader(BoxBytes& b, const IndexFigures& f)
{
    b.beginFull("mdhd", f.mediaVersion);
    if (f.mediaVersion == 1) {
        b.u64(0);
        b.u64(0);
        b.u32(f.rate);
        b.u64(uint64_t(f.totalDuration));
    } else {
        b.u32(0);
        b.u32(0);
        b.u32(f.rate);
        b.u32(uint32_t(f.totalDuration));
    }
    b.u16(0x55C4); // "und"
    b.u16(0);
    b.end();
}

void writeSoundHandler(BoxBytes& b)
{
    b.beginFull("hdlr", 0);
    b.u32(0);
    b.tag("soun");
    b.zeros(12);
    b.bytes(QByteArrayLiteral("SoundHandler"));
    // The handler name is a zero-terminated string.
    b.u8(0);
    b.end();
}

// The sound media header and the data reference: the media is in this file.
void writeSoundMediaHeaders(BoxBytes& b)
{
    b.beginFull("smhd", 0);
    b.u32(0);
    b.end();
    b.begin("dinf");
    b.beginFull("dref", 0);
    b.u32(1);
    b.beginFull("url ", 0, 1); // the media is in this file
    b.end();
    b.end();
    b.end();
}

void writeSampleDescription(BoxBytes& b, const IndexFigures& f)
{
    b.beginFull("stsd", 0);
    b.u32(1);
    b.begin("mp4a");
    b.zeros(6);
    b.u16(1); // data reference
    b.zeros(8);
    b.u16(uint32_t(f.track.channels));
    b.u16(16);
    b.u16(0);
    b.u16(0);
    // The field is 16.16 fixed point, so 48000 fits but 96000 would overflow the upper half and is
    // written as 0.
    b.u32(f.rate <= 0xFFFF ? f.rate << 16 : 0); // larger rates live in the decoder config
    b.beginFull("esds", 0);
    const auto config = uint32_t(f.track.decoderConfig.size());
    const uint32_t specific = config > 0 ? 5 + config : 0;
    // Lengths exclude each descriptor's own 5 header bytes. The 3 is the stream id and flags, 5 +
    // 13 the decoder descriptor with its fixed fields, 5 + 1 the closing one. A 2-byte config
    // gives `specific` 7, an inner length of 20 and an outer one of 34. Any field added below must
    // be added here too.
    b.descriptor(0x03, 3 + 5 + 13 + specific + 5 + 1);
    b.u16(1); // elementary stream id: the track's
    b.u8(0);
    b.descriptor(0x04, 13 + specific);
    b.u8(0x40); // MPEG-4 audio
    b.u8((0x05 << 2) | 1); // audio stream
    b.u24(f.largestPacket);
    b.u32(uint32_t(std::min<uint64_t>(f.maxBitRate, kMax32)));
    b.u32(uint32_t(std::min<uint64_t>(f.avgBitRate, kMax32)));
    if (config > 0) {
        b.descriptor(0x05, config);
        b.bytes(f.track.decoderConfig);
    }
    b.descriptor(0x06, 1);
    b.u8(0x02);
    b.end(); // esds
    b.end(); // mp4a
    b.end(); // stsd
}

void writeSampleDurations(BoxBytes& b, const IndexFigures& f)
{
    // One entry for each run of equal lengths: nine packets of 1024 samples and one of 500 take
    // two entries. The counts must add up to the packet count in `writeSampleSizes`.
    b.beginFull("stts", 0);
    b.u32(uint32_t(f.durations.size()));
    for (const auto& [count, samples] : f.durations) {
        b.u32(count);
        b.u32(samples);
    }
    b.end();
}

// Rounds up, so a partly filled last chunk counts: 200 packets make 4 chunks, and none make 0.
uint32_t chunkCount(uint32_t packets) { return (packets + kPacketsPerChunk - 1) / kPacketsPerChunk; }

// Each entry holds from its first chunk, numbered from 1, until the next entry. 200 packets give
// two: 64 packets from chunk 1, then 8 from chunk 4. 128 packets fill both chunks, so one entry is
// enough, and 40 packets give a single entry of 40.
void writeSamplesPerChunk(BoxBytes& b, uint32_t packets)
{
    const uint32_t chunks = chunkCount(packets);
    const uint32_t lastChunk = packets - (chunks > 0 ? (chunks - 1) * kPacketsPerChunk : 0);
    b.beginFull("stsc", 0);
    if (chunks == 0) {
        b.u32(0);
    } else if (chunks == 1 || lastChunk == kPacketsPerChunk) {
        b.u32(1);
        b.u32(1);
        b.u32(chunks == 1 ? lastChunk : kPacketsPerChunk);
        b.u32(1);
    } else {
        b.u32(2);
        b.u32(1);
        b.u32(kPacketsPerChunk);
        b.u32(1);
        b.u32(chunks);
        b.u32(lastChunk);
        b.u32(1);
    }
    b.end();
}

void writeSampleSizes(BoxBytes& b, const IndexFigures& f)
{
    b.beginFull("stsz", 0);
    // A common size of 0 tells readers that a size for each packet follows.
    b.u32(0);
    b.u32(uint32_t(f.sizes.size()));
    for (uint32_t size : f.sizes)
        b.u32(size);
    b.end();
}

void writeChunkOffsets(BoxBytes& b, const IndexFigures& f)
{
    const auto packets = uint32_t(f.sizes.size());
    // One width serves the whole table. It is judged by the end of the media data, which no
    // chunk's offset can pass.
    const bool wide = f.mdatEnd > int64_t(kMax32);
    b.beginFull(wide ? "co64" : "stco", 0);
    b.u32(chunkCount(packets));
    int64_t offset = f.dataStart;
    // Chunks are only a grouping of packets that lie back to back, so the offsets come from adding
    // up sizes: the second chunk starts at `dataStart` plus the first 64 sizes.
    for (uint32_t i = 0; i < packets; ++i) {
        if (i % kPacketsPerChunk == 0) {
            if (wide)
                b.u64(uint64_t(offset));
            else
                b.u32(uint32_t(offset));
        }
        offset += f.sizes[i];
    }
    b.end();
}

void writeSampleTable(BoxBytes& b, const IndexFigures& f)
{
    // Ahead of fragments the sizes and durations are empty, so every table after the sample
    // description has no entries.
    b.begin("stbl");
    writeSampleDescription(b, f);
    writeSampleDurations(b, f);
    writeSamplesPerChunk(b, uint32_t(f.sizes.size()));
    writeSampleSizes(b, f);
    writeChunkOffsets(b, f);
    b.end(); // stbl
}

void writeMedia(BoxBytes& b, const IndexFigures& f)
{
    b.begin("mdia");
    writeMediaHeader(b, f);
    writeSoundHandler(b);
    b.begin("minf");
    writeSoundMediaHeaders(b);
    writeSampleTable(b, f);
    b.end(); // minf
    b.end(); // mdia
}

// The defaults of the fragments that follow.
void writeTrackExtends(BoxBytes& b)
{
    b.begin("mvex");
    b.beginFull("trex", 0);
    b.u32(1); // track id
    b.u32(1); // sample description
    // Each fragment's `trun` box states its own lengths and sizes, which take the place of these
    // defaults.
    b.u32(1024); // sample length
    b.u32(0); // sample size
    b.u32(0); // sample flags
    b.end();
    b.end();
}

} // namespace

// Positions count from the start of the file, so the device must be at 0. The `ftyp` box is 28
// bytes; in the plain layout 16 more are reserved and the audio starts at 44.
M4aWriter::M4aWriter(QIODevice& file, Track track, Layout layout)
    : m_file(file)
    , m_track(std::move(track))
    , m_layout(layout)
{
    BoxBytes header;
    header.begin("ftyp");
    header.tag("M4A ");
    header.u32(0x200);
    header.tag("M4A ");
    header.tag("isom");
    header.tag("iso2");
    header.end();
    m_mdatStart = header.data().size();
    if (m_layout == Layout::plain) {
        // Room for a 64-bit media data header, should the audio pass 4 GB.
        header.u32(8);
        header.tag("free");
        // A size of 0 means the box runs to the end of the file, which holds until `finish` writes
        // the real one.
        header.u32(0);
        header.tag("mdat");
    }
    put(header.data());
    m_mdatEnd = m_file.pos();
}

// A short write counts as a failure too.
void M4aWriter::put(const QByteArray& bytes)
{
    if (m_file.write(bytes) != bytes.size())
        fail(m_file);
}

void M4aWriter::write(const uint8_t* data, int size, int64_t pts, int64_t duration)
{
    // An empty packet leaves no trace: its duration is not counted and the next packet can still
    // be the first.
    if (size <= 0)
        return;
    const bool first = m_sizes.empty();
    // Must be set before `movieBox(true)` below, which takes the priming from it. Later times are
    // not stored; positions follow from the durations alone.
    if (first)
        m_firstPts = pts;
    const auto samples = uint32_t(std::max<int64_t>(0, duration));
    if (m_layout == Layout::fragmented) {
        if (first) {
            const QByteArray index = movieBox(true);
            put(index);
            m_mdatEnd += index.size();
        }
        m_pendingData.append(reinterpret_cast<const char*>(data), size);
        m_pendingPackets.emplace_back(uint32_t(size), samples);
        m_pendingDuration += samples;
    } else {
        if (m_file.write(reinterpret_cast<const char*>(data), size) != size)
            fail(m_file);
        // Moved on only after the whole packet was accepted, so when the write throws, the end and
        // the sizes still describe whole packets.
        m_mdatEnd += size;
    }
    m_sizes.push_back(uint32_t(size));
    m_largestPacket = std::max(m_largestPacket, uint32_t(size));
    if (!m_durations.empty() && m_durations.back().second == samples)
        ++m_durations.back().first;
    else
        m_durations.emplace_back(1, samples);
    m_totalDuration += samples;
    // Twice the duration against the rate tests for half a second without rounding. At 48000 Hz
    // with 1024-sample packets the 24th triggers it: 24576 * 2 reaches 48000, 23552 * 2 does not.
    if (m_layout == Layout::fragmented && m_pendingDuration * 2 >= m_track.sampleRate)
        writeFragment();
}

// One fragment: its index (sample sizes and lengths, the decode time it
// starts at) and then its media data, written together.
void M4aWriter::writeFragment()
{
    // `finish` may come right after a fragment was written, or before any packet.
    if (m_pendingPackets.empty())
        return;
    BoxBytes b;
    b.begin("moof");
    b.beginFull("mfhd", 0);
    b.u32(uint32_t(m_fragments.size() + 1)); // sequence number
    b.end();
    b.begin("traf");
    b.beginFull("tfhd", 0, 0x020000); // data offsets count from the fragment's start
    b.u32(1);
    b.end();
    b.beginFull("tfdt", 1);
    // Counts from 0 and includes the priming samples, which the edit list skips.
    b.u64(uint64_t(m_fragmentTime));
    b.end();
    b.beginFull("trun", 0, 0x000001 | 0x000100 | 0x000200); // data offset, lengths, sizes
    b.u32(uint32_t(m_pendingPackets.size()));
    // The distance to the audio depends on the finished index, so its place is remembered and
    // filled in below.
    const qsizetype dataOffsetAt = b.data().size();
    b.u32(0);
    for (const auto& [size, samples] : m_pendingPackets) {
        b.u32(samples);
        b.u32(size);
    }
    b.end(); // trun
    b.end(); // traf
    b.end(); // moof
    QByteArray bytes = b.data();
    // The 8 skips the `mdat` header that follows the index. With 24 packets the index takes 88 +
    // 24 * 8 = 280 bytes, so the audio starts 288 bytes into the fragment.
    const auto dataOffset = uint32_t(bytes.size() + 8);
    for (int i = 0; i < 4; ++i)
        bytes[dataOffsetAt + i] = char((dataOffset >> (24 - 8 * i)) & 0xFF);
    BoxBytes mdat;
    mdat.u32(uint32_t(8 + m_pendingData.size()));
    mdat.tag("mdat");
    bytes.append(mdat.data());
    bytes.append(m_pendingData);
    // One write, so a crash leaves a fragment whole or cut short, never an
    // index without the start of its data.
    const int64_t at = m_mdatEnd;
    put(bytes);
    m_mdatEnd += bytes.size();
    // Keeps the audio's absolute position, past the index and `mdat` header, for `writePlainCopy`
    // to seek to.
    m_fragments.push_back({ at + dataOffset, uint32_t(m_pendingPackets.size()) });
    m_fragmentTime += m_pendingDuration;
    m_pendingData.clear();
    m_pendingPackets.clear();
    m_pendingDuration = 0;
}

QByteArray M4aWriter::movieBox(bool fragmentsFollow) const
{
    const IndexFigures f = indexFigures(
        { m_track, m_sizes, m_durations, m_firstPts, m_totalDuration, m_mdatStart, m_mdatEnd, m_largestPacket },
        fragmentsFollow);
    BoxBytes b;
    b.begin("moov");
    writeMovieHeader(b, f);
    b.begin("trak");
    writeTrackHeader(b, f);
    // A plain file without packets has nothing to present and gets no edit list.
    if (!f.sizes.empty() || fragmentsFollow)
        writeEditList(b, f);
    writeMedia(b, f);
    b.end(); // trak
    if (fragmentsFollow)
        writeTrackExtends(b);
    b.end(); // moov
    return b.data();
}

// A fragmented file only needs its gathered remainder written. In a plain file the index goes
// after the audio first, and the header before the audio is patched last.
void M4aWriter::finish()
{
    if (m_layout == Layout::fragmented) {
        writeFragment();
        return;
    }
    if (!m_file.seek(m_mdatEnd))
        fail(m_file);
    put(movieBox());
    const int64_t payload = m_mdatEnd - (m_mdatStart + 16);
    BoxBytes header;
    // Both forms fill the same 16 bytes, so the audio and the chunk offsets never move. A 32-bit
    // size counts 8 header bytes after the `free` box; past that limit a size of 1 announces a
    // 64-bit one, and the header takes over the `free` box's place and counts all 16.
    if (payload + 8 <= int64_t(kMax32)) {
        header.u32(8);
        header.tag("free");
        header.u32(uint32_t(payload + 8));
        header.tag("mdat");
    } else {
        header.u32(1);
        header.tag("mdat");
        header.u64(uint64_t(payload + 16));
    }
    if (!m_file.seek(m_mdatStart))
        fail(m_file);
    put(header.data());
    // Leaves the device at the end of the file, not in the middle of its header.
    if (!m_file.seek(m_file.size()))
        fail(m_file);
}

// Copies just the packets in written fragments; those still gathered are left out until `finish`
// has run.
void M4aWriter::writePlainCopy(QIODevice& from, QIODevice& to) const
{
    M4aWriter plain(to, m_track);
    QByteArray packet;
    size_t index = 0;
    size_t run = 0;
    uint32_t usedOfRun = 0;
    // Starting from the recorded first time gives the copy the same priming.
    int64_t pts = m_firstPts;
    for (const Fragment& fragment : m_fragments) {
        if (!from.seek(fragment.dataStart))
            fail(from);
        for (uint32_t i = 0; i < fragment.packets; ++i, ++index) {
            const uint32_t size = m_sizes.at(index);
            packet.resize(qsizetype(size));
            if (from.read(packet.data(), size) != qint64(size))
                fail(from);
            // Steps to the next run once the current one is used up: with runs of 9 and 1, the
            // tenth packet finds 9 used and moves on. The position carries across fragments, since
            // a run can span several.
            while (usedOfRun == m_durations.at(run).first) {
                ++run;
                usedOfRun = 0;
            }
            ++usedOfRun;
            const uint32_t samples = m_durations[run].second;
            plain.write(reinterpret_cast<const uint8_t*>(packet.constData()), int(size), pts, samples);
            pts += samples;
        }
    }
    plain.finish();
}

} // namespace corvane
