/*
 * Reads an MPEG-4 file's boxes to learn its AAC track's length, format and first packet positions
 * without demuxing it. `read` walks the top-level boxes, loads the movie index into memory and
 * lets nested box visitors fill one `Parsed`; for a fragmented file it then adds up the fragments
 * in `Fragments`. Anything unusual makes it answer nothing, so that a caller can turn to FFmpeg.
 * `firstPacketDecodes` uses the stored offset, sizes and decoder configuration to try real
 * packets. The spans point into buffers held by `read` and must not outlive them.
 */
#include "core/media/M4aContainer.h"

#include "core/media/FFmpeg.h"

#include <QFile>
#include <QIODevice>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>

// Reading: what the header boxes of a file say about its one AAC track,
// and whether its first packet decodes.

namespace corvane {

namespace {

// MPEG-4 stores its integers big-endian: bytes 00 00 04 00 give 1024.
uint32_t be32(const uchar* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint64_t be64(const uchar* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// A box's payload inside a buffer.
struct Span {
    const uchar* data = nullptr;
    qsizetype size = 0;
    // Rejects a negative count as well. `from` does no check of its own, so callers test with
    // `has` first.
    bool has(qsizetype n) const { return n >= 0 && n <= size; }
    Span from(qsizetype at) const { return { data + at, size - at }; }
};

// Calls `visit(type, payload)` for each child box; false when a box runs past its parent.
template <typename Visit> bool forEachBox(Span parent, Visit&& visit)
{
    qsizetype at = 0;
    while (at + 8 <= parent.size) {
        // The size counts the header too. A value of 1 means a 64-bit size follows the type, and 0
        // means the box runs to the end of its parent.
        uint64_t size = be32(parent.data + at);
        qsizetype headerSize = 8;
        if (size == 1) {
            if (at + 16 > parent.size)
                return false;
            size = be64(parent.data + at + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = uint64_t(parent.size - at);
        }
        // The lower bound also guarantees that `at` advances, so a malformed size cannot loop
        // forever. Comparing unsigned 64-bit values before narrowing keeps a huge size from
        // turning negative.
        if (size < uint64_t(headerSize) || size > uint64_t(parent.size - at))
            return false;
        const QByteArray type(reinterpret_cast<const char*>(parent.data + at + 4), 4);
        // A visitor's false ends the walk and is passed up, so false from here means either a
        // malformed box or one that a visitor refused.
        if (!visit(type, Span { parent.data + at + headerSize, qsizetype(size) - headerSize }))
            return false;
        at += qsizetype(size);
    }
    // Fewer than eight bytes left over cannot hold a header and are ignored.
    return true;
}

// Reads an MPEG-4 descriptor's tag and length; the payload follows at `at`.
bool descriptor(Span s, qsizetype& at, int& tag, uint32_t& length)
{
    if (!s.has(at + 2))
        return false;
    tag = s.data[at++];
    length = 0;
    // The length comes in up to four bytes of seven bits, with the top bit set while more follow:
    // 81 00 gives 128, and 80 80 80 22 gives 34. A fourth byte that still has the top bit set is
    // refused.
    for (int i = 0; i < 4; ++i) {
        if (!s.has(at + 1))
            return false;
        const uchar c = s.data[at++];
        length = (length << 7) | (c & 0x7F);
        if (!(c & 0x80))
            return s.has(at + qsizetype(length));
    }
    return false;
}

// Descends through three nested descriptors: the elementary stream (tag 3), its decoder
// configuration (tag 4) and the codec-specific bytes (tag 5). The result is a deep copy, so it
// does not depend on the index buffer.
std::optional<QByteArray> decoderConfigOf(Span esds)
{
    if (!esds.has(4))
        return std::nullopt;
    // Skips the box's version and flags.
    qsizetype at = 4;
    int tag = 0;
    uint32_t length = 0;
    if (!descriptor(esds, at, tag, length) || tag != 0x03 || !esds.has(at + 3))
        return std::nullopt;
    // The flags follow a two-byte stream id and tell which optional fields come before the next
    // descriptor.
    const uchar flags = esds.data[at + 2];
    at += 3;
    // No bounds check is needed at the skips, because the next `has` or `descriptor` call tests
    // the new position.
    if (flags & 0x80)
        at += 2; // depends-on stream
    if (flags & 0x40) {
        if (!esds.has(at + 1))
            return std::nullopt;
        at += 1 + esds.data[at]; // URL
    }
    if (flags & 0x20)
        at += 2; // OCR stream
    // `descriptor` has already checked that the payload lies in the box, so a length of at least
    // 13 makes the fixed fields below readable.
    if (!descriptor(esds, at, tag, length) || tag != 0x04 || length < 13)
        return std::nullopt;
    if (esds.data[at] != 0x40) // not MPEG-4 audio
        return std::nullopt;
    const qsizetype configEnd = at + qsizetype(length);
    at += 13;
    // The nested descriptor must also end inside its parent's length, not just inside the box.
    if (at >= configEnd || !descriptor(esds, at, tag, length) || tag != 0x05 || at + qsizetype(length) > configEnd)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(esds.data + at), qsizetype(length));
}

// What an AAC-LC AudioSpecificConfig says: its sample rate and channels.
// Nothing for other object types (SBR and PS change the output rate).
std::optional<std::pair<int, int>> plainAacConfig(const QByteArray& config)
{
    // Indexed by the configuration's four-bit rate field, so the order is part of the format.
    static constexpr int kRates[]
        = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };
    const auto* bytes = reinterpret_cast<const uchar*>(config.constData());
    const qsizetype bitCount = config.size() * 8;
    qsizetype at = 0;
    // Reads `n` bits, highest first, and moves `at` on. Bytes 12 10 split into 00010, 0100 and
    // 0010: object type 2, rate index 4 (44100 Hz), two channels.
    auto bits = [&](int n) -> std::optional<uint32_t> {
        if (at + n > bitCount)
            return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++at)
            value = (value << 1) | ((bytes[at / 8] >> (7 - at % 8)) & 1);
        return value;
    };
    const std::optional<uint32_t> objectType = bits(5);
    const std::optional<uint32_t> rateIndex = bits(4);
    if (!objectType || *objectType != 2 || !rateIndex)
        return std::nullopt;
    // Index 15 means the rate itself follows in 24 bits, which must be consumed before the channel
    // field. Indexes 13 and 14 leave `rate` empty and are refused below.
    std::optional<uint32_t> rate = *rateIndex == 15 ? bits(24) : std::nullopt;
    if (*rateIndex < std::size(kRates))
        rate = uint32_t(kRates[*rateIndex]);
    const std::optional<uint32_t> channelConfig = bits(4);
    // Channel value 0 means the layout is described elsewhere in the stream, so it is refused
    // along with values above 7.
    if (!rate || !channelConfig || *channelConfig < 1 || *channelConfig > 7)
        return std::nullopt;
    // Values 1 to 6 are the channel count itself, while 7 stands for eight channels.
    return std::pair { int(*rate), *channelConfig == 7 ? 8 : int(*channelConfig) };
}

// Facts gathered from the movie index. The visitors mostly just record them; `read` judges the
// combination once the walk is over, since boxes may come in differing orders.
struct Parsed {
    uint32_t movieScale = 0;
    int traks = 0;
    bool unsupported = false;
    uint32_t trackScale = 0;
    uint64_t mediaDuration = 0;
    bool audio = false;
    std::optional<QByteArray> config;
    std::optional<std::pair<uint64_t, int64_t>> edit; // duration (movie scale), media time
    // Counts the entries of the edit lists; `edit` is filled only from a list with exactly one.
    int edits = 0;
    uint64_t sttsSamples = 0;
    uint64_t sttsDuration = 0;
    uint64_t sampleCount = 0;
    uint32_t fixedSize = 0;
    // Points at the packet size table inside the index buffer and is valid only while that buffer
    // lives.
    Span sizes;
    uint32_t firstChunkSamples = 0;
    std::optional<uint64_t> firstChunkOffset;
    uint32_t trackId = 0;
    // Fragmented: the movie's defaults for the track's fragments.
    bool fragmented = false;
    int trexCount = 0;
    uint32_t trexTrack = 0;
    uint32_t trexDuration = 0;
    uint32_t trexSize = 0;
};

// The whole packets of a fragmented file's fragments.
struct Fragments {
    uint64_t samples = 0;
    uint64_t duration = 0;
    std::optional<int64_t> firstOffset;
    // Sizes of up to eight packets at the start of the first non-empty run, which lie back to back
    // from `firstOffset`.
    std::vector<uint32_t> firstSizes;
    bool cutShort = false; // a packet ran past the end of the file: nothing after it counts
};

// One version byte and three bytes of flags open these boxes. Versions above 1 may lay their
// fields out differently, so they are refused.
bool readFullHeader(Span s, int& version)
{
    if (!s.has(4))
        return false;
    version = s.data[0];
    return version <= 1;
}

// Collects what the sample table says of packet timing, sizes and the first chunk. Unknown boxes
// are passed over, while a known one that is too short for its own counts ends the parse.
bool parseSampleTable(Span stbl, Parsed& p)
{
    return forEachBox(stbl, [&](const QByteArray& type, Span s) {
        int version = 0;
        if (type == "stsd") {
            // More than one sample description would mean the format can change within the track.
            if (!readFullHeader(s, version) || !s.has(8) || be32(s.data + 4) != 1)
                return false;
            return forEachBox(s.from(8), [&](const QByteArray& entry, Span e) {
                // The audio entry has 28 fixed bytes before its child boxes.
                if (entry != "mp4a" || !e.has(28))
                    return false;
                const int soundVersion = (e.data[8] << 8) | e.data[9];
                // Other sound versions add fields after those 28 bytes, so the child boxes would
                // start elsewhere.
                if (soundVersion != 0)
                    return false;
                return forEachBox(e.from(28), [&](const QByteArray& child, Span c) {
                    if (child == "esds")
                        p.config = decoderConfigOf(c);
                    return true;
                });
            });
        }
        if (type == "stts") {
            if (!readFullHeader(s, version) || !s.has(8))
                return false;
            const uint32_t entries = be32(s.data + 4);
            if (!s.has(8 + qsizetype(entries) * 8))
                return false;
            for (uint32_t i = 0; i < entries; ++i) {
                const uint32_t count = be32(s.data + 8 + i * 8);
                const uint32_t delta = be32(s.data + 12 + i * 8);
                p.sttsSamples += count;
                // Each entry is a run of packets of equal duration: 216 packets of 1024 ticks add
                // 221184. Widening first keeps the product from wrapping at 32 bits.
                p.sttsDuration += uint64_t(count) * delta;
            }
            return true;
        }
        if (type == "stsz") {
            if (!readFullHeader(s, version) || !s.has(12))
                return false;
            p.fixedSize = be32(s.data + 4);
            p.sampleCount = be32(s.data + 8);
            // A size of zero here means that each packet has its own entry in a table. With a
            // common size there is no table, and `read` refuses such a file.
            if (p.fixedSize == 0) {
                if (!s.has(12 + qsizetype(p.sampleCount) * 4))
                    return false;
                p.sizes = s.from(12);
            }
            return true;
        }
        if (type == "stsc") {
            if (!readFullHeader(s, version) || !s.has(8))
                return false;
            if (be32(s.data + 4) > 0) {
                // The first entry must describe chunk 1, since its packet count is used for the
                // chunk at the first offset.
                if (!s.has(20) || be32(s.data + 8) != 1)
                    return false;
                p.firstChunkSamples = be32(s.data + 12);
            }
            return true;
        }
        if (type == "stco" || type == "co64") {
            if (!readFullHeader(s, version) || !s.has(8))
                return false;
            if (be32(s.data + 4) > 0) {
                if (!s.has(type == "co64" ? 16 : 12))
                    return false;
                // The first chunk's offset is enough, because the length comes from the timing
                // table and just the first packets are ever read.
                p.firstChunkOffset = type == "co64" ? be64(s.data + 8) : be32(s.data + 8);
            }
            return true;
        }
        // Composition offsets and compact sizes are noted rather than interpreted; `read` then
        // gives up on the file.
        if (type == "ctts" || type == "stz2")
            p.unsupported = true;
        return true;
    });
}

bool parseTrack(Span trak, Parsed& p)
{
    return forEachBox(trak, [&](const QByteArray& type, Span s) {
        if (type == "tkhd") {
            int version = 0;
            if (!readFullHeader(s, version) || !s.has(version == 1 ? 24 : 16))
                return false;
            // Version 1 widens the two timestamps before the track id to 64 bits each, moving it
            // from byte 12 to byte 20.
            p.trackId = be32(s.data + (version == 1 ? 20 : 12));
            return true;
        }
        if (type == "edts") {
            return forEachBox(s, [&](const QByteArray& child, Span e) {
                int version = 0;
                if (child != "elst")
                    return true;
                if (!readFullHeader(e, version) || !e.has(8))
                    return false;
                const uint32_t entries = be32(e.data + 4);
                p.edits += int(entries);
                // Several entries are counted but not read, as `read` refuses them, and an empty
                // list changes nothing.
                if (entries != 1)
                    return true;
                const qsizetype entrySize = version == 1 ? 20 : 12;
                if (!e.has(8 + entrySize))
                    return false;
                const uchar* x = e.data + 8;
                const uint64_t duration = version == 1 ? be64(x) : be32(x);
                const int64_t mediaTime = version == 1 ? int64_t(be64(x + 8)) : int32_t(be32(x + 4));
                const uint32_t rate = be32(x + (version == 1 ? 16 : 8));
                // The rate is 16.16 fixed point, so this value is normal speed. A negative media
                // time marks an empty edit, a gap before the sound.
                if (rate != 0x00010000 || mediaTime < 0)
                    p.unsupported = true;
                p.edit = { duration, mediaTime };
                return true;
            });
        }
        if (type != "mdia")
            return true;
        return forEachBox(s, [&](const QByteArray& child, Span m) {
            int version = 0;
            if (child == "mdhd") {
                if (!readFullHeader(m, version) || !m.has(version == 1 ? 32 : 20))
                    return false;
                // Ticks per second of the media, which `read` later requires to equal the sample
                // rate.
                p.trackScale = be32(m.data + (version == 1 ? 20 : 12));
                p.mediaDuration = version == 1 ? be64(m.data + 24) : be32(m.data + 16);
                return true;
            }
            if (child == "hdlr") {
                if (!m.has(12))
                    return false;
                // The handler type follows the version, flags and one reserved field.
                p.audio = QByteArray(reinterpret_cast<const char*>(m.data + 8), 4) == "soun";
                return true;
            }
            if (child != "minf")
                return true;
            return forEachBox(
                m, [&](const QByteArray& grand, Span g) { return grand == "stbl" ? parseSampleTable(g, p) : true; });
        });
    });
}

// The presence of this box marks the file as fragmented, even with no defaults inside; `read` then
// insists on exactly one set of defaults.
bool parseMovieExtends(Span mvex, Parsed& p)
{
    p.fragmented = true;
    return forEachBox(mvex, [&](const QByteArray& type, Span s) {
        int version = 0;
        if (type != "trex")
            return true;
        if (!readFullHeader(s, version) || !s.has(24))
            return false;
        ++p.trexCount;
        p.trexTrack = be32(s.data + 4);
        p.trexDuration = be32(s.data + 12);
        p.trexSize = be32(s.data + 16);
        return true;
    });
}

// Adds one fragment's packets, those whose bytes lie inside the file.
// False when its boxes do not add up or use what this reader leaves to
// FFmpeg (another track, composition offsets).
bool parseFragment(Span moof, int64_t moofStart, int64_t fileSize, const Parsed& p, Fragments& f)
{
    int trafs = 0;
    return forEachBox(moof, [&](const QByteArray& type, Span traf) {
        if (type != "traf")
            return true;
        // A second track fragment means another track or a split one.
        if (++trafs > 1)
            return false;
        // Without an explicit base, data offsets count from the first byte of the fragment's box,
        // header included. That is why `moofStart` is passed apart from the payload.
        int64_t base = moofStart;
        // The movie's defaults hold until the fragment header overrides them, and a run's own
        // entries override both.
        uint32_t duration = p.trexDuration;
        uint32_t size = p.trexSize;
        bool header = false;
        std::optional<int64_t> next; // where the next run's data starts when it gives no offset
        return forEachBox(traf, [&](const QByteArray& child, Span s) {
            int version = 0;
            if (child == "tfhd") {
                if (!readFullHeader(s, version) || !s.has(8))
                    return false;
                const uint32_t flags = be32(s.data) & 0xFFFFFF;
                if (be32(s.data + 4) != p.trexTrack)
                    return false;
                qsizetype at = 8;
                // Optional fields are packed in a fixed order with no gaps, so a field that is
                // present must be stepped over even when its value is not used.
                auto field = [&](int bytes) -> std::optional<uint64_t> {
                    if (!s.has(at + bytes))
                        return std::nullopt;
                    const uint64_t v = bytes == 8 ? be64(s.data + at) : be32(s.data + at);
                    at += bytes;
                    return v;
                };
                std::optional<uint64_t> v;
                if (flags & 0x1) {
                    if (!(v = field(8)))
                        return false;
                    base = int64_t(*v);
                }
                if ((flags & 0x2) && !field(4))
                    return false;
                if (flags & 0x8) {
                    if (!(v = field(4)))
                        return false;
                    duration = uint32_t(*v);
                }
                if (flags & 0x10) {
                    if (!(v = field(4)))
                        return false;
                    size = uint32_t(*v);
                }
                if ((flags & 0x20) && !field(4))
                    return false;
                header = true;
                return true;
            }
            if (child != "trun")
                return true;
            // A run depends on the base and defaults of its fragment header, so the header has to
            // come first.
            if (!header || !readFullHeader(s, version) || !s.has(8))
                return false;
            const uint32_t flags = be32(s.data) & 0xFFFFFF;
            if (flags & 0x800)
                return false; // composition offsets
            const uint32_t count = be32(s.data + 4);
            qsizetype at = 8;
            int64_t offset = next.value_or(base);
            if (flags & 0x1) {
                if (!s.has(at + 4))
                    return false;
                // The offset is signed and relative to the base: a box at 5000 with offset 608
                // puts the data at 5608.
                offset = base + int32_t(be32(s.data + at));
                at += 4;
            }
            // Skips the flags given for the run's first packet alone.
            if (flags & 0x4)
                at += 4;
            // Each per-packet field takes four bytes, so flags 0x300 (duration and size) make
            // entries of 8 bytes. With none of them the entry is empty and the defaults apply to
            // each packet.
            const qsizetype entry = 4
                * ((flags & 0x100 ? 1 : 0) + (flags & 0x200 ? 1 : 0) + (flags & 0x400 ? 1 : 0)
                    + (flags & 0x800 ? 1 : 0));
            if (!s.has(at + qsizetype(count) * entry))
                return false;
            // Taken before `firstOffset` is set, so it stays true for the whole run. An empty run
            // leaves the offset unset and the next run becomes the first.
            const bool firstRun = !f.firstOffset;
            if (firstRun && count > 0)
                f.firstOffset = offset;
            for (uint32_t i = 0; i < count && !f.cutShort; ++i) {
                const uchar* e = s.data + at + qsizetype(i) * entry;
                uint32_t sampleDuration = duration;
                uint32_t sampleSize = size;
                // The duration precedes the size in an entry, so the pointer moves on only when a
                // duration is there.
                if (flags & 0x100) {
                    sampleDuration = be32(e);
                    e += 4;
                }
                if (flags & 0x200)
                    sampleSize = be32(e);
                // A packet counts when its last byte is in the file. In a file of 10000 bytes one
                // at 9800 with 200 bytes counts, while one with 201 ends the counting and the
                // earlier packets stand.
                if (offset < 0 || offset + int64_t(sampleSize) > fileSize) {
                    f.cutShort = true;
                    break;
                }
                if (firstRun && f.firstSizes.size() < 8)
                    f.firstSizes.push_back(sampleSize);
                offset += sampleSize;
                ++f.samples;
                f.duration += sampleDuration;
            }
            // A later run without an offset continues where this one's data ended.
            next = offset;
            return true;
        });
    });
}

} // namespace

// Works in three stages: locate the top-level boxes, parse and judge the movie index, then take
// the length from the index or from the fragments. An empty result covers both unreadable files
// and layouts this parser does not handle.
std::optional<M4aTrackInfo> M4aTrackInfo::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    std::optional<std::pair<qint64, qint64>> movie; // payload offset, size
    struct Box {
        qint64 at = 0;
        qint64 payloadAt = 0;
        qint64 payloadSize = 0;
    };
    std::vector<Box> fragments;
    bool cutShort = false;
    bool first = true;
    // Reads just the box headers and seeks over the payloads, so the audio data itself is not
    // loaded.
    for (qint64 at = 0; at + 8 <= fileSize;) {
        uchar head[16];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(head), 8) != 8)
            return std::nullopt;
        uint64_t size = be32(head);
        qint64 headerSize = 8;
        const QByteArray type(reinterpret_cast<const char*>(head + 4), 4);
        // Other kinds of file are turned away after their first eight bytes.
        if (first && type != "ftyp")
            return std::nullopt;
        first = false;
        if (size == 1) {
            if (file.read(reinterpret_cast<char*>(head + 8), 8) != 8)
                return std::nullopt;
            size = be64(head + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = uint64_t(fileSize - at);
        }
        if (size < uint64_t(headerSize))
            return std::nullopt;
        if (size > uint64_t(fileSize - at)) {
            // Only a fragmented file may end in a box cut short (a crash).
            cutShort = true;
            break;
        }
        if (type == "moov" && movie)
            return std::nullopt; // a second index: left to FFmpeg
        if (type == "moov")
            movie = std::pair { at + headerSize, qint64(size) - headerSize };
        if (type == "moof") {
            // A fragment relies on the movie's defaults, so the index has to come before it.
            if (!movie)
                return std::nullopt;
            // Keeps the box's own start beside its payload, because data offsets count from the
            // former.
            fragments.push_back({ at, at + headerSize, qint64(size) - headerSize });
        }
        at += qint64(size);
    }
    constexpr qint64 kLargestIndex = 64 * 1024 * 1024;
    // The size is checked before the read so that a damaged header cannot demand a huge
    // allocation.
    if (!movie || movie->second > kLargestIndex || !file.seek(movie->first))
        return std::nullopt;
    const QByteArray moov = file.read(movie->second);
    if (moov.size() != movie->second || moov.contains("iTunSMPB"))
        return std::nullopt; // gapless tags change what FFmpeg trims

    Parsed p;
    const Span span { reinterpret_cast<const uchar*>(moov.constData()), moov.size() };
    const bool whole = forEachBox(span, [&](const QByteArray& type, Span s) {
        if (type == "mvex")
            return parseMovieExtends(s, p);
        if (type == "mvhd") {
            int version = 0;
            if (!readFullHeader(s, version) || !s.has(version == 1 ? 24 : 16))
                return false;
            p.movieScale = be32(s.data + (version == 1 ? 20 : 12));
        }
        // The increment counts each track, but only the first is parsed; the test below requires
        // that it was the only one.
        if (type == "trak" && ++p.traks == 1)
            return parseTrack(s, p);
        return true;
    });
    // The timing and size tables must agree on the number of packets, and the scales must be
    // non-zero because the edit is converted between them.
    if (!whole || p.unsupported || p.traks != 1 || !p.audio || !p.config || p.config->isEmpty() || p.trackScale == 0
        || p.movieScale == 0 || p.edits > 1 || p.fixedSize != 0 || p.sttsSamples != p.sampleCount)
        return std::nullopt;
    // An unfragmented file needs a complete set of top-level boxes and a located first chunk.
    if (!p.fragmented
        && (cutShort || !fragments.empty() || p.sampleCount == 0 || !p.firstChunkOffset || p.firstChunkSamples == 0))
        return std::nullopt;
    // Fragments only: packets in the index as well are left to FFmpeg.
    if (p.fragmented && (p.trexCount != 1 || p.trexTrack != p.trackId || p.sampleCount != 0))
        return std::nullopt;

    // The decoder's own rate and channels; a track timed otherwise is left to FFmpeg.
    const std::optional<std::pair<int, int>> aac = plainAacConfig(*p.config);
    // With the time scale equal to the sample rate one tick is one sample, so the durations below
    // serve directly as frame counts.
    if (!aac || uint32_t(aac->first) != p.trackScale)
        return std::nullopt;

    M4aTrackInfo info;
    info.sampleRate = int(p.trackScale);
    info.channels = aac->second;
    info.decoderConfig = *p.config;

    if (p.fragmented) {
        Fragments found;
        constexpr qint64 kLargestFragmentIndex = 16 * 1024 * 1024;
        for (const Box& fragment : fragments) {
            // Fragment indexes are loaded one at a time, each under its own size limit.
            if (fragment.payloadSize > kLargestFragmentIndex || !file.seek(fragment.payloadAt))
                return std::nullopt;
            const QByteArray moof = file.read(fragment.payloadSize);
            if (moof.size() != fragment.payloadSize)
                return std::nullopt;
            const Span box { reinterpret_cast<const uchar*>(moof.constData()), moof.size() };
            if (!parseFragment(box, fragment.at, fileSize, p, found))
                return std::nullopt;
            // Data past the end of the file is the mark of an interrupted recording; what was
            // counted so far is still used.
            if (found.cutShort)
                break;
        }
        if (found.samples == 0 || !found.firstOffset || found.firstSizes.empty())
            return std::nullopt;
        // FFmpeg takes the edit's priming as the start time only: the
        // stream's length is that of every packet. An edit that cuts the
        // fragments short is left to it.
        if (p.edit && p.edit->first > 0)
            return std::nullopt;
        // In ticks, thus in samples: 100 packets of 1024 give 102400 frames.
        info.frames = int64_t(found.duration);
        info.packetCount = int64_t(found.samples);
        info.firstChunkOffset = *found.firstOffset;
        info.firstSizes = found.firstSizes;
        return info;
    }

    // The stream length FFmpeg reports: the media's length, cut to the edit.
    uint64_t frames = std::min<uint64_t>(p.mediaDuration > 0 ? p.mediaDuration : p.sttsDuration, p.sttsDuration);
    if (p.edit) {
        // The edit's duration is in the movie's scale: 5000 at 1000 per second becomes 220500 at
        // 44100. Against 221184 media frames the smaller value, 220500, is the length.
        const int64_t edited = av_rescale(int64_t(p.edit->first), p.trackScale, p.movieScale);
        frames = std::min<uint64_t>(frames, uint64_t(std::max<int64_t>(0, edited)));
    }

    info.frames = int64_t(frames);
    info.packetCount = int64_t(p.sampleCount);
    info.firstChunkOffset = int64_t(*p.firstChunkOffset);
    // Packets within one chunk are contiguous, so staying inside the first chunk lets one offset
    // and a list of sizes locate them. The sample count bounds the walk to the size table.
    const uint32_t firstPackets = std::min<uint32_t>({ p.firstChunkSamples, uint32_t(p.sampleCount), 8 });
    uint64_t firstEnd = *p.firstChunkOffset;
    for (uint32_t i = 0; i < firstPackets; ++i) {
        info.firstSizes.push_back(be32(p.sizes.data + i * 4));
        firstEnd += info.firstSizes.back();
    }
    // An index whose first packets lie past the end of the file is damaged.
    if (*p.firstChunkOffset > uint64_t(fileSize) || firstEnd > uint64_t(fileSize))
        return std::nullopt;
    return info;
}

