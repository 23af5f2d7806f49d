/*
 * Checks four steps of dictation handling: unwrapping a model's reply, judging it against the raw
 * words, building recognition hints from a language setting and terms, and reporting the outcome
 * as telemetry. Several tests are tables of input and expected output, with the input streamed
 * into the failure message so that the failing row can be found. The guard tests also run its
 * hand-written scans and its regular expressions over the same texts and require equal results.
 * Words found by the guard are handed on to its negation and token helpers, so their offsets must
 * refer to the same string.
 */
#include "app/dictation/DictationEnhancementDelivery.h"
#include "app/dictation/DictationFidelityGuard.h"
#include "app/dictation/DictationRecognitionHints.h"
#include "app/dictation/DictationReplyText.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace corvane {
namespace {

TEST(DictationReplyTextTest, UnwrapsFencesAndJsonReplies)
{
    struct Case {
        // The optional separates two outcomes: nullopt means the reply is not a recognised object,
        // while an empty string means it was recognised but held no usable text. QString equality
        // treats null and empty strings as equal, so QString() here matches either.
        const char* reply;
        std::optional<QString> extracted;
    };
    // A "text" field alone is not enough: the second row is accepted because "noteTitle" is also
    // there, and the fifth, with "text" only, is not. Within an accepted object a blank or
    // non-string field is passed over, so the number 3 gives way to "from text". Broken JSON,
    // arrays and plain words yield nullopt.
    const Case cases[] = {
        { "```json\n{\"enhancedText\": \"Hello there.\"}\n```", QStringLiteral("Hello there.") },
        { R"({"noteTitle": "T", "text": "  word  "})", QStringLiteral("word") },
        { R"({"enhancedText": "", "rawText": " "})", QString() },
        { R"({"enhancedText": 3, "text": "from text"})", QStringLiteral("from text") },
        { R"({"text": "no marker key"})", std::nullopt },
        { R"({"enhancedText": "unterminated")", std::nullopt },
        { "[1, 2]", std::nullopt },
        { "plain words", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationReplyText::extractEnhancedText(QString::fromUtf8(c.reply)), c.extracted) << c.reply;

    // Whitespace outside the fence must not hide it, and the newlines inside go with it. Other
    // Markdown, such as the bold marks in the next check, is left in place.
    EXPECT_EQ(DictationReplyText::cleanModelReply(QStringLiteral("  ```\nfenced\n```  ")), QStringLiteral("fenced"));
    EXPECT_EQ(DictationReplyText::cleanModelReply(QStringLiteral("  **kept** ")), QStringLiteral("**kept**"));
}

TEST(DictationReplyTextTest, ChoosesPrimaryThenFallback)
{
    using R = DictationReplyText;
    // A usable primary wins over the fallback and comes back trimmed.
    EXPECT_EQ(R::chooseEnhancedText(QStringLiteral(" Hi. "), QStringLiteral("other")), QStringLiteral("Hi."));
    EXPECT_EQ(R::chooseEnhancedText(QStringLiteral(R"({"text": "x"})")), QStringLiteral(R"({"text": "x"})"))
        << "an object without the marker keys is the reply itself";
    EXPECT_EQ(R::chooseEnhancedText(QStringLiteral(R"({"enhancedText": ""})"), QStringLiteral("fallback")),
        QStringLiteral("fallback"))
        << "a primary holding only empty fields falls through";
    // Compare the case above: an empty extraction from the primary moves on to the fallback, but
    // after the fallback there is nowhere left to go, so its empty text is the answer.
    EXPECT_EQ(R::chooseEnhancedText(std::nullopt, QStringLiteral(R"({"enhancedText": " "})")), QString())
        << "an extracted fallback is taken even when empty";
    EXPECT_EQ(R::chooseEnhancedText(std::nullopt, std::nullopt), QString());
    EXPECT_EQ(R::chooseEnhancedText(QStringLiteral("  "), QStringLiteral("  ")), QString());
}

TEST(DictationReplyTextTest, CountsWords)
{
    // Bracketed numbers are not counted, so the first row gives one, two, three, four. A hyphen
    // separates words, punctuation alone counts as nothing, and a bare number such as 42 is a
    // word. The accented and Cyrillic rows would break under ASCII-only letter tests.
    const std::pair<const char*, int> cases[] = {
        { "one [3] two three [2.1] four", 4 },
        { "well-known", 2 },
        { "?! ... ,", 0 },
        { "", 0 },
        { "Привет мир 42", 3 },
        { "naïve café", 2 },
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(DictationReplyText::wordCount(QString::fromUtf8(text)), count) << text;
}

TEST(DictationFidelityGuardTest, JudgesCandidates)
{
    struct Case {
        const char* raw;
        // Both a missing candidate and an empty one are rejected without a reason, which tells
        // them apart from a candidate rejected for its content.
        std::optional<const char*> candidate;
        bool rejected;
        std::optional<QString> reason;
    };
    const QString changed = QStringLiteral("critical_content_changed");
    const QString expansion = QStringLiteral("suspicious-expansion");
    // Case, digit grouping, apostrophe style and the minus sign may vary; numbers, number words,
    // negations and Latin words within Cyrillic text may not. The comma counts when it touches the
    // negation, as in "нет, спасибо", but not after "надо". A changed name such as Anna to Anne
    // passes. For the two-word raw text, ten added words are accepted and eleven are a suspicious
    // expansion.
    const Case cases[] = {
        { "call me at 5 pm", "Call me at 5 PM.", false, std::nullopt },
        { "it costs 1 500 ₽", "It costs 1500 ₽.", false, std::nullopt },
        { "meet at 10", "meet at 11", true, changed },
        { "I don't want it", "I want it", true, changed },
        { "I don’t want it", "I don't want it.", false, std::nullopt },
        { "нет, спасибо", "Нет спасибо", true, changed },
        { "не надо, спасибо", "Не надо спасибо.", false, std::nullopt },
        { "открой Figma", "открой Фигму", true, changed },
        { "я пишу в Slack", "я пишу в Slack-е", true, changed },
        { "send the report to Anna", "Send the report to Anne.", false, std::nullopt },
        { "buy three apples", "buy four apples", true, changed },
        { "hello there", "hello there a b c d e f g h i j", false, std::nullopt },
        { "hello there", "hello there a b c d e f g h i j k", true, expansion },
        { "hello there", R"({"enhancedText": "Hello there."})", false, std::nullopt },
        { " hello ", "", true, std::nullopt },
        { " hello ", std::nullopt, true, std::nullopt },
        { "   ", "Something", true, changed },
        { "pay −5 now", "Pay -5 now.", false, std::nullopt },
    };
    for (const Case& c : cases) {
        // The explicit std::optional is needed because QString and nullopt have no common type for
        // the conditional operator.
        const std::optional<QString> candidate
            = c.candidate ? std::optional<QString>(QString::fromUtf8(*c.candidate)) : std::nullopt;
        const auto verdict = DictationFidelityGuard::evaluate(QString::fromUtf8(c.raw), candidate);
        EXPECT_EQ(verdict.rejected, c.rejected) << c.raw << " -> " << c.candidate.value_or("(none)");
        EXPECT_EQ(verdict.reason, c.reason) << c.raw;
        if (c.rejected) {
            // A rejection falls back to the trimmed raw text, so " hello " yields "hello" and a
            // blank raw text yields an empty string.
            EXPECT_EQ(verdict.text, QString::fromUtf8(c.raw).trimmed()) << c.raw;
        }
    }
    // An accepted JSON reply must deliver the unwrapped sentence, not the JSON that was passed in.
    EXPECT_EQ(DictationFidelityGuard::evaluate(
                  QStringLiteral("hello there"), QStringLiteral(R"({"enhancedText": "Hello there."})"))
                  .text,
        QStringLiteral("Hello there."));
}

TEST(DictationFidelityGuardTest, ContextAndPunctuationUseUtf16Offsets)
{
    // "𝐀" is two UTF-16 units: offsets after it must still line up.
    const QString text = QStringLiteral("𝐀 no, 12 apples");
    const auto words = DictationFidelityGuard::words(DictationFidelityGuard::wordPattern(), text);
    // The comma sits at unit 5: two units for the letter, a space, then "no". Counting the letter
    // as one character would look at unit 4, the "o", and find no mark.
    const auto marks = DictationFidelityGuard::negationPunctuation(text, words);
    // A fatal assertion, since the next line indexes the list.
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0].second, QStringLiteral(","));
    const auto tokens = DictationFidelityGuard::criticalTokens(text, words);
    ASSERT_FALSE(tokens.isEmpty());
    // A token holds its kind, its value, up to two words before it and the word after it, so a
    // number that moves to another noun can be noticed. The left context is cut from the text by
    // offsets, which is why the wide letter matters here too.
    EXPECT_EQ(tokens[0], (QStringList { "digits", "12", QStringLiteral("𝐀 no"), "apples" }));
}

// Text below U+0300 is scanned by hand; the patterns' own matches are the
// reference, on every such character and on random texts of the characters
// that matter to them.
TEST(DictationFidelityGuardTest, HandScansMatchThePatternsBelowCombiningMarks)
{
    // Positions are kept beside the matched text, so a scan that finds the right words at the
    // wrong offsets fails as well.
    const auto viaPattern = [](const QRegularExpression& pattern, const QString& text) {
        QList<std::pair<qsizetype, QString>> found;
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            found.append({ m.capturedStart(0), m.captured(0) });
        }
        return found;
    };
    const auto viaGuard = [](const QRegularExpression& pattern, const QString& text) {
        QList<std::pair<qsizetype, QString>> found;
        for (const auto& w : DictationFidelityGuard::words(pattern, text))
            found.append({ w.start, w.value });
        return found;
    };
    // Splitting on runs of anything but letters, marks and numbers gives the reference word count.
    const QRegularExpression separator(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"));
    const auto check = [&](const QString& text) {
        // The precondition of the comparison. ASSERT leaves just this lambda, so the calling loops
        // go on with the next text.
        ASSERT_TRUE(DictationReplyText::isBelowCombiningMarks(text));
        for (const QRegularExpression* pattern :
            { &DictationFidelityGuard::wordPattern(), &DictationFidelityGuard::numberPattern() }) {
            EXPECT_EQ(viaGuard(*pattern, text), viaPattern(*pattern, text)) << qPrintable(text);
        }
        // Cyrillic starts at U+0400, so no run can occur in these texts.
        EXPECT_FALSE(DictationFidelityGuard::cyrillicRunPattern().match(text).hasMatch());
        // wordCount drops bracketed numbers, but the plain split would count the 3 in "[3]", so
        // texts with an opening bracket are left out.
        if (!text.contains(u'[')) {
            EXPECT_EQ(DictationReplyText::wordCount(text), text.split(separator, Qt::SkipEmptyParts).size())
                << qPrintable(text);
        }
    };
    // Places each character between a letter and a digit, after a space, doubled, and before a
    // number. A full stop, for example, gives "a.1 ..22". NUL is skipped by starting at 1.
    for (char16_t c = 1; c < 0x300; ++c)
        check(QStringLiteral("a") + QChar(c) + QStringLiteral("1 ") + QChar(c) + QChar(c) + QStringLiteral("22"));
    const QString alphabet = QStringLiteral("aZé'\u2019 \u00a0\t1092\u00b2\u00bd+-$\u00a3\u00a5%\u00b0.,:/x");
    // The fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Lengths run from 0 to 23, so empty texts are covered too.
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i)
            text += alphabet[qsizetype(random() % alphabet.size())];
        // Left in, this apostrophe would fail the precondition at the start of check.
        text.remove(QChar(0x2019)); // above U+0300
        check(text);
    }
}

