/*
 * Checks which languages a transcription provider offers on a platform, using a matching
 * definition where there is one and a built-in fallback otherwise. The tests build catalogs from a
 * temporary folder, from a hand-made list and from the compiled-in resources, then query them by
 * provider type and platform. Language codes are normalised before they are looked up, and a code
 * that is not supported resolves to "auto".
 */
#include "core/transcription-types/TranscriptionLanguageCatalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using P = TranscriptionProviderType;
constexpr auto macOS = TranscriptionLanguagePlatform::macOS;
constexpr auto iOS = TranscriptionLanguagePlatform::iOS;

TranscriptionLanguageModelDefinition def(
    QString id, QString provider, TranscriptionLanguagePlatform platform, QStringList codes, QStringList visible = {})
{
    return { std::move(id), std::move(provider), platform, std::move(codes), std::move(visible) };
}

// Compared as a list, so the order counts as well as the content. It serves both as the cloud
// fallback and as the visible default of the compiled-in cloud definition.
const QStringList kCloudFallback { "en", "es", "fr", "de", "it", "pt", "ru", "ja", "ko", "zh", "ar", "hi" };

} // namespace

TEST(TranscriptionLanguageCatalog, WithoutResourcesTheFallbacksApply)
{
    QTemporaryDir empty;
    const auto catalog = TranscriptionLanguageCatalog::load(empty.path());
    EXPECT_TRUE(catalog.definitions().isEmpty());
    EXPECT_EQ(catalog.supportedLanguageCodes(P::cloud, macOS), kCloudFallback);
    // The ask type has no list of its own here and gets the cloud one.
    EXPECT_EQ(catalog.supportedLanguageCodes(P::ask, macOS), kCloudFallback);
    const auto local = catalog.definition(P::local, macOS);
    // The id of the local fallback names the platform, while the cloud fallback checked below has
    // a plain id.
    EXPECT_EQ(local.id, "fallback-local-macOS");
    EXPECT_EQ(local.platform, macOS);
    EXPECT_EQ(local.supportedLanguageCodes.size(), 25);
    EXPECT_EQ(local.supportedLanguageCodes.last(), "sk");
    EXPECT_EQ(catalog.definition(P::cloud, iOS).id, "fallback-cloud");
}

