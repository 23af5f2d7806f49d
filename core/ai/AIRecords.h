#pragma once

#include "core/util/RawEnum.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The records of the AI endpoints. Each decodes from the server's JSON
// (members named as the fields; optional members may be missing or null) and
// throws DecodingError when a required member is missing, of the wrong type,
// or a date is not an internet date-time; `toJson` writes the same members,
// leaving absent optionals out.

enum class SummaryStyleFormat { markdown, plain };

template <> struct RawEnumTraits<SummaryStyleFormat> {
    static constexpr std::array values { RawCase { SummaryStyleFormat::markdown, "markdown" },
        RawCase { SummaryStyleFormat::plain, "plain" } };
};

struct SummaryStyle {
    QString slug; // also the style's identity
    QString name;
    std::optional<QString> description;
    // Read leniently: exactly "markdown" gives markdown, any other text plain.
    SummaryStyleFormat format = SummaryStyleFormat::plain;
    qint64 sortOrder = 0;

    const QString& id() const { return slug; }
    static QList<SummaryStyle> decodeList(const QByteArray& body);
    QJsonObject toJson() const;
    bool operator==(const SummaryStyle&) const = default;
};

struct AISummaryJobResponse {
    std::optional<QString> jobId;
    QString status;
    std::optional<QString> summary;

    static AISummaryJobResponse decode(const QByteArray& body);
    QJsonObject toJson() const;
};

struct AISummaryStatusResponse {
    QString status;
    std::optional<QString> jobId;
    std::optional<QString> partialText;
    std::optional<QString> summary;

    static AISummaryStatusResponse decode(const QByteArray& body);
    QJsonObject toJson() const;
};

struct AIFlashcardsJobResponse {
    std::optional<QString> jobId;
    QString status;
    std::optional<QString> flashcards;

    static AIFlashcardsJobResponse decode(const QByteArray& body);
    QJsonObject toJson() const;
};

struct AIConversationResponse {
    QString id;
    QString noteId;
    std::optional<QString> title;
    qint64 messageCount = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    static QList<AIConversationResponse> decodeList(const QByteArray& body);
    QJsonObject toJson() const;
};

struct AIMessageResponse {
    QString id;
    QString role;
    QString content;
    QDateTime createdAt;

    static QList<AIMessageResponse> decodeList(const QByteArray& body);
    QJsonObject toJson() const;
};

struct AIChatResponse {
    QString messageId;
    QString conversationId;
    QString jobId;
    QString status;

    static AIChatResponse decode(const QByteArray& body);
    QJsonObject toJson() const;
};

struct AIYouTubeTranscriptResponse {
    QString videoId;
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> thumbnailUrl;
    QString fullText;
    std::optional<double> duration;
    std::optional<QString> language;

    static AIYouTubeTranscriptResponse decode(const QByteArray& body);
    QJsonObject toJson() const;
};

} // namespace corvane