// The marks beside a negation are found by hand; the pattern's matches are
// the reference.
TEST(DictationFidelityGuardTest, PunctuationMatchesItsPattern)
{
    // Joins the matches into one string, the form in which punctuation() returns its marks.
    const auto viaPattern = [](const QString& text) {
        QString marks;
        for (auto it = DictationFidelityGuard::punctuationPattern().globalMatch(text); it.hasNext();)
            marks += it.next().captured(0);
        return marks;
    };
    // Covers an empty string, dashes and an ellipsis, marks beside surrogate pairs, and non-ASCII
    // marks. U+3002 lies beyond the sweep at the end of this test, so it is checked here.
    for (const QString& text : { QString(), QStringLiteral("no, not; ever!"), QStringLiteral("a\u2014b\u2013c...?"),
             QStringLiteral("\U0001D400,\U0001D400:"), QStringLiteral("\u00bf\u00a1\u061f\u3002\u2026 x") }) {
        EXPECT_EQ(DictationFidelityGuard::punctuation(text, 0, text.size()), viaPattern(text)) << qPrintable(text);
    }
    const QString text = QStringLiteral("a, b; c");
    // The semicolon at index 4 stays outside the range, so just the comma is returned.
    EXPECT_EQ(DictationFidelityGuard::punctuation(text, 1, 3), QStringLiteral(","));
    EXPECT_EQ(DictationFidelityGuard::punctuation(text, 3, 1), QString());
    // The text has seven units. A range reaching past its end gives nothing; it is not shortened
    // to fit, which would have returned ",;".
    EXPECT_EQ(DictationFidelityGuard::punctuation(text, 0, 99), QString());
    for (char16_t c = 1; c < 0x3000; ++c) {
        const QString one(QChar { c });
        EXPECT_EQ(DictationFidelityGuard::punctuation(one, 0, 1), viaPattern(one)) << int(c);
    }
}