// Decodes from the recorded first packets until one yields samples. It needs the fields filled by
// `read`, and the same file at `path`.
bool M4aTrackInfo::firstPacketDecodes(const QString& path) const
{
    ffmpeg::routeLogs();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec)
        return false;
    ffmpeg::CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw std::bad_alloc();
    decoder->sample_rate = sampleRate;
    av_channel_layout_default(&decoder->ch_layout, channels);
    // The codec context frees this buffer with FFmpeg's allocator, so it must come from there.
    // FFmpeg's parsers may read past the data, hence the zeroed padding.
    decoder->extradata = static_cast<uint8_t*>(av_mallocz(size_t(decoderConfig.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->extradata)
        throw std::bad_alloc();
    std::copy(decoderConfig.begin(), decoderConfig.end(), decoder->extradata);
    decoder->extradata_size = int(decoderConfig.size());
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return false;

    QFile file(path);
    // One seek is enough, because the packets lie back to back and each read starts where the last
    // ended.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(firstChunkOffset))
        return false;
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    ffmpeg::FramePtr frame = ffmpeg::makeFrame();
    // Several packets are tried because a decoder may accept one and give no frame yet; a packet
    // that fails also just moves on to the next.
    for (uint32_t size : firstSizes) {
        if (av_new_packet(packet.get(), int(size)) < 0)
            throw std::bad_alloc();
        const bool whole = file.read(reinterpret_cast<char*>(packet->data), size) == qint64(size);
        if (whole && avcodec_send_packet(decoder.get(), packet.get()) == 0
            && avcodec_receive_frame(decoder.get(), frame.get()) == 0 && frame->nb_samples > 0)
            return true;
        // The packet object is reused, so its buffer must be released before `av_new_packet`
        // overwrites the fields.
        av_packet_unref(packet.get());
        // A short read means the file ended inside this packet, so later ones cannot be whole
        // either.
        if (!whole)
            return false;
    }
    return false;
}

} // namespace corvane
