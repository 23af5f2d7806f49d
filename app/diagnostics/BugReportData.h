#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace corvane {

class JsonReader;

// One bug report: the user's text, an optional window screenshot, facts about
// the machine and the application, the latest log entries and who filed it.
struct BugReportData {
    struct SystemInfo {
        QString os;
        QString appVersion; // "unknown" without a short version string
        quint64 memory = 0; // physical memory, bytes
        QString architecture;

        // The running process's facts.
        static SystemInfo current();
        QJsonObject toJson() const;
        static SystemInfo fromJson(const JsonReader& reader);
    };

    struct AppState {
        std::optional<QString> currentNoteId;
        std::optional<QString> currentNoteTitle;
        bool isRecording = false;
        qint64 activeTranscriptions = 0;
        std::optional<QString> lastError;

        QJsonObject toJson() const;
        static AppState fromJson(const JsonReader& reader);
    };

    struct LogEntry {
        QDateTime timestamp;
        QString level; // "debug", "info", "warning" or "error"
        QString category;
        QString message;
        std::optional<QMap<QString, QString>> metadata;

        QJsonObject toJson() const;
        static LogEntry fromJson(const JsonReader& reader);
    };

    struct UserInfo {
        QString id = QStringLiteral("anonymous");
        QString email = QStringLiteral("anonymous");

        QJsonObject toJson() const;
        static UserInfo fromJson(const JsonReader& reader);
    };

    QString reportId;
    QDateTime timestamp;
    QString description;
    std::optional<QByteArray> screenshot; // JPEG
    SystemInfo system;
    AppState appState;
    QList<LogEntry> recentLogs;
    UserInfo user;

    // "BR-" and `now` written "yyyyMMdd-HHmmss" in local time; reports filed
    // within one second share their id.
    static QString makeReportId(const QDateTime& now = QDateTime::currentDateTime());

    // What goes to the log-ingest service: "_time", "report_id",
    // "description", the metadata as one compact JSON text under "meta_json",
    // and "screenshot_base64" only with a screenshot. Never fails: a part that
    // cannot be written is left out.
    QJsonObject ingestPayload() const;

    // The record's own coded form: field names as keys, absent optionals left
    // out, dates as internet date-times, bytes in Base64.
    QJsonObject toJson() const;
    // Throws DecodingError.
    static BugReportData fromJson(const JsonReader& reader);
};

} // namespace corvane
