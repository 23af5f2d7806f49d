#pragma once

#include "core/util/RawEnum.h"

#include <QString>

namespace corvane {

// How the user wants recordings transcribed. The raw value is also its id and
// its stored form; the settings pane offers allCases() in this order.
enum class TranscriptionProviderType { cloud, local, ask };

template <> struct RawEnumTraits<TranscriptionProviderType> {
    static constexpr std::array values {
        RawCase { TranscriptionProviderType::cloud, "Cloud" },
        RawCase { TranscriptionProviderType::local, "Local" },
        RawCase { TranscriptionProviderType::ask, "Ask" },
    };
};

inline QString id(TranscriptionProviderType type) { return toRaw(type); }
QString displayName(TranscriptionProviderType type);
QString detailText(TranscriptionProviderType type);
// A symbol name for the icon registry.
QString iconName(TranscriptionProviderType type);

} // namespace corvane
