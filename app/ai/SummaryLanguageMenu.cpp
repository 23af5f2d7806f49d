/*
 * Builds the summary-language menu as a plain value from the current language and the catalog. The
 * popular entries are gathered first and their raw codes remembered, so the later walk over the
 * whole language table can leave them out of the remaining list. Both lists take their titles from
 * one table of names, which is filled on first use and indexed by position in the language table.
 */
#include "app/ai/SummaryLanguageMenu.h"

#include "core/util/LocalizedText.h"

#include <QSet>

#include <array>

namespace corvane {

namespace {

constexpr auto& kLanguageCases = RawEnumTraits<SpeechLanguage>::values;

// A language's own name never depends on the interface language, and asking
// the locale data for a hundred of them on every draw is slow: each is read
// once.
const QString& summaryMenuLanguageName(std::size_t index)
{
    static const std::array<QString, kLanguageCases.size()> names = [] {
        std::array<QString, kLanguageCases.size()> out;
        for (std::size_t i = 0; i < kLanguageCases.size(); ++i) {
            // The slot of the automatic value stays an empty string; buildLanguageMenu gives that
            // entry a localized title of its own.
            if (kLanguageCases[i].value != SpeechLanguage::automatic)
                out[i] = flag(kLanguageCases[i].value) + u' ' + displayName(kLanguageCases[i].value);
        }
        return out;
    }();
    return names[index];
}

// A value missing from the table yields 0, so the result can always index the table of names.
std::size_t summaryMenuIndexOf(SpeechLanguage language)
{
    for (std::size_t i = 0; i < kLanguageCases.size(); ++i) {
        if (kLanguageCases[i].value == language)
            return i;
    }
    return 0;
}

} // namespace

SummaryLanguageMenu buildLanguageMenu(SpeechLanguage current, const TranscriptionLanguageCatalog& catalog)
{
    const QString currentRaw = toRaw(current);
    SummaryLanguageMenu menu;
    menu.label = current == SpeechLanguage::automatic ? localizedKey("summary.picker_auto_language", "Auto")
                                                      : displayName(current);
    menu.automatic = { SpeechLanguage::automatic,
        flag(SpeechLanguage::automatic) + u' ' + localizedKey("other.auto_detect", "Auto-detect"),
        currentRaw == toRaw(SpeechLanguage::automatic) };

    const QList<SpeechLanguage> popular
        = visibleLanguages(TranscriptionProviderType::cloud, TranscriptionLanguagePlatform::macOS, catalog);
    QSet<QString> popularCodes;
    menu.popular.reserve(popular.size());
    for (SpeechLanguage language : popular) {
        const QString raw = toRaw(language);
        popularCodes.insert(raw);
        menu.popular.append({ language, summaryMenuLanguageName(summaryMenuIndexOf(language)), raw == currentRaw });
    }

    menu.moreTitle = localizedKey("summary.menu_more_languages", "More...");
    menu.more.reserve(qsizetype(kLanguageCases.size()));
    // Keeps table order: with automatic, A, B, C in the table and B popular, this list becomes A,
    // C.
    for (std::size_t i = 0; i < kLanguageCases.size(); ++i) {
        const SpeechLanguage language = kLanguageCases[i].value;
        if (language == SpeechLanguage::automatic)
            continue;
        // The length is passed explicitly, so the conversion does not rely on a terminating zero.
        const QString raw = QString::fromLatin1(kLanguageCases[i].raw.data(), qsizetype(kLanguageCases[i].raw.size()));
        if (popularCodes.contains(raw))
            continue;
        menu.more.append({ language, summaryMenuLanguageName(i), raw == currentRaw });
    }
    return menu;
}

} // namespace corvane
