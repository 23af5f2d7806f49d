#pragma once

#include "app/editor/EditorSession.h"

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace corvane {

// The page's interface texts, localized once per process.
using EditorStrings = QMap<QString, QString>;

// What a configuration is made of; equal inputs send nothing.
struct EditorConfigurationInput {
    QString markdown;
    QString placeholder;
    bool isEditable = true;
    EditorStrings strings;

    friend bool operator==(const EditorConfigurationInput&, const EditorConfigurationInput&) = default;
};

// The argument of the page's configureSession.
struct EditorSessionConfiguration {
    QUuid sessionID;
    quint64 revision = 0;
    QString markdown;
    bool isEditable = true;
    QString placeholder;
    EditorStrings strings;

    // Compact JSON with sorted keys; nothing when a revision is out of range.
    std::optional<QByteArray> toJson() const;
};

// The answer of one script evaluated in the page: its value, or the error it
// threw or the reason it could not be handed back.
struct EditorEvaluation {
    std::optional<QJsonValue> value;
    QString error;

    bool ok() const { return value.has_value(); }
    static EditorEvaluation success(QJsonValue value) { return { std::move(value), {} }; }
    static EditorEvaluation failure(QString error) { return { std::nullopt, std::move(error) }; }
};

namespace EditorBridge {

// A revision as the page sends it: a whole, finite, non-negative number of at
// most 2^53 - 1; booleans and text are refused.
std::optional<quint64> decodeRevision(const QJsonValue& value);
// A page message; nothing when it is malformed.
std::optional<EditorBridgeEvent> decodeMessage(const QJsonValue& body);
// The checkpoint's answer; nothing when it is malformed.
std::optional<EditorSnapshot> decodeSnapshot(const QJsonValue& value);

// The 31 texts the page shows, from the string table.
const EditorStrings& interfaceStrings();

QString configureScript(const QByteArray& configurationJson);
// Nothing when the query cannot be encoded.
std::optional<QString> searchScript(const QString& query, bool backwards);
QString checkpointScript();
QString keyScript(const QString& key, bool command, bool shift, bool control, bool option);

// `expression` wrapped so that it always answers {ok, value} or {ok, error}:
// a thrown error, a promise or a function becomes an error.
QString guardedScript(const QString& expression);
// The answer of a guarded script, as the web view handed it back.
EditorEvaluation decodeGuardedResult(const QVariant& result);

} // namespace EditorBridge

} // namespace corvane
