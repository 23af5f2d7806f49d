#pragma once

#include <QtGlobal>

#include <optional>

namespace corvane::ResidentMemory {

// This process's resident memory in bytes, from /proc/self/statm; none when
// it cannot be read.
std::optional<qint64> bytes();

} // namespace corvane::ResidentMemory
