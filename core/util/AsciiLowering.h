#pragma once

#include <cstddef>

namespace corvane {

// Copies `size` bytes of UTF-8 to `to` with the ASCII letters lower-cased,
// sixteen bytes at a time, and says whether every byte was ASCII: only then
// is the copy what lower-casing the whole text gives, as no character
// beyond ASCII lowers into ASCII here. Searches lower whole libraries this
// way, where a byte-by-byte loop was most of their time.
bool lowerAscii(const char* from, std::size_t size, char* to);

} // namespace corvane
