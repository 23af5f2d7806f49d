#pragma once

#include "app/server/generated/APICoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

struct APIUserResponseDto;

// The signed-in user's account as the application keeps it. Keys equal the
// field names; a missing required key fails the whole record, an optional one
// may be missing or null and is written only when present.
struct UserProfile {
    QString id; // upper-case UUID text
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> createdAt; // internet date-time text, never parsed back
    std::optional<QString> updatedAt;

    friend bool operator==(const UserProfile&, const UserProfile&) = default;

    explicit UserProfile(QString id_ = {}, QString email_ = {}, std::optional<QString> firstName_ = std::nullopt,
        std::optional<QString> lastName_ = std::nullopt, std::optional<QString> createdAt_ = std::nullopt,
        std::optional<QString> updatedAt_ = std::nullopt);
    explicit UserProfile(const APIUserResponseDto& user);

    // The demo profile the screenshot mode shows instead of a fetched one.
    static UserProfile screenshotSample();

    // The first name when there is one, else the e-mail.
    QString displayName() const;

    static UserProfile decode(const JSONValue& json, const CodingPath& path = {});
    JSONValue encode() const;
};

// One entry of the user's server-side transcription history.
struct TranscriptionHistoryItem {
    QString id;
    QString text;
    std::optional<QString> language;
    std::optional<double> duration;
    QString createdAt; // internet date-time text
    std::optional<QString> fileName;

    friend bool operator==(const TranscriptionHistoryItem&, const TranscriptionHistoryItem&) = default;

    static TranscriptionHistoryItem decode(const JSONValue& json, const CodingPath& path = {});
    JSONValue encode() const;
};

// One page of that history.
struct TranscriptionHistoryResponse {
    QList<TranscriptionHistoryItem> items;
    qint64 total = 0;
    qint64 page = 0;
    qint64 limit = 0;
    qint64 totalPages = 0;

    friend bool operator==(const TranscriptionHistoryResponse&, const TranscriptionHistoryResponse&) = default;

    static TranscriptionHistoryResponse decode(const JSONValue& json, const CodingPath& path = {});
    JSONValue encode() const;
};

} // namespace corvane
