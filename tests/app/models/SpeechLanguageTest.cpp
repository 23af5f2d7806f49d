/*
 * Checks the list of speech languages, how language codes map to it, the names and flags shown for
 * it, and how a catalogue's code lists become languages. Two kinds of code lookup are at work: the
 * raw value, which must match exactly, and the lenient one, which accepts regional codes and falls
 * back to automatic.
 */
#include "app/models/SpeechLanguage.h"

#include <QSet>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SpeechLanguage, HundredLanguagesAfterAutomatic)
{
    const auto cases = allCases<SpeechLanguage>();
    ASSERT_EQ(cases.size(), 101u);
    EXPECT_EQ(cases.front(), SpeechLanguage::automatic);
    EXPECT_EQ(toRaw(SpeechLanguage::automatic), QStringLiteral("auto"));
    EXPECT_EQ(cases.back(), SpeechLanguage::chinese);
    // Javanese goes by "jw" here, and the ISO code "jv" is not accepted as another spelling.
    EXPECT_EQ(toRaw(SpeechLanguage::javanese), QStringLiteral("jw"));
    EXPECT_EQ(fromRaw<SpeechLanguage>(u"jv"), std::nullopt);
    EXPECT_EQ(fromRaw<SpeechLanguage>(u"EN"), std::nullopt);
    // Some codes have three letters, so code must not assume a length of two.
    EXPECT_EQ(toRaw(SpeechLanguage::hawaiian), QStringLiteral("haw"));
    EXPECT_EQ(toRaw(SpeechLanguage::cantonese), QStringLiteral("yue"));
    // The set merges equal codes, so 101 entries prove that no two languages share one.
    QSet<QString> codes;
    for (SpeechLanguage l : cases)
        codes.insert(toRaw(l));
    EXPECT_EQ(codes.size(), 101);
}

TEST(SpeechLanguage, FromLanguageCodeIsLenient)
{
    // The first non-empty part between hyphens is looked up in lower case: "en-US" gives "en", and
    // "-de" gives "de". An underscore does not separate, so "pt_BR" is looked up whole and, like
    // other unknown codes, falls back to automatic.
    const QList<std::pair<QString, SpeechLanguage>> cases = {
        { "en", SpeechLanguage::english },
        { "en-US", SpeechLanguage::english },
        { "EN", SpeechLanguage::english },
        { "zh-Hant", SpeechLanguage::chinese },
        { "yue-HK", SpeechLanguage::cantonese },
        { "-de", SpeechLanguage::german },
        { "pt_BR", SpeechLanguage::automatic },
        { "", SpeechLanguage::automatic },
        { "-", SpeechLanguage::automatic },
        { "xx", SpeechLanguage::automatic },
        { "auto", SpeechLanguage::automatic },
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(fromLanguageCode(code), expected) << code.toStdString();
}

TEST(SpeechLanguage, NamesAndFlags)
{
    EXPECT_EQ(displayName(SpeechLanguage::german), QStringLiteral("Deutsch"));
    EXPECT_EQ(displayName(SpeechLanguage::french), QStringLiteral("Français"));
    EXPECT_FALSE(displayName(SpeechLanguage::automatic).isEmpty());
    EXPECT_EQ(flag(SpeechLanguage::automatic), QString::fromUcs4(U"\U0001F310"));
    // A flag is a sequence of code points, not one character: two for Germany, seven for Wales.
    // Portuguese gets the flag of Brazil.
    EXPECT_EQ(flag(SpeechLanguage::german), QString::fromUcs4(U"\U0001F1E9\U0001F1EA"));
    EXPECT_EQ(flag(SpeechLanguage::portuguese), QString::fromUcs4(U"\U0001F1E7\U0001F1F7"));
    EXPECT_EQ(flag(SpeechLanguage::welsh),
        QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F"));
    for (SpeechLanguage l : allCases<SpeechLanguage>())
        EXPECT_FALSE(displayName(l).isEmpty()) << toRaw(l).toStdString();
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(SpeechLanguage, CatalogueListsMapToLanguagesInOrder)
{
    // Catalogue codes are matched exactly, unlike in fromLanguageCode: "en-GB" is dropped instead
    // of becoming English, and so is "xx". What remains keeps its order and its duplicates, so the
    // cloud list gives French, German, French.
    const TranscriptionLanguageCatalog catalog({
        { QStringLiteral("cloud"), QStringLiteral("Cloud"), TranscriptionLanguagePlatform::shared,
            { "fr", "en-GB", "de", "fr" }, { "de", "xx" } },
        { QStringLiteral("local"), QStringLiteral("Local"), TranscriptionLanguagePlatform::shared, { "en", "jw" }, {} },
    });
    using L = SpeechLanguage;
    const auto cloud = TranscriptionProviderType::cloud;
    // Both entries are marked as shared and are still found when asked for macOS.
    const auto platform = TranscriptionLanguagePlatform::macOS;
    EXPECT_EQ(supportedLanguages(cloud, platform, catalog), QList<L>({ L::french, L::german, L::french }));
    EXPECT_EQ(visibleLanguages(cloud, platform, catalog), QList<L>({ L::german }));
    // An empty visible list shows every supported language.
    EXPECT_EQ(
        visibleLanguages(TranscriptionProviderType::local, platform, catalog), QList<L>({ L::english, L::javanese }));
}

} // namespace
} // namespace corvane