TEST(TranscriptionLanguageCatalog, LoadsFromEitherPlaceAndSkipsBrokenFiles)
{
    QTemporaryDir bundle;
    // QFile does not create folders, so the subfolder has to exist before the second write.
    QDir(bundle.path()).mkdir("TranscriptionLanguageModels");
    // ASSERT_TRUE leaves only this lambda, not the test, so a failed open is recorded and the test
    // goes on. The file is flushed and closed when the lambda returns, before load() reads it.
    const auto write = [&](const QString& relative, const QByteArray& bytes) {
        QFile file(bundle.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The cloud model at the top of the bundle, the local one malformed (an
    // unknown platform) in the subfolder.
    write("cloud-nexara.json",
        R"({"id":"c","provider":"Cloud","platform":"macOS","supportedLanguageCodes":["en","ja"],)"
        R"("defaultVisibleLanguageCodes":["en"]})");
    write("TranscriptionLanguageModels/local-pocketsphinx-en-us.json",
        R"({"id":"l","provider":"Local","platform":"linux","supportedLanguageCodes":["en"],)"
        R"("defaultVisibleLanguageCodes":[]})");
    const auto catalog = TranscriptionLanguageCatalog::load(bundle.path());
    // The malformed file is skipped without spoiling the valid one, and the local query below then
    // lands on the fallback.
    ASSERT_EQ(catalog.definitions().size(), 1);
    EXPECT_EQ(catalog.definition(P::ask, macOS).id, "c");
    EXPECT_EQ(catalog.defaultVisibleLanguageCodes(P::cloud, macOS), QStringList { "en" });
    // A macOS definition is not lent to iOS, even when it is the only one for that provider.
    EXPECT_EQ(catalog.definition(P::cloud, iOS).id, "fallback-cloud");
    EXPECT_EQ(catalog.definition(P::local, macOS).id, "fallback-local-macOS");
}

TEST(TranscriptionLanguageCatalog, ExactPlatformWinsOverSharedAndProviderIsCaseSensitive)
{
    const auto shared = def("shared", "Cloud", TranscriptionLanguagePlatform::shared, { "en" });
    const auto mac = def("mac", "Cloud", macOS, { "en", "fr" });
    // Both orders are tried, so an exact match cannot win merely by coming first in the list.
    for (const auto& order : { QList { shared, mac }, QList { mac, shared } }) {
        const TranscriptionLanguageCatalog catalog(order);
        EXPECT_EQ(catalog.definition(P::cloud, macOS).id, "mac");
        EXPECT_EQ(catalog.definition(P::ask, macOS).id, "mac");
        EXPECT_EQ(catalog.definition(P::cloud, iOS).id, "shared");
    }
    // The provider "local" does not match "Local", so this definition is passed over.
    const TranscriptionLanguageCatalog lowerCase({ def("x", "local", macOS, { "en" }) });
    EXPECT_EQ(lowerCase.definition(P::local, macOS).id, "fallback-local-macOS");

    // An empty visible list means that all supported languages are visible.
    const TranscriptionLanguageCatalog empty({ def("v", "Local", macOS, { "en", "de" }, {}) });
    EXPECT_EQ(empty.defaultVisibleLanguageCodes(P::local, macOS), (QStringList { "en", "de" }));
}

TEST(TranscriptionLanguageCatalog, NormalisingSupportAndResolving)
{
    // With no definitions the fallbacks answer, which is why "ja" is refused for local and
    // accepted for cloud below.
    const TranscriptionLanguageCatalog catalog({});
    struct Case {
        std::optional<QString> code;
        std::optional<QString> normalized;
    };
    // The code is trimmed, lower-cased and cut at the first hyphen or underscore, so "zh-Hant-TW"
    // becomes "zh". Blank input gives nullopt, but "-x" gives an empty string, because nothing
    // stands before the hyphen.
    const Case normalizing[] = {
        { std::nullopt, std::nullopt },
        { "", std::nullopt },
        { " \n\t", std::nullopt },
        { "  AuTo \n", "auto" },
        { "en-US", "en" },
        { "en_us", "en" },
        { "zh-Hant-TW", "zh" },
        { "-x", "" },
    };
    for (const auto& c : normalizing)
        EXPECT_EQ(TranscriptionLanguageCatalog::normalizedLanguageCode(c.code), c.normalized)
            << c.code.value_or("<none>").toStdString();

    // No code, a blank one and "auto" in any case are accepted for every provider type.
    for (const auto type : allCases<TranscriptionProviderType>()) {
        for (const auto& code : { std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("  "),
                 std::optional<QString>(" AUTO ") })
            EXPECT_TRUE(catalog.isSupported(code, type, macOS));
    }
    EXPECT_TRUE(catalog.isSupported(QString("EN-us"), P::local, macOS));
    EXPECT_FALSE(catalog.isSupported(QString("ja"), P::local, macOS));
    EXPECT_TRUE(catalog.isSupported(QString("ja"), P::cloud, macOS));
    // "-x" normalises to an empty string, which is looked up in the list and not found; a blank
    // code normalises to nullopt and is accepted.
    EXPECT_FALSE(catalog.isSupported(QString("-x"), P::cloud, macOS));

    struct Resolve {
        std::optional<QString> code;
        TranscriptionProviderType type;
        const char* resolved;
    };
    // The result is the normalised code, not the input: "de-DE" gives "de" and "JA_jp" gives "ja".
    const Resolve resolving[] = {
        { "ja", P::local, "auto" },
        { "de-DE", P::local, "de" },
        { std::nullopt, P::cloud, "auto" },
        { "JA_jp", P::ask, "ja" },
        { "-x", P::cloud, "auto" },
    };
    for (const auto& c : resolving)
        EXPECT_EQ(catalog.resolvedLanguageCode(c.code, c.type, macOS), c.resolved);
}

TEST(TranscriptionLanguageCatalog, CompiledInResourcesOfferOnlyWhatTheEnginesRecognise)
{
    const auto& catalog = TranscriptionLanguageCatalog::shared();
    EXPECT_EQ(catalog.definitions().size(), 2);
    // The compiled-in local definition lists English alone, so "de" resolves to "auto" here
    // although the local fallback accepts it.
    EXPECT_EQ(catalog.supportedLanguageCodes(P::local, macOS), QStringList { "en" });
    EXPECT_EQ(catalog.resolvedLanguageCode(QString("de"), P::local, macOS), "auto");
    EXPECT_EQ(catalog.resolvedLanguageCode(QString("en-US"), P::local, macOS), "en");
    EXPECT_EQ(catalog.definition(P::cloud, macOS).id, "cloud-nexara");
    EXPECT_EQ(catalog.defaultVisibleLanguageCodes(P::ask, macOS), kCloudFallback);
}
