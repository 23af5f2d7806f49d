#pragma once

#include <cstddef>

namespace corvane {

// The first place `needle` occurs in `haystack`, as memmem answers, or null.
// glibc's memmem goes byte by byte for needles of two bytes, the two-letter
// searches of a large library; this compares sixteen places at a time by the
// needle's first and last bytes, then checks the rest.
const char* findBytes(const char* haystack, std::size_t size, const char* needle, std::size_t length);

} // namespace corvane
