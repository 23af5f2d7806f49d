#include "core/store/ByteSearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace corvane {
namespace {

const char* reference(const std::string& haystack, const std::string& needle)
{
    return static_cast<const char*>(memmem(haystack.data(), haystack.size(), needle.data(), needle.size()));
}

TEST(ByteSearch, FindsWhatMemmemFinds)
{
    const struct {
        const char* name;
        std::string haystack;
        std::string needle;
    } cases[] = {
        { "empty needle", "abc", "" },
        { "needle longer than the text", "ab", "abc" },
        { "empty text", "", "a" },
        { "one byte", "xxxxxxxxxxxxxxxxxxxxq", "q" },
        { "two bytes at the start", "dsxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "ds" },
        { "two bytes at the very end", std::string(40, 'x') + "ds", "ds" },
        { "across the sixteenth byte", std::string(15, 'x') + "discussed" + std::string(20, 'x'), "discussed" },
        { "first and last bytes agree, the middle not", std::string(20, 'x') + "pxxxd" + "plan d", "plan d" },
        { "overlapping repeats", std::string(30, 'a') + "b", "aaab" },
        { "absent", std::string(100, 'x'), "xy" },
        { "only in the tail shorter than a block", std::string(33, 'x') + "yz", "yz" },
        { "bytes past ASCII", std::string(17, 'x') + "caf\xc3\xa9!", "\xc3\xa9" },
        { "zero bytes", std::string("ab\0cd\0ef", 8), std::string("\0e", 2) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* expected = reference(c.haystack, c.needle);
        const char* found = findBytes(c.haystack.data(), c.haystack.size(), c.needle.data(), c.needle.size());
        EXPECT_EQ(found, expected);
    }
}

// Every offset, length and alignment of a small alphabet, where matches and
// near matches are dense, against memmem.
TEST(ByteSearch, AgreesWithMemmemOnRandomText)
{
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string haystack(size_t(random() % 80), '\0');
        for (char& c : haystack)
            c = char('a' + random() % 3);
        std::string needle(size_t(1 + random() % 6), '\0');
        for (char& c : needle)
            c = char('a' + random() % 3);
        for (size_t from = 0; from <= haystack.size(); from += 1 + random() % 5) {
            const std::string part = haystack.substr(from);
            ASSERT_EQ(findBytes(part.data(), part.size(), needle.data(), needle.size()), reference(part, needle))
                << "needle " << needle << " in " << part;
        }
    }
}

} // namespace
} // namespace corvane