// ASCII text is lowered letter by letter; the verdicts are those of Unicode
// lowering.
TEST(DictationFidelityGuardTest, CaseDoesNotChangeTheVerdict)
{
    for (char16_t c = 1; c < 0x80; ++c) {
        const QString upper = QStringLiteral("Don't pay ") + QChar(c) + QStringLiteral(" 10 DOLLARS");
        const QString lower = upper.toLower();
        // Both directions are tested because the first argument is the raw text and the second the
        // candidate, and the two need not be treated alike.
        EXPECT_TRUE(DictationFidelityGuard::preservesCriticalContent(upper, lower)) << int(c);
        EXPECT_TRUE(DictationFidelityGuard::preservesCriticalContent(lower, upper)) << int(c);
    }
    // Counterchecks in capitals: a lost negation and a changed number word must still be caught,
    // or a guard that accepted everything would pass the loop above.
    EXPECT_FALSE(
        DictationFidelityGuard::preservesCriticalContent(QStringLiteral("DON'T PAY 10"), QStringLiteral("Do pay 10")));
    EXPECT_FALSE(DictationFidelityGuard::preservesCriticalContent(
        QStringLiteral("PAY TEN NOW"), QStringLiteral("pay eleven now")));
}

TEST(DictationRecognitionHintsTest, LanguageFromTheSetting)
{
    using Mode = DictationRecognitionHints::Telemetry::LanguageMode;
    // The setting is trimmed and lowercased, and short codes such as "en" and "yue" are taken. A
    // full name or a code with a region is not shortened to "en"; it falls back to automatic
    // detection with no language set.
    const std::tuple<std::optional<QString>, std::optional<QString>, Mode> cases[] = {
        { std::nullopt, std::nullopt, Mode::autoDetect },
        { QStringLiteral("Auto "), std::nullopt, Mode::autoDetect },
        { QStringLiteral("EN"), QStringLiteral("en"), Mode::explicitLanguage },
        { QStringLiteral(" yue\n"), QStringLiteral("yue"), Mode::explicitLanguage },
        { QStringLiteral("english"), std::nullopt, Mode::autoDetect },
        { QStringLiteral("en-US"), std::nullopt, Mode::autoDetect },
    };
    for (const auto& [setting, language, mode] : cases) {
        const DictationRecognitionHints hints(setting, {});
        EXPECT_EQ(hints.language, language) << setting.value_or("(none)").toStdString();
        EXPECT_EQ(hints.telemetry.languageMode, mode);
    }
}

