#pragma once

#include "core/util/RawEnum.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What the cloud recognizer is told before it hears a dictation: the chosen
// language and a short vocabulary prompt from the user's replacement texts.
// Multi-line, long and punctuation-heavy terms stay out, so the prompt stays
// a clean vocabulary hint.
struct DictationRecognitionHints {
    struct Telemetry {
        enum class LanguageMode { autoDetect, explicitLanguage };
        LanguageMode languageMode = LanguageMode::autoDetect;
        int hintCount = 0;
        int promptBytes = 0; // UTF-8 length of the prompt

        friend bool operator==(const Telemetry&, const Telemetry&) = default;
        // The log fields every dictation line of the operation carries.
        QMap<QString, QString> fields() const;
    };

    static constexpr int maxTerms = 16;
    static constexpr int maxTermCharacters = 64;
    static constexpr int maxTermWords = 4;
    static constexpr int maxPromptBytes = 224;

    // `languageSetting` is the speech language's raw value ("auto", "en", ...);
    // `terms` are taken in order.
    DictationRecognitionHints(const std::optional<QString>& languageSetting, const QStringList& terms);

    std::optional<QString> language; // two or three lower-case letters; none: detect
    std::optional<QString> prompt; // accepted terms joined with ", "
    Telemetry telemetry;

    friend bool operator==(const DictationRecognitionHints&, const DictationRecognitionHints&) = default;
};

template <> struct RawEnumTraits<DictationRecognitionHints::Telemetry::LanguageMode> {
    using M = DictationRecognitionHints::Telemetry::LanguageMode;
    static constexpr std::array values { RawCase<M> { M::autoDetect, "auto" },
        RawCase<M> { M::explicitLanguage, "explicit" } };
};

} // namespace corvane
