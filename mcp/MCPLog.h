#pragma once

#include <QString>

namespace corvane {

// Writes "[corvane-mcp] " + message + "\n" to standard error in one write. The
// only way corvane-mcp talks to a human; standard output carries replies only.
void mcpLog(const QString& message);

// Routes Qt's messages (the libraries' log categories, Qt's own warnings)
// through `mcpLog`: warnings and above as "WARNING: ", "ERROR: " or "FATAL: "
// lines naming their category; debug and info messages are dropped.
void installMcpMessageHandler();

} // namespace corvane
