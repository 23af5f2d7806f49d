#pragma once

#include <QString>

#include <functional>

namespace corvane {

// The two kinds of file an assistant reads its servers from.
enum class MCPConfigFormat {
    jsonMCPServers, // a JSON object whose "mcpServers" member holds the entries
    codexTOML, // one "[mcp_servers.<name>]" table per server
};

// An assistant whose file the pane writes itself.
struct MCPClient {
    QString id;
    QString name;
    QString icon;
    QString configPath;
    MCPConfigFormat configFormat = MCPConfigFormat::jsonMCPServers;

    friend bool operator==(const MCPClient& a, const MCPClient& b) { return a.id == b.id; }
};

// An assistant for which the user pastes a snippet; its file is only named.
struct ManualMCPClient {
    QString id;
    QString name;
    QString icon;
    QString configFile;
    std::function<QString(const QString& executablePath)> snippetBuilder;
};

} // namespace corvane
