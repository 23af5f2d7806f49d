/*
 * Gives each speech language a display name and a flag, and turns language codes into enum values.
 * Names come from ICU, each in its own language; flags come from a table built once from region
 * codes. The enum's raw value is the language code, so it links ICU, the code lookup and the
 * catalog's lists. Unknown codes are dropped from lists, while a single lookup falls back to
 * automatic.
 */
#include "app/models/SpeechLanguage.h"

#include "core/util/LocalizedText.h"

#include <QHash>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corvane {

namespace {

// One row of the flag table, kept as plain data so that the whole table can be constexpr.
struct FlagRegion {
    SpeechLanguage language;
    // Two upper-case letters from A to Z; regionalIndicators does its arithmetic on them without
    // checking.
    const char* region;
};

// Region whose flag each language shows; automatic and Welsh have their own.
constexpr FlagRegion kFlagRegions[] = {
    { SpeechLanguage::afrikaans, "ZA" },
    { SpeechLanguage::amharic, "ET" },
    { SpeechLanguage::arabic, "SA" },
    { SpeechLanguage::assamese, "IN" },
    { SpeechLanguage::azerbaijani, "AZ" },
    { SpeechLanguage::bashkir, "RU" },
    { SpeechLanguage::belarusian, "BY" },
    { SpeechLanguage::bulgarian, "BG" },
    { SpeechLanguage::bengali, "BD" },
    { SpeechLanguage::tibetan, "CN" },
    { SpeechLanguage::breton, "FR" },
    { SpeechLanguage::bosnian, "BA" },
    { SpeechLanguage::catalan, "ES" },
    { SpeechLanguage::czech, "CZ" },
    { SpeechLanguage::danish, "DK" },
    { SpeechLanguage::german, "DE" },
    { SpeechLanguage::greek, "GR" },
    { SpeechLanguage::english, "US" },
    { SpeechLanguage::spanish, "ES" },
    { SpeechLanguage::estonian, "EE" },
    { SpeechLanguage::basque, "ES" },
    { SpeechLanguage::persian, "IR" },
    { SpeechLanguage::finnish, "FI" },
    { SpeechLanguage::faroese, "FO" },
    { SpeechLanguage::french, "FR" },
    { SpeechLanguage::galician, "ES" },
    { SpeechLanguage::gujarati, "IN" },
    { SpeechLanguage::hausa, "NG" },
    { SpeechLanguage::hawaiian, "US" },
    { SpeechLanguage::hebrew, "IL" },
    { SpeechLanguage::hindi, "IN" },
    { SpeechLanguage::croatian, "HR" },
    { SpeechLanguage::haitianCreole, "HT" },
    { SpeechLanguage::hungarian, "HU" },
    { SpeechLanguage::armenian, "AM" },
    { SpeechLanguage::indonesian, "ID" },
    { SpeechLanguage::icelandic, "IS" },
    { SpeechLanguage::italian, "IT" },
    { SpeechLanguage::japanese, "JP" },
    { SpeechLanguage::javanese, "ID" },
    { SpeechLanguage::georgian, "GE" },
    { SpeechLanguage::kazakh, "KZ" },
    { SpeechLanguage::khmer, "KH" },
    { SpeechLanguage::kannada, "IN" },
    { SpeechLanguage::korean, "KR" },
    { SpeechLanguage::latin, "VA" },
    { SpeechLanguage::luxembourgish, "LU" },
    { SpeechLanguage::lingala, "CD" },
    { SpeechLanguage::lao, "LA" },
    { SpeechLanguage::lithuanian, "LT" },
    { SpeechLanguage::latvian, "LV" },
    { SpeechLanguage::malagasy, "MG" },
    { SpeechLanguage::maori, "NZ" },
    { SpeechLanguage::macedonian, "MK" },
    { SpeechLanguage::malayalam, "IN" },
    { SpeechLanguage::mongolian, "MN" },
    { SpeechLanguage::marathi, "IN" },
    { SpeechLanguage::malay, "MY" },
    { SpeechLanguage::maltese, "MT" },
    { SpeechLanguage::myanmar, "MM" },
    { SpeechLanguage::nepali, "NP" },
    { SpeechLanguage::dutch, "NL" },
    { SpeechLanguage::nynorsk, "NO" },
    { SpeechLanguage::norwegian, "NO" },
    { SpeechLanguage::occitan, "FR" },
    { SpeechLanguage::punjabi, "IN" },
    { SpeechLanguage::polish, "PL" },
    { SpeechLanguage::portuguese, "BR" },
    { SpeechLanguage::pashto, "AF" },
    { SpeechLanguage::romanian, "RO" },
    { SpeechLanguage::russian, "RU" },
    { SpeechLanguage::sanskrit, "IN" },
    { SpeechLanguage::sindhi, "PK" },
    { SpeechLanguage::sinhala, "LK" },
    { SpeechLanguage::slovak, "SK" },
    { SpeechLanguage::slovenian, "SI" },
    { SpeechLanguage::shona, "ZW" },
    { SpeechLanguage::somali, "SO" },
    { SpeechLanguage::albanian, "AL" },
    { SpeechLanguage::serbian, "RS" },
    { SpeechLanguage::sundanese, "ID" },
    { SpeechLanguage::swedish, "SE" },
    { SpeechLanguage::swahili, "KE" },
    { SpeechLanguage::tamil, "IN" },
    { SpeechLanguage::telugu, "IN" },
    { SpeechLanguage::tajik, "TJ" },
    { SpeechLanguage::thai, "TH" },
    { SpeechLanguage::turkmen, "TM" },
    { SpeechLanguage::tagalog, "PH" },
    { SpeechLanguage::turkish, "TR" },
    { SpeechLanguage::tatar, "RU" },
    { SpeechLanguage::ukrainian, "UA" },
    { SpeechLanguage::urdu, "PK" },
    { SpeechLanguage::uzbek, "UZ" },
    { SpeechLanguage::vietnamese, "VN" },
    { SpeechLanguage::yiddish, "IL" },
    { SpeechLanguage::yoruba, "NG" },
    { SpeechLanguage::cantonese, "HK" },
    { SpeechLanguage::chinese, "CN" },
};

// Builds a flag emoji by mapping each letter to its regional indicator symbol; fonts draw the pair
// as one flag. For "US", U is 20 places after A and gives U+1F1FA, S is 18 places after and gives
// U+1F1F8.
QString regionalIndicators(const char* region)
{
    QString flag;
    for (const char* c = region; *c; ++c) {
        const char32_t indicator = 0x1F1E6 + char32_t(*c - 'A');
        // The symbols lie above U+FFFF, so each takes two UTF-16 units; fromUcs4 creates the
        // surrogate pair.
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

const QHash<SpeechLanguage, QString>& flags()
{
    // Built on the first call and kept for the life of the program; C++ guarantees that the
    // initialization of a local static runs once even with several threads.
    static const QHash<SpeechLanguage, QString> table = [] {
        QHash<SpeechLanguage, QString> t;
        t.insert(SpeechLanguage::automatic, QString::fromUcs4(U"\U0001F310"));
        // The flag of Wales: a black flag followed by the tag sequence "gbwls".
        t.insert(SpeechLanguage::welsh,
            QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F"));
        // insert replaces an existing entry, so a table row for automatic or Welsh would override
        // the special flags set above.
        for (const FlagRegion& entry : kFlagRegions)
            t.insert(entry.language, regionalIndicators(entry.region));
        return t;
    }();
    return table;
}

// Keeps the order of the codes and any duplicates, and skips codes that match no raw value, so the
// result can be shorter than the input or empty.
QList<SpeechLanguage> languagesFor(const QStringList& codes)
{
    QList<SpeechLanguage> languages;
    for (const QString& code : codes) {
        if (const auto language = fromRaw<SpeechLanguage>(code))
            languages.append(*language);
    }
    return languages;
}

} // namespace

// Names a language in that language itself, so that its speakers can recognise it whatever the
// interface language. Automatic is no real language and takes a localized label instead.
QString displayName(SpeechLanguage language)
{
    if (language == SpeechLanguage::automatic)
        return localizedKey("other.auto_detect", "Auto-detect");
    // The bytes are kept in a named variable because both the locale below and the fallback read
    // them.
    const QByteArray code = toRaw(language).toLatin1();
    const icu::Locale locale(code.constData());
    icu::UnicodeString name;
    // Passing the locale as its own display locale is what selects the native name: "de" gives
    // "Deutsch", not "German".
    locale.getDisplayLanguage(locale, name);
    // The length is passed explicitly because getBuffer does not promise a terminating zero.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(name.getBuffer()), name.length());
    if (text.isEmpty())
        return QString::fromLatin1(code);
    // Upper-case the first character only (one code point, possibly a pair).
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // ICU returns many names in lower case, so "français" becomes "Français"; the rest of the name
    // keeps its case.
    return text.left(first).toUpper() + text.mid(first);
}

// A language without a table entry gets the white flag, so the result is never empty.
QString flag(SpeechLanguage language) { return flags().value(language, QString::fromUcs4(U"\U0001F3F3\uFE0F")); }

SpeechLanguage fromLanguageCode(const QString& code)
{
    // The whole code is tried first, so a raw value that itself contains a hyphen or capitals is
    // matched before the code is cut up.
    if (const auto exact = fromRaw<SpeechLanguage>(code))
        return *exact;
    // Otherwise only the part before the first hyphen counts: "en-US" is looked up as "en". Empty
    // parts are skipped, and a code made of hyphens alone leaves no pieces, so the code itself is
    // used and first() is not called on an empty list. An underscore does not split the code.
    const QStringList pieces = code.split(u'-', Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? code : pieces.first();
    return fromRaw<SpeechLanguage>(first.toLower()).value_or(SpeechLanguage::automatic);
}

QList<SpeechLanguage> supportedLanguages(TranscriptionProviderType provider, TranscriptionLanguagePlatform platform,
    const TranscriptionLanguageCatalog& catalog)
{
    // The catalog decides which codes apply and in what order; this only converts them.
    return languagesFor(catalog.supportedLanguageCodes(provider, platform));
}

QList<SpeechLanguage> visibleLanguages(TranscriptionProviderType provider, TranscriptionLanguagePlatform platform,
    const TranscriptionLanguageCatalog& catalog)
{
    // Uses the catalog's default visible codes, not the full supported list, with the same
    // conversion.
    return languagesFor(catalog.defaultVisibleLanguageCodes(provider, platform));
}

} // namespace corvane
