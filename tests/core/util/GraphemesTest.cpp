/*
 * Checks text handling by user-perceived characters where these differ from UTF-16 units.
 * Counting, prefix and suffix are tried on combining accents, flags, joined emoji and CRLF, and
 * the suffix is compared with a result computed from `graphemeEnds`.
 */
#include "core/util/Graphemes.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(Graphemes, CountsUserPerceivedCharacters)
{
    struct Case {
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        { QString(), 0 },
        { QStringLiteral("hello"), 5 },
        { QString::fromUtf8("Crème"), 5 }, // 6 bytes of UTF-8
        { QString::fromUtf8("e\xCC\x81"), 1 }, // e + combining acute
        { QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1 }, // flag: two regional indicators
        { QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1 }, // ZWJ sequence
        { QStringLiteral("a\r\nb"), 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text.toStdString();
}

TEST(Graphemes, PrefixNeverSplitsACluster)
{
    // Two flags of two regional indicators each. An indicator takes two UTF-16 units, so one flag
    // is four units, hence `left(4)` below.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    EXPECT_EQ(graphemePrefix(flags, 1), flags.left(4));
    // Asking for more clusters than there are returns the whole text.
    EXPECT_EQ(graphemePrefix(flags, 5), flags);
    EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(graphemePrefix(QString::fromUtf8("e\xCC\x81x"), 1), QString::fromUtf8("e\xCC\x81"));
    EXPECT_EQ(graphemePrefix(QString(150, QLatin1Char('x')), 100).size(), 100);
}

TEST(Graphemes, CanonicalEquality)
{
    // The same word with a precomposed é and with e plus a combining accent: different code units,
    // yet equal.
    EXPECT_TRUE(canonicallyEqual(QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("cafe\xCC\x81")));
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("cafe"), QString::fromUtf8("caf\xC3\xA9")));
}

TEST(Graphemes, SuffixCountsFromTheEndAsCountingFromTheStartDoes)
{
    const QString texts[] = {
        QStringLiteral("plain ascii text"),
        QStringLiteral("lines\r\nend\r\n"),
        QString::fromUtf8("caf\x65\xCC\x81 and more"), // combining accent before ASCII
        QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAxy\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7z"), // flags
        QString::fromUtf8("\xD8\x80"
                          "12345"), // a prepended mark joins the digit after it
        QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB ok"),
    };
    for (const QString& text : texts) {
        const QList<qsizetype> ends = graphemeEnds(text);
        const qsizetype total = ends.size();
        for (qsizetype n = 0; n <= total + 1; ++n) {
            // The suffix starts where the last dropped cluster ends. With 5 clusters and n = 2,
            // that is the third one, `ends.at(2)`. From n = total on nothing is dropped, and the
            // loop goes one past the total to cover that.
            const qsizetype cut = n >= total ? 0 : ends.at(total - n - 1);
            EXPECT_EQ(graphemeSuffix(text, n), n == 0 ? QString() : text.mid(cut)) << text.toStdString() << " " << n;
        }
    }
}
