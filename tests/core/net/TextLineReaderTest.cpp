#include "core/net/LineReader.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace corvane {
namespace {

QStringList readAll(const std::vector<QByteArray>& chunks)
{
    TextLineReader reader;
    QStringList lines;
    for (const QByteArray& chunk : chunks) {
        reader.append(chunk);
        while (auto line = reader.nextLine())
            lines << *line;
    }
    if (auto rest = reader.takeRest())
        lines << QStringLiteral("<rest>") + *rest;
    return lines;
}

TEST(TextLineReader, EveryLineEndAcrossChunks)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        QStringList lines;
    };
    const Case cases[] = {
        { "every line end", { "a\nb\rc\r\nd\ve\ff\xc2\x85g\xe2\x80\xa8h\xe2\x80\xa9i\n" },
            { "a", "b", "c", "d", "e", "f", "g", "h", "i" } },
        { "CR LF split over chunks", { "a\r", "\nb\n" }, { "a", "b" } },
        { "CR then CR", { "a\r", "\rb\n" }, { "a", "", "b" } },
        { "empty lines are reported", { "a\n\n\nb\n" }, { "a", "", "", "b" } },
        { "split multi-byte character", { "caf\xc3", "\xa9\n" }, { QStringLiteral("café") } },
        { "invalid bytes",
            { "a\xff"
              "b\n" },
            { QStringLiteral("a\uFFFDb") } },
        { "last line without an end", { "a\nb" }, { "a", "<rest>b" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.chunks), c.lines);
    }
}

TEST(TextLineReader, ALineOverTheLimitStopsTheReader)
{
    TextLineReader reader(4);
    reader.append("abcd\nabcde");
    EXPECT_EQ(reader.nextLine(), QStringLiteral("abcd"));
    EXPECT_FALSE(reader.nextLine());
    EXPECT_TRUE(reader.overflowed());
    EXPECT_FALSE(reader.takeRest());
}

} // namespace
} // namespace corvane