TEST(DictationRecognitionHintsTest, TermsAreFilteredAndCapped)
{
    // Ten terms go in and four remain. Duplicates are found without regard to case and the first
    // spelling stays. The five-word phrase and the terms with a line break, digits alone, a comma
    // or a question mark are dropped, and inner runs of spaces shrink to one.
    const DictationRecognitionHints duplicates(std::nullopt,
        { "Kubernetes", "kubernetes", "K8s", "one two three four five", "line\nbreak", "2024", "a, b", "why?",
            "  spaced   out  ", "O’Brien & Co." });
    EXPECT_EQ(duplicates.prompt, QStringLiteral("Kubernetes, K8s, spaced out, O’Brien & Co."));
    EXPECT_EQ(duplicates.telemetry.hintCount, 4);
    // The size is in UTF-8 bytes, not characters: the curly apostrophe alone takes three.
    EXPECT_EQ(duplicates.telemetry.promptBytes, duplicates.prompt->toUtf8().size());

    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QStringLiteral("term%1").arg(i);
    // The first sixteen terms need only 86 bytes plus 30 for separators, 116 in all, so it is the
    // count limit that cuts the list, at term15.
    const DictationRecognitionHints capped(std::nullopt, twenty);
    EXPECT_EQ(capped.telemetry.hintCount, 16);
    EXPECT_TRUE(capped.prompt->endsWith(QStringLiteral("term15")));

    // 7 terms of 26 bytes take 7 * 26 + 6 * 2 = 194 bytes; a 60-character
    // term would pass 224 and is skipped, a short one still fits.
    QStringList near;
    for (int i = 0; i < 7; ++i)
        near << QStringLiteral("abcdefghijklmnopqrstuvwxy%1").arg(i);
    // With its separator the long term would bring the prompt to 194 + 2 + 60 = 256 bytes, while
    // "short" brings it to 194 + 2 + 5 = 201. A term that does not fit must not end the scan.
    near << QStringLiteral("x").repeated(30) + QStringLiteral(" ") + QStringLiteral("y").repeated(29) << "short";
    const DictationRecognitionHints bytes(std::nullopt, near);
    EXPECT_EQ(bytes.telemetry.hintCount, 8);
    EXPECT_TRUE(bytes.prompt->endsWith(QStringLiteral(", short")));
    EXPECT_LE(bytes.telemetry.promptBytes, 224);

    const DictationRecognitionHints none(QStringLiteral("en"), {});
    // Without terms the prompt is absent, not an empty string, while the telemetry still reports
    // zero counts.
    EXPECT_EQ(none.prompt, std::nullopt);
    // Comparing the whole map catches an extra field as well as a missing one.
    EXPECT_EQ(none.telemetry.fields(),
        (QMap<QString, QString> { { "recognition_hints_version", "1" }, { "recognition_hints_stage", "prepared" },
            { "language_mode", "explicit" }, { "hint_count", "0" }, { "prompt_bytes", "0" } }));
}

