/*
 * Builds the errors of the configuration functions and turns a caught one back into alert text.
 * Each class gives std::runtime_error a UTF-8 copy and keeps the QString, which
 * mcpErrorDescription recovers by dynamic type.
 */
#include "app/ui/settings/integrations/MCPConfigError.h"

#include "core/util/Localized.h"

namespace corvane {

// The base is initialised before the member, so the text is copied for what() before the move
// empties the parameter.
MCPConfigError::MCPConfigError(QString message)
    : std::runtime_error(message.toStdString())
    , m_message(std::move(message))
{
}

MCPConfigError MCPConfigError::invalidConfiguration()
{
    return MCPConfigError(localized("settings.alert_mcp_config_invalid",
        "The assistant's configuration file is not valid, so Corvane left it unchanged. Fix or remove the file, "
        "then try again."));
}

MCPFileError::MCPFileError(QString description)
    : std::runtime_error(description.toStdString())
    , m_description(std::move(description))
{
}

QString mcpErrorDescription(const std::exception& error)
{
    if (const auto* config = dynamic_cast<const MCPConfigError*>(&error))
        return config->message();
    if (const auto* file = dynamic_cast<const MCPFileError*>(&error))
        return file->description();
    // Any other exception has only its what() bytes, read here as UTF-8.
    return QString::fromUtf8(error.what());
}

} // namespace corvane
