/*
 * Maps each provider choice to its name, explanation and icon with one switch per text. The two
 * readable texts go through localized() on each call, while the icon name is a fixed key and must
 * not be translated.
 */
#include "core/transcription-types/TranscriptionProviderType.h"

#include "core/util/Localized.h"

namespace corvane {

QString displayName(TranscriptionProviderType type)
{
    switch (type) {
    case TranscriptionProviderType::cloud:
        return localized("Cloud");
    case TranscriptionProviderType::local:
        return localized("Local (On-Device)");
    case TranscriptionProviderType::ask:
        return localized("Ask Each Time");
    }
    // Reached only by a value outside the enumerators, such as a bad cast. The switch has no
    // default, which lets a compiler warn when a new case is forgotten.
    return {};
}

QString detailText(TranscriptionProviderType type)
{
    switch (type) {
    case TranscriptionProviderType::cloud:
        return localized("Fast, supports all languages, requires internet");
    case TranscriptionProviderType::local:
        return localized("Private, offline, on this computer");
    case TranscriptionProviderType::ask:
        return localized("Choose for each recording");
    }
    return {};
}

QString iconName(TranscriptionProviderType type)
{
    switch (type) {
    case TranscriptionProviderType::cloud:
        return QStringLiteral("cloud.fill");
    case TranscriptionProviderType::local:
        return QStringLiteral("laptopcomputer");
    case TranscriptionProviderType::ask:
        return QStringLiteral("questionmark.circle");
    }
    return {};
}

} // namespace corvane
