#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// An assistant's configuration that cannot be used as it is; `message` is
// already in the user's language.
class MCPConfigError : public std::runtime_error {
public:
    explicit MCPConfigError(QString message);
    // The text of "settings.alert_mcp_config_invalid".
    static MCPConfigError invalidConfiguration();

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A configuration file that could not be read or written; the description
// names the file and what the system said.
class MCPFileError : public std::runtime_error {
public:
    explicit MCPFileError(QString description);
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

// What an alert shows for an error the configuration functions threw.
QString mcpErrorDescription(const std::exception& error);

} // namespace corvane
