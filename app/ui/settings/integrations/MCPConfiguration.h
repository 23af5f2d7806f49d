#pragma once

#include "app/ui/settings/integrations/MCPClient.h"
#include "core/json/JSONValue.h"

#include <QList>

#include <optional>

namespace corvane {

// Where the assistants' files and the server executable are looked for;
// tests hand in a private home and install root.
struct MCPPlaces {
    QString home;
    // $XDG_CONFIG_HOME, ~/.config when unset.
    QString configHome;
    // The installed bundle's corvane-mcp, preferred when the user may run it.
    QString installedExecutable;
    // The running application's bundle folder (".../Corvane.app").
    QString bundlePath;

    static MCPPlaces current();
};

// The entries that start corvane-mcp in assistants' configuration files:
// writing, removing and finding them. Everything reads the files afresh and
// throws MCPConfigError or MCPFileError; nothing is watched.
namespace MCPConfiguration {

inline constexpr const char* serverName = "corvane";
inline constexpr const char* serversKey = "mcpServers";
inline constexpr const char* tomlTable = "mcp_servers.corvane";
inline constexpr const char* tomlHeader = "[mcp_servers.corvane]";
inline constexpr const char* tomlSubTablePrefix = "mcp_servers.corvane.";
inline constexpr const char* bundleExecutable = "/Contents/MacOS/corvane-mcp";

// Claude Desktop, Cursor and Codex, in that order.
QList<MCPClient> clients(const MCPPlaces& places);
// Claude Code and Gemini CLI.
const QList<ManualMCPClient>& manualClients();

// The installed executable when the user may run it, else the running
// bundle's, whether or not it exists.
QString serverExecutablePath(const MCPPlaces& places);
// Whether a file exists there and the user may run it.
bool isRunnable(const QString& path);

// The JSON to paste, with the path as a JSON string.
QString manualSnippet(const QString& executablePath);

// Absent when nothing is there; an empty file is an empty object; anything
// but a JSON object throws MCPConfigError.
std::optional<JSONObject> readJSONConfig(const QString& path);

// `key = "value"` with single spaces, the value unescaped; nothing otherwise.
std::optional<QString> tomlStringValue(const QString& key, const QString& trimmedLine);
// The first command line inside the entry's table.
std::optional<QString> tomlCommand(const QString& text);
// The text without the entry's tables, other lines kept as they were.
QString removingTOMLTable(const QString& text);
// The text with one fresh entry table at its end. Throws MCPConfigError when
// the entry is defined another way (inline, by dotted keys, or under a header
// spelt differently), which a second table would duplicate.
QString upsertTOMLTable(const QString& text, const QString& executablePath);

// Whether the client's file starts the current executable; never throws.
bool isConfigured(const MCPClient& client, const MCPPlaces& places);

// Writes the entry into the client's file, creating its folder.
void configure(const MCPClient& client, const QString& executablePath);

enum class RemovalOutcome { removed, absent, unreadable };
// Takes the entry out; a file that is missing or cannot be used is left alone.
RemovalOutcome removeConfiguration(const MCPClient& client);

} // namespace MCPConfiguration

} // namespace corvane
