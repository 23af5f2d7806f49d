/*
 * Folds a text into a signature by setting one bit for each code unit and each adjacent pair.
 * Colliding slots can only let a text through needlessly, never rule out one that holds the query.
 */
#include "app/ui/search/SearchSignature.h"

namespace corvane {

namespace {

// Ten bits of a multiplicative hash: units and pairs land apart.
constexpr std::uint32_t unitSlot(std::uint32_t unit) { return (unit * 0x9E3779B1u) >> 22; }
constexpr std::uint32_t pairSlot(std::uint32_t first, std::uint32_t second)
{
    return (((first << 16) | second) * 0x85EBCA6Bu) >> 22;
}

} // namespace

SearchSignature SearchSignature::of(QStringView text)
{
    SearchSignature out;
    // Slot 200 is bit 8 of word 3: 200 >> 6 is 3 and 200 & 63 is 8.
    auto set = [&](std::uint32_t slot) { out.m_bits[slot >> 6] |= std::uint64_t(1) << (slot & 63); };
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    // There is no first unit to read. The signature without bits, taken as a query, passes against
    // every text.
    if (n == 0)
        return out;
    std::uint32_t previous = units[0];
    set(unitSlot(previous));
    for (qsizetype i = 1; i < n; ++i) {
        const std::uint32_t unit = units[i];
        set(unitSlot(unit));
        set(pairSlot(previous, unit));
        previous = unit;
    }
    return out;
}

} // namespace corvane
