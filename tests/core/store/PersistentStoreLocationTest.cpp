/*
 * Checks how an identifier and a support directory turn into store paths, and what makes two
 * resolved locations differ. One test runs a table of identifiers through resolve and compares
 * four fields of the result; the other varies one input or one field at a time.
 */
#include "core/store/PersistentStoreLocation.h"

#include <gtest/gtest.h>

namespace corvane {

namespace {

struct LocationCase {
    const char* name;
    std::optional<QString> identifier;
    QString store;
    QString mirror;
    bool isRelease;
    QStringList legacy;
};

} // namespace

TEST(PersistentStoreLocation, ResolvesEachKindOfIdentifier)
{
    const QString support = QStringLiteral("/home/u/.local/share");
    // The identifier names the folder as spelled, so the debug one ends in
    // io.velbor.lumenscribe.debug/default.store. Only the exact release spelling sets isRelease
    // and lists legacy paths, which lie directly under support: LumenScribe with capitals gets
    // neither.
    const LocationCase cases[] = {
        { "release", QStringLiteral("io.velbor.lumenscribe"), support + "/io.velbor.lumenscribe/default.store",
            support + "/io.velbor.lumenscribe/Corvane/Corvane.store", true,
            { support + "/default.store", support + "/Corvane/Corvane.store" } },
        { "debug", QStringLiteral("io.velbor.lumenscribe.debug"), support + "/io.velbor.lumenscribe.debug/default.store",
            support + "/io.velbor.lumenscribe.debug/Corvane/Corvane.store", false, {} },
        { "other letter case", QStringLiteral("io.velbor.LumenScribe"), support + "/io.velbor.LumenScribe/default.store",
            support + "/io.velbor.LumenScribe/Corvane/Corvane.store", false, {} },
        { "no identifier", std::nullopt, support + "/unidentified-bundle/default.store",
            support + "/unidentified-bundle/Corvane/Corvane.store", false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto location = PersistentStoreLocation::resolve(c.identifier, support);
        EXPECT_EQ(location.store, c.store);
        EXPECT_EQ(location.mirror, c.mirror);
        EXPECT_EQ(location.isReleaseStore, c.isRelease);
        EXPECT_EQ(location.legacyStores, c.legacy);
    }
}

TEST(PersistentStoreLocation, EqualOnlyFieldByField)
{
    const auto a = PersistentStoreLocation::resolve(QStringLiteral("io.velbor.lumenscribe"), QStringLiteral("/s"));
    EXPECT_EQ(a, PersistentStoreLocation::resolve(QStringLiteral("io.velbor.lumenscribe"), QStringLiteral("/s")));
    EXPECT_NE(a, PersistentStoreLocation::resolve(QStringLiteral("io.velbor.lumenscribe"), QStringLiteral("/t")));
    auto b = a;
    // Only the order of the two legacy paths changes, so the list compares as a sequence. Indexing
    // relies on the release identifier, since other identifiers resolve to an empty list.
    b.legacyStores = { a.legacyStores[1], a.legacyStores[0] };
    EXPECT_NE(a, b);
    EXPECT_EQ(PersistentStoreLocation::releaseBundleIdentifier, QStringLiteral("io.velbor.lumenscribe"));
}

} // namespace corvane
