/*
 * Searches bytes in two ways: for an exact needle, and for a lower-cased ASCII query in text of
 * either case. With SSE2 both test sixteen starting places at a time by first and last byte, check
 * the candidates in full, and leave the places that fill no block to a plain loop. Without it the
 * first is memmem and the second its plain loop alone. The second search also notes bytes beyond
 * ASCII on its way, which choose between its two answers when nothing matched.
 */
#include "core/store/ByteSearch.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

const char* findBytes(const char* haystack, std::size_t size, const char* needle, std::size_t length)
{
    if (length == 0)
        return haystack;
    if (length > size)
        return nullptr;
    if (length == 1)
        return static_cast<const char*>(std::memchr(haystack, needle[0], size));
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    // The places a match can start. With size 20 and length 5 there are 16: one block takes them
    // all, and its load of the tails covers bytes 4 to 19, ending exactly at the end of the
    // haystack.
    const std::size_t starts = size - length + 1;
    std::size_t at = 0;
    for (; at + 16 <= starts; at += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at + length - 1));
        unsigned mask
            = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
        while (mask != 0) {
            // The lowest set bit is the earliest place in the block, so the first occurrence is
            // the one returned.
            const std::size_t start = at + std::size_t(__builtin_ctz(mask));
            // Both end bytes already match, so only those between them are compared; a needle of
            // two bytes has none.
            if (length <= 2 || std::memcmp(haystack + start + 1, needle + 1, length - 2) == 0)
                return haystack + start;
            // Clears the lowest set bit: 0110 becomes 0100, the next candidate.
            mask &= mask - 1;
        }
    }
    for (; at < starts; ++at) {
        if (haystack[at] == needle[0] && std::memcmp(haystack + at, needle, length) == 0)
            return haystack + at;
    }
    return nullptr;
#else
    return static_cast<const char*>(memmem(haystack, size, needle, length));
#endif
}

namespace {

char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

bool equalLowered(const char* text, const char* lowered, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (lowerByte(text[i]) != lowered[i])
            return false;
    }
    return true;
}

} // namespace

LoweredMatch findLoweredAscii(const char* text, std::size_t size, const char* lowered, std::size_t length)
{
    if (length == 0)
        return LoweredMatch::found;
    std::size_t at = 0;
    bool high = false;
    // A longer query skips the search but not the last loop, which then reads the whole text for
    // bytes beyond ASCII.
    if (length <= size) {
        const std::size_t starts = size - length + 1;
#if defined(__SSE2__)
        // Setting bit 5 maps both cases of a letter to the lower one (and
        // some other bytes onto each other): candidates, each then checked.
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i first = _mm_set1_epi8(char(lowered[0] | 0x20));
        const __m128i last = _mm_set1_epi8(char(lowered[length - 1] | 0x20));
        __m128i highBytes = _mm_setzero_si128();
        // One letter, the query no index narrows: one compare a byte, four
        // blocks at a time.
        if (length == 1) {
            for (; at + 64 <= size; at += 64) {
                const auto* block = reinterpret_cast<const __m128i*>(text + at);
                const __m128i a = _mm_loadu_si128(block);
                const __m128i b = _mm_loadu_si128(block + 1);
                const __m128i c = _mm_loadu_si128(block + 2);
                const __m128i d = _mm_loadu_si128(block + 3);
                highBytes = _mm_or_si128(highBytes, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
                const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(a, caseBit), first),
                                                      _mm_cmpeq_epi8(_mm_or_si128(b, caseBit), first)),
                    _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(c, caseBit), first),
                        _mm_cmpeq_epi8(_mm_or_si128(d, caseBit), first)));
                if (_mm_movemask_epi8(hits) == 0)
                    continue;
                // A hit may be false: "@" with bit 5 set equals "`". If no byte passes the exact
                // check, the scan goes on with the next block.
                for (std::size_t i = at; i < at + 64; ++i) {
                    if (lowerByte(text[i]) == lowered[0])
                        return LoweredMatch::found;
                }
            }
        }
        for (; at + 16 <= starts; at += 16) {
            const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + length - 1));
            // The heads are enough: they cover every byte before `at`, and the last loop reads
            // those from there on.
            highBytes = _mm_or_si128(highBytes, heads);
            unsigned mask
                = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(heads, caseBit), first),
                    _mm_cmpeq_epi8(_mm_or_si128(tails, caseBit), last))));
            while (mask != 0) {
                const std::size_t start = at + std::size_t(__builtin_ctz(mask));
                if (equalLowered(text + start, lowered, length))
                    return LoweredMatch::found;
                mask &= mask - 1;
            }
        }
        high = _mm_movemask_epi8(highBytes) != 0;
#endif
        // Counts in its own variable, so `at` still marks where the blocks stopped when the last
        // loop starts from it.
        for (std::size_t start = at; start < starts; ++start) {
            if (lowerByte(text[start]) == lowered[0] && equalLowered(text + start, lowered, length))
                return LoweredMatch::found;
        }
    }
    // The bytes no block above looked at.
    for (; at < size && !high; ++at)
        high = static_cast<unsigned char>(text[at]) >= 0x80;
    return high ? LoweredMatch::beyondAscii : LoweredMatch::absent;
}

} // namespace corvane
