#pragma once

#include "mcp/MCPToolRegistry.h"

#include <functional>
#include <memory>

namespace corvane {

class ModelContext;

// Builds the tools over the one context of the opened store.
using MCPToolRegistryFactory = std::function<std::unique_ptr<MCPToolRegistry>(ModelContext& context)>;

// The process entry of corvane-mcp: runs the start-up and the server, and
// returns 0 once standard input has ended and the usage events are flushed.
// A start-up failure ends the process with status 1 from inside.
int mcpMain(const MCPToolRegistryFactory& makeRegistry);

// Finds the host application, opens its store and serves it until standard
// input ends. Every failure before serving prints one "ERROR: " line on
// standard error and ends the process with status 1.
void mcpStartup(const MCPToolRegistryFactory& makeRegistry);

// Ends the process at once with `status`. Nothing is torn down: a telemetry
// send still running after its bounded wait must not hold the exit.
[[noreturn]] void mcpExit(int status);

} // namespace corvane
