#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// One usage event of corvane-mcp, as the server hands it to its event sink.
// The feature is always "mcp"; the sink turns it into the shared
// feature-usage record and sends it on, or drops it when telemetry is off.
struct MCPUsageEvent {
    QString event;
    QString runID;
    QString source = QStringLiteral("stdio");
    std::optional<QString> stage;
    std::optional<QString> result;
    std::optional<qint64> durationMilliseconds;
    QMap<QString, QString> fields;
};

// Takes one event and returns at once.
using MCPEventSink = std::function<void(const MCPUsageEvent&)>;

// A client's self-reported name reduced to a known family: "unknown" when
// absent, else the first of claude, cursor, codex, windsurf and gemini that the
// lower-cased name contains, else "other".
QString mcpClientName(const std::optional<QString>& name);

// "error_domain" (at most 80 characters) and "error_code" of an error.
QMap<QString, QString> mcpErrorFields(const QString& domain, qint64 code);

} // namespace corvane