TEST(DictationEnhancementDeliveryTest, TelemetryByMode)
{
    using D = DictationEnhancementDelivery;
    // Aggregate initialisation follows the declaration order of the members, so reordering them
    // changes what these values mean.
    D delivery { "x", D::Kind::raw, "client_guard", QStringLiteral("critical_content_changed"),
        QStringLiteral("critical_content_changed"), 3 };
    // The map is compared in full, which also shows that the delivered text "x" does not reach the
    // telemetry.
    EXPECT_EQ(delivery.telemetry(D::Mode::delivered),
        (QMap<QString, QString> { { "enhancement_result", "raw" }, { "enhancement_result_source", "client_guard" },
            { "delivery_policy_version", "raw-enhanced-v1" }, { "enhancement_fallback", "critical_content_changed" },
            { "server_dictation_policy_version", "3" }, { "delivery_outcome", "delivered_raw" } }));
    // A version out of range is left out of the map, not clamped or sent as it is.
    for (const qint64 outOfRange : { qint64(-1), qint64(2'000'000) }) {
        delivery.serverPolicyVersion = outOfRange;
        EXPECT_FALSE(delivery.telemetry(D::Mode::omitted).contains("server_dictation_policy_version"));
    }
    // The omitted mode has no outcome key at all. In the notDelivered mode the outcome is
    // "not_delivered", even though the kind is still raw.
    EXPECT_FALSE(delivery.telemetry(D::Mode::omitted).contains("delivery_outcome"));
    EXPECT_EQ(delivery.telemetry(D::Mode::notDelivered).value("delivery_outcome"), "not_delivered");
    delivery.kind = D::Kind::unknown;
    // An unknown kind is reported bare, without the "delivered_" prefix that raw and enhanced get.
    EXPECT_EQ(delivery.telemetry(D::Mode::delivered).value("delivery_outcome"), "unknown");
    delivery.kind = D::Kind::enhanced;
    EXPECT_EQ(delivery.telemetry(D::Mode::delivered).value("delivery_outcome"), "delivered_enhanced");
    EXPECT_EQ(D::unreported().source, "unreported");
}

} // namespace
} // namespace corvane
