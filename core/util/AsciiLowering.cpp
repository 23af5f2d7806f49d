/*
 * Lower-cases whole blocks first and the remaining bytes singly, OR-ing the input together so that
 * one test at the end reveals a set top bit.
 */
#include "core/util/AsciiLowering.h"

#include <cstring>

namespace corvane {

namespace {

using Bytes = unsigned char __attribute__((vector_size(16)));

} // namespace

bool lowerAscii(const char* from, std::size_t size, char* to)
{
    Bytes any {};
    std::size_t i = 0;
    for (; i + sizeof(Bytes) <= size; i += sizeof(Bytes)) {
        Bytes block;
        std::memcpy(&block, from + i, sizeof(Bytes));
        any |= block;
        // Lanes holding 'A'..'Z' compare as all ones.
        const Bytes upper = Bytes(block - 'A' < 26);
        // 'Q' is 81, and 81 - 65 = 16 is below 26, so 32 is added; '@' wraps to 255 and stays.
        block += upper & 32;
        std::memcpy(to + i, &block, sizeof(Bytes));
    }
    unsigned char rest = 0;
    for (; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(from[i]);
        rest |= c;
        to[i] = char(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
    for (std::size_t lane = 0; lane < sizeof(Bytes); ++lane)
        rest |= any[lane];
    return rest < 0x80;
}

} // namespace corvane
