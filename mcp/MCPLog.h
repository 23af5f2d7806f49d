#pragma once

#include <QString>

namespace corvane {

// Writes "[corvane-mcp] " + message + "\n" to standard error in one write. The
// only way corvane-mcp talks to a human; standard output carries replies only.
void mcpLog(const QString& message);

} // namespace corvane
