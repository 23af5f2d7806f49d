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
    const std::size_t starts = size - length + 1;
    std::size_t at = 0;
    for (; at + 16 <= starts; at += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at + length - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
        while (mask != 0) {
            const std::size_t start = at + std::size_t(__builtin_ctz(mask));
            if (length <= 2 || std::memcmp(haystack + start + 1, needle + 1, length - 2) == 0)
                return haystack + start;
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

} // namespace corvane
