#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The GNU build id of an ELF executable in lower-case hex: it changes with
// every different build of the program, so it stands for the code
// signature the system's privacy entries are tied to elsewhere. Nothing
// when the file is unreadable, not a 64-bit ELF file, or has no build id.
std::optional<QString> executableBuildId(const QString& path);

} // namespace corvane
