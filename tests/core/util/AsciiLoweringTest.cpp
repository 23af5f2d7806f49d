// The block-wise lowering against lowering each character, at every length
// and position around the block size, where the tail handling can slip.
#include "core/util/AsciiLowering.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace corvane::test {
namespace {

TEST(AsciiLowering, MatchesQtLoweringAndFindsAnyByteBeyondAscii)
{
    const std::string pattern = "AbZ@[`az{ 0QX\x7f";
    for (size_t length = 0; length <= 40; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += pattern[i % pattern.size()];
        std::string lowered(length, '?');
        ASSERT_TRUE(lowerAscii(text.data(), length, lowered.data())) << length;
        EXPECT_EQ(QString::fromStdString(lowered), QString::fromStdString(text).toLower()) << length;

        // One byte beyond ASCII anywhere, first byte of a block or last.
        for (size_t at = 0; at < length; ++at) {
            std::string marked = text;
            marked[at] = char(0xC3);
            std::string out(length, '?');
            EXPECT_FALSE(lowerAscii(marked.data(), length, out.data())) << length << " at " << at;
        }
    }
}

} // namespace
} // namespace corvane::test
