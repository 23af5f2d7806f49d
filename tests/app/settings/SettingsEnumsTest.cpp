/*
 * Checks the text forms of the settings enums: the raw values that are stored, the names and icons
 * that are shown, and which sections are visible. Raw values are what the defaults store holds, so
 * changing one would make values that are already stored unreadable.
 */
#include "app/settings/SettingsEnums.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Covers the values that allCases lists for the type. fromRaw returns an optional, so a raw value
// that cannot be read back fails the comparison as well.
template <typename E> void expectRoundTrip()
{
    for (E value : allCases<E>())
        EXPECT_EQ(fromRaw<E>(toRaw(value)), value) << toRaw(value).toStdString();
}

TEST(SettingsEnums, RawValuesRoundTripAndMatchExactly)
{
    expectRoundTrip<AppLanguage>();
    expectRoundTrip<AppAccentColor>();
    expectRoundTrip<AppTheme>();
    expectRoundTrip<ChunkSource>();
    expectRoundTrip<APIEnvironment>();
    expectRoundTrip<SettingsSection>();

    // The raw text can differ from the enumerator's name, as "Mic" does for microphone. Matching
    // respects case and accepts no alternative spelling.
    EXPECT_EQ(fromRaw<ChunkSource>(u"Mic"), ChunkSource::microphone);
    EXPECT_EQ(fromRaw<ChunkSource>(u"mic"), std::nullopt);
    EXPECT_EQ(fromRaw<ChunkSource>(u"Microphone"), std::nullopt);
    EXPECT_EQ(fromRaw<SettingsSection>(u"Keyboard Shortcuts"), SettingsSection::hotkeys);
    EXPECT_EQ(fromRaw<SettingsSection>(u"keyboard shortcuts"), std::nullopt);
    EXPECT_EQ(fromRaw<AppLanguage>(u"de"), AppLanguage::german);
    EXPECT_EQ(fromRaw<AppTheme>(u"dark"), std::nullopt);
}

TEST(SettingsEnums, VisibleSectionsHideDeveloperAndTeamWithoutWorkspaces)
{
    const QList<SettingsSection> withoutTeams = visibleSections(false);
    // The size is asserted before at() is used, because an index out of range is a precondition
    // failure in QList.
    ASSERT_EQ(withoutTeams.size(), 11);
    EXPECT_EQ(withoutTeams.at(0), SettingsSection::account);
    EXPECT_EQ(withoutTeams.at(1), SettingsSection::appearance);
    EXPECT_FALSE(withoutTeams.contains(SettingsSection::developer));
    EXPECT_EQ(withoutTeams.last(), SettingsSection::about);

    const QList<SettingsSection> withTeams = visibleSections(true);
    ASSERT_EQ(withTeams.size(), 12);
    // Team is inserted at index 1, where Appearance stands without teams, which gives 11 + 1 = 12
    // sections. Developer is left out either way.
    EXPECT_EQ(withTeams.at(1), SettingsSection::team);
    EXPECT_FALSE(withTeams.contains(SettingsSection::developer));
}

TEST(SettingsEnums, NamesAndIcons)
{
    EXPECT_EQ(displayName(AppLanguage::german), QStringLiteral("Deutsch"));
    EXPECT_EQ(displayName(AppLanguage::russian), QStringLiteral("Русский"));
    // Languages are named in their own language, but the automatic choice has none, so only a
    // non-empty name is required.
    EXPECT_FALSE(displayName(AppLanguage::system).isEmpty());
    EXPECT_EQ(displayName(AppAccentColor::blue), QStringLiteral("Blue"));
    EXPECT_EQ(displayName(ChunkSource::microphone), QStringLiteral("Only your microphone"));
    EXPECT_EQ(icon(ChunkSource::smart), QStringLiteral("wand.and.stars"));
    EXPECT_EQ(icon(SettingsSection::hotkeys), QStringLiteral("keyboard.fill"));
    EXPECT_EQ(icon(SettingsSection::about), QStringLiteral("info.circle.fill"));
}

} // namespace
} // namespace corvane
