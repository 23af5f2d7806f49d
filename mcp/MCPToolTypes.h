#pragma once

#include "core/json/JSONValue.h"
#include "core/util/RawEnum.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace corvane {

// One tool as listed to the client.
struct MCPToolDefinition {
    QString name;
    QString description;
    JSONValue inputSchema;

    // Exactly "name", "description" and "inputSchema".
    JSONValue toJSON() const;
};

// One content item of a tool result; every tool uses the type "text".
struct MCPContent {
    QString type = QStringLiteral("text");
    QString text;

    static MCPContent textContent(QString text) { return MCPContent { QStringLiteral("text"), std::move(text) }; }
};

// Why a tool call failed, in its fixed order. The first four are refusals of
// the request, the others failures.
enum class MCPToolFailureReason {
    invalidArguments,
    notFound,
    noTranscription,
    workspaceScope,
    storageReadFailed,
    storageWriteFailed,
    unspecified,
};

// The raw values are the "reason" of a usage event.
template <> struct RawEnumTraits<MCPToolFailureReason> {
    static constexpr std::array values {
        RawCase { MCPToolFailureReason::invalidArguments, "invalid_arguments" },
        RawCase { MCPToolFailureReason::notFound, "not_found" },
        RawCase { MCPToolFailureReason::noTranscription, "no_transcription" },
        RawCase { MCPToolFailureReason::workspaceScope, "workspace_scope" },
        RawCase { MCPToolFailureReason::storageReadFailed, "storage_read_failed" },
        RawCase { MCPToolFailureReason::storageWriteFailed, "storage_write_failed" },
        RawCase { MCPToolFailureReason::unspecified, "unspecified" },
    };
};

// Whether a failed call with this reason counts as "blocked" (else "failure").
bool isRefusal(MCPToolFailureReason reason);

// The result of one tool call. A tool's own failure comes back here with
// `isError` set; it never throws.
struct MCPToolOutcome {
    QList<MCPContent> content;
    bool isError = false;
    std::optional<MCPToolFailureReason> failureReason;
    // Extra usage-event fields ("error_domain", "error_code") when a store
    // operation or an argument reader threw.
    QMap<QString, QString> telemetryFields;
};

} // namespace corvane
