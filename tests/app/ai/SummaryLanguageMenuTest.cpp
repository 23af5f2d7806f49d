/*
 * Tests the language menu that buildLanguageMenu produces, both over the shared catalogue and over
 * small catalogues made here. The helpers flatten a menu into plain string lists, so that order,
 * section and check marks can be compared in a single assertion. The first test varies the current
 * language and checks label, titles and sections. The second keeps Japanese current and varies the
 * catalogue, to show which codes reach the popular list and that the rest land under "more".
 */
#include "app/ai/SummaryLanguageMenu.h"

#include <QSet>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Wraps one cloud model for macOS in a catalogue, so the two code lists are the only thing that
// differs between cases.
TranscriptionLanguageCatalog languageMenuCatalog(QStringList supported, QStringList visible)
{
    TranscriptionLanguageModelDefinition cloud;
    cloud.id = QStringLiteral("cloud-test");
    cloud.provider = QStringLiteral("Cloud");
    cloud.platform = TranscriptionLanguagePlatform::macOS;
    cloud.supportedLanguageCodes = std::move(supported);
    cloud.defaultVisibleLanguageCodes = std::move(visible);
    return TranscriptionLanguageCatalog({ cloud });
}

QStringList languageMenuCodes(const QList<SummaryLanguageMenuEntry>& entries)
{
    QStringList out;
    for (const SummaryLanguageMenuEntry& entry : entries)
        out << toRaw(entry.language);
    return out;
}

// Prefixes each checked entry with its section and gathers them from the whole menu. Comparing
// with a one-element list therefore also fails when nothing is checked or when a language is
// checked twice.
QStringList languageMenuChecked(const SummaryLanguageMenu& menu)
{
    QStringList out;
    if (menu.automatic.checked)
        out << QStringLiteral("top:auto");
    for (const SummaryLanguageMenuEntry& entry : menu.popular)
        if (entry.checked)
            out << QStringLiteral("top:") + toRaw(entry.language);
    for (const SummaryLanguageMenuEntry& entry : menu.more)
        if (entry.checked)
            out << QStringLiteral("more:") + toRaw(entry.language);
    return out;
}

// Over the real catalogue: its cloud model lists twelve languages.
TEST(SummaryLanguageMenu, LabelChecksAndSections)
{
    struct Case {
        SpeechLanguage current;
        QString label;
        QStringList checked;
    };
    const Case cases[] = {
        { SpeechLanguage::automatic, QStringLiteral("Auto"), { "top:auto" } },
        { SpeechLanguage::german, QStringLiteral("Deutsch"), { "top:de" } },
        { SpeechLanguage::welsh, QStringLiteral("Cymraeg"), { "more:cy" } },
    };
    const QStringList popular = TranscriptionLanguageCatalog::shared().defaultVisibleLanguageCodes(
        TranscriptionProviderType::cloud, TranscriptionLanguagePlatform::macOS);
    // The expected "top:de" and "more:cy" hold only while the shared catalogue shows German and
    // not Welsh by default, so the test stops here if that changes.
    ASSERT_TRUE(popular.contains("de"));
    ASSERT_FALSE(popular.contains("cy"));
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.current).toStdString());
        const SummaryLanguageMenu menu = buildLanguageMenu(c.current);
        EXPECT_EQ(menu.label, c.label);
        EXPECT_EQ(languageMenuChecked(menu), c.checked);
        EXPECT_EQ(menu.automatic.language, SpeechLanguage::automatic);
        EXPECT_EQ(menu.automatic.title, flag(SpeechLanguage::automatic) + QStringLiteral(" Auto-detect"));
        EXPECT_EQ(languageMenuCodes(menu.popular), popular);
        EXPECT_EQ(menu.moreTitle, QStringLiteral("More..."));
        // Every language once, in declaration order, none of the popular ones.
        const QStringList more = languageMenuCodes(menu.more);
        // The automatic entry is not part of the 100; it sits in its own field.
        EXPECT_EQ(more.size() + popular.size(), 100);
        EXPECT_EQ(more.first(), QStringLiteral("af"));
        EXPECT_EQ(more.last(), QStringLiteral("yue"));
        EXPECT_LT(more.indexOf("ps"), more.indexOf("ro"));
        for (const QString& code : popular)
            EXPECT_FALSE(more.contains(code)) << code.toStdString();
    }
    const SummaryLanguageMenu german = buildLanguageMenu(SpeechLanguage::german);
    const auto entry = std::find_if(german.popular.begin(), german.popular.end(),
        [](const SummaryLanguageMenuEntry& e) { return e.language == SpeechLanguage::german; });
    // Must be fatal, since the next line dereferences the iterator.
    ASSERT_NE(entry, german.popular.end());
    EXPECT_EQ(entry->title, flag(SpeechLanguage::german) + QStringLiteral(" Deutsch"));
}

TEST(SummaryLanguageMenu, PopularListFollowsTheCatalogue)
{
    struct Case {
        const char* name;
        QStringList supported;
        QStringList visible;
        QStringList popular;
    };
    // Visible codes win and keep their order; supported ones step in only when that list is empty.
    // In the last case "en-US" is dropped rather than shortened to "en", and the supported "en"
    // isn't added because "ja" and the others make the visible list non-empty.
    const Case cases[] = {
        { "default-visible codes", { "en", "de", "fr" }, { "fr", "en" }, { "fr", "en" } },
        { "no default-visible codes: the supported ones", { "de", "xx", "pt", "ps" }, {}, { "de", "pt", "ps" } },
        { "neither", {}, {}, {} },
        { "unknown codes leave no entry", { "en" }, { "klingon", "en-US", "ja" }, { "ja" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TranscriptionLanguageCatalog catalog = languageMenuCatalog(c.supported, c.visible);
        const SummaryLanguageMenu menu = buildLanguageMenu(SpeechLanguage::japanese, catalog);
        EXPECT_EQ(languageMenuCodes(menu.popular), c.popular);
        // Languages not popular move to "more": three popular codes leave 97, none leaves all 100.
        EXPECT_EQ(menu.more.size(), 100 - c.popular.size());
        // Japanese is popular only in the last case, giving "top:ja"; the others expect "more:ja",
        // even where the catalogue doesn't list it.
        EXPECT_EQ(languageMenuChecked(menu),
            QStringList { (c.popular.contains("ja") ? QStringLiteral("top:") : QStringLiteral("more:")) + "ja" });
    }
}

} // namespace
} // namespace corvane
