#pragma once

#include "core/util/RawEnum.h"

namespace corvane {

// How meeting audio is captured. The stored name is kept from the first
// platform's process tap; here the method is the sound server's monitor of
// the default output.
enum class CaptureMethod { coreAudioTap };

template <> struct RawEnumTraits<CaptureMethod> {
    static constexpr std::array values {
        RawCase { CaptureMethod::coreAudioTap, "CoreAudioTap" },
    };
};

} // namespace corvane
