#pragma once

namespace corvane::platform {

// The value that names this platform in logs and analytics.
inline constexpr const char* kName = "linux";
// The same, where a value is written capitalised.
inline constexpr const char* kDisplayName = "Linux";

} // namespace corvane::platform
