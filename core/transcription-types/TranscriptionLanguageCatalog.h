#pragma once

#include "core/json/JsonReader.h"
#include "core/transcription-types/TranscriptionProviderType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The platform a model definition serves; `shared` serves every platform.
enum class TranscriptionLanguagePlatform { shared, iOS, macOS };

template <> struct RawEnumTraits<TranscriptionLanguagePlatform> {
    static constexpr std::array values {
        RawCase { TranscriptionLanguagePlatform::shared, "shared" },
        RawCase { TranscriptionLanguagePlatform::iOS, "iOS" },
        RawCase { TranscriptionLanguagePlatform::macOS, "macOS" },
    };
};

// One transcription model's languages, read from a JSON resource; all five keys
// are required.
struct TranscriptionLanguageModelDefinition {
    QString id;
    QString provider; // raw value of the provider type it serves: "Cloud" or "Local"
    TranscriptionLanguagePlatform platform = TranscriptionLanguagePlatform::shared;
    QStringList supportedLanguageCodes; // compared exactly: lower case, no region
    QStringList defaultVisibleLanguageCodes; // empty means all supported codes

    friend bool operator==(const TranscriptionLanguageModelDefinition&, const TranscriptionLanguageModelDefinition&)
        = default;

    // Throws DecodingError.
    static TranscriptionLanguageModelDefinition fromJson(const JsonReader& json);
};

// The folder of the core library's own resources (compiled in).
QString coreResourceBundle();

// Which language codes a transcription model accepts and which a picker shows
// by default. Queries never fail: without a fitting definition the built-in
// lists apply.
class TranscriptionLanguageCatalog {
public:
    // Resource names read, in this order, from a resource bundle.
    static const QStringList& resourceNames();

    explicit TranscriptionLanguageCatalog(QList<TranscriptionLanguageModelDefinition> definitions);
    // Reads the definitions from `bundlePath`; missing, unreadable or malformed
    // ones are skipped.
    static TranscriptionLanguageCatalog load(const QString& bundlePath);
    // The process-wide catalogue over the core resources, loaded once.
    static const TranscriptionLanguageCatalog& shared();

    const QList<TranscriptionLanguageModelDefinition>& definitions() const { return m_definitions; }

    TranscriptionLanguageModelDefinition definition(
        TranscriptionProviderType providerType, TranscriptionLanguagePlatform platform) const;
    QStringList supportedLanguageCodes(
        TranscriptionProviderType providerType, TranscriptionLanguagePlatform platform) const;
    QStringList defaultVisibleLanguageCodes(
        TranscriptionProviderType providerType, TranscriptionLanguagePlatform platform) const;
    // No code or "auto" is always supported: automatic detection.
    bool isSupported(const std::optional<QString>& code, TranscriptionProviderType providerType,
        TranscriptionLanguagePlatform platform) const;
    // The normalised code when supported, else "auto".
    QString resolvedLanguageCode(const std::optional<QString>& code, TranscriptionProviderType providerType,
        TranscriptionLanguagePlatform platform) const;

    // Trimmed, lower-cased, cut at the first "-" or "_"; blank gives none.
    static std::optional<QString> normalizedLanguageCode(const std::optional<QString>& code);

    static TranscriptionLanguageModelDefinition fallbackDefinition(
        TranscriptionProviderType providerType, TranscriptionLanguagePlatform platform);

private:
    QList<TranscriptionLanguageModelDefinition> m_definitions;
};

} // namespace corvane
