#pragma once

#include <cstddef>

namespace corvane {

// The first place `needle` occurs in `haystack`, as memmem answers, or null.
// glibc's memmem goes byte by byte for needles of two bytes, the two-letter
// searches of a large library; this compares sixteen places at a time by the
// needle's first and last bytes, then checks the rest.
const char* findBytes(const char* haystack, std::size_t size, const char* needle, std::size_t length);

// Whether UTF-8 `text`, its ASCII letters lower-cased, holds `lowered`, an
// ASCII query already lower-cased, read in one pass that stops at the first
// match and writes nothing. ASCII text lowers byte by byte, and a match in
// its ASCII bytes holds whatever the rest lowers to; where none is found
// and the text has bytes beyond ASCII (which may lower into ASCII: the
// Kelvin sign into "k"), only lowering the whole text tells.
enum class LoweredMatch { found, absent, beyondAscii };
LoweredMatch findLoweredAscii(const char* text, std::size_t size, const char* lowered, std::size_t length);

} // namespace corvane
