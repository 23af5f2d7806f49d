/*
 * Converts the account profile and the transcription history between JSON and plain records. Each
 * decode takes the JSON object's members and reads them by key, passing the coding path along to
 * each read; each encode writes the same keys back. The key constants are shared by both
 * directions, which keeps what one writes readable by the other.
 */
#include "app/server/AccountRecords.h"

#include "app/server/generated/APIUsers.h"
#include "core/telemetry/ISO8601.h"
#include "core/util/UuidString.h"

namespace corvane {

namespace {

// kId and kCreatedAt serve both the profile and the history item, so changing either text changes
// two record formats at once.
const QString kId = QStringLiteral("id");
const QString kEmail = QStringLiteral("email");
const QString kFirstName = QStringLiteral("firstName");
const QString kLastName = QStringLiteral("lastName");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kText = QStringLiteral("text");
const QString kLanguage = QStringLiteral("language");
const QString kDuration = QStringLiteral("duration");
const QString kFileName = QStringLiteral("fileName");
const QString kItems = QStringLiteral("items");
const QString kTotal = QStringLiteral("total");
const QString kPage = QStringLiteral("page");
const QString kLimit = QStringLiteral("limit");
const QString kTotalPages = QStringLiteral("totalPages");

} // namespace

UserProfile::UserProfile(QString id_, QString email_, std::optional<QString> firstName_,
    std::optional<QString> lastName_, std::optional<QString> createdAt_, std::optional<QString> updatedAt_)
    : id(std::move(id_))
    , email(std::move(email_))
    , firstName(std::move(firstName_))
    , lastName(std::move(lastName_))
    , createdAt(std::move(createdAt_))
    , updatedAt(std::move(updatedAt_))
{
}

// Turns the server's typed id and dates into text, the same form decode reads, so a fetched
// profile and a decoded one can be compared field by field.
UserProfile::UserProfile(const APIUserResponseDto& user)
    : UserProfile(uuidString(user.id), user.email, user.firstName, user.lastName, ISO8601::format(user.createdAt),
        ISO8601::format(user.updatedAt))
{
}

// Leaves both dates absent, and its id is a plain word and not a UUID, so code that handles
// profiles must not parse the id as one.
UserProfile UserProfile::screenshotSample()
{
    return UserProfile(QStringLiteral("screenshot"), QStringLiteral("maya.lindqvist@example.com"),
        QStringLiteral("Maya"), QStringLiteral("Lindqvist"));
}

// Only an absent first name falls back: the screenshot sample gives "Maya", and the same record
// without a first name would give its e-mail address.
QString UserProfile::displayName() const { return firstName.value_or(email); }

// The arguments are positional and four of them share one type, so swapping two keys would still
// compile. C++ does not fix the order in which they are evaluated: when both id and email are
// missing, either may be the one reported.
UserProfile UserProfile::decode(const JSONValue& json, const CodingPath& path)
{
    const JSONObject& members = Coding::object(json, path);
    return UserProfile(Coding::required<QString>(members, kId, path), Coding::required<QString>(members, kEmail, path),
        Coding::optional<QString>(members, kFirstName, path), Coding::optional<QString>(members, kLastName, path),
        Coding::optional<QString>(members, kCreatedAt, path), Coding::optional<QString>(members, kUpdatedAt, path));
}

JSONValue UserProfile::encode() const
{
    JSONObject members;
    Coding::put(members, kId, id);
    Coding::put(members, kEmail, email);
    Coding::put(members, kFirstName, firstName);
    Coding::put(members, kLastName, lastName);
    Coding::put(members, kCreatedAt, createdAt);
    Coding::put(members, kUpdatedAt, updatedAt);
    return JSONValue(std::move(members));
}

// Reads one key per statement, so the keys are tried in the order written. Unlike in the profile,
// createdAt is required here, while language, duration and fileName may be absent.
TranscriptionHistoryItem TranscriptionHistoryItem::decode(const JSONValue& json, const CodingPath& path)
{
    const JSONObject& members = Coding::object(json, path);
    TranscriptionHistoryItem item;
    item.id = Coding::required<QString>(members, kId, path);
    item.text = Coding::required<QString>(members, kText, path);
    item.language = Coding::optional<QString>(members, kLanguage, path);
    item.duration = Coding::optional<double>(members, kDuration, path);
    item.createdAt = Coding::required<QString>(members, kCreatedAt, path);
    item.fileName = Coding::optional<QString>(members, kFileName, path);
    return item;
}

JSONValue TranscriptionHistoryItem::encode() const
{
    JSONObject members;
    Coding::put(members, kId, id);
    Coding::put(members, kText, text);
    Coding::put(members, kLanguage, language);
    Coding::put(members, kDuration, duration);
    Coding::put(members, kCreatedAt, createdAt);
    Coding::put(members, kFileName, fileName);
    return JSONValue(std::move(members));
}

// All five keys are required: a reply that has its items but lacks totalPages gives no page at
// all. The four numbers are taken as sent and are not compared with the length of items.
TranscriptionHistoryResponse TranscriptionHistoryResponse::decode(const JSONValue& json, const CodingPath& path)
{
    const JSONObject& members = Coding::object(json, path);
    TranscriptionHistoryResponse page;
    page.items = Coding::required<QList<TranscriptionHistoryItem>>(members, kItems, path);
    page.total = Coding::required<qint64>(members, kTotal, path);
    page.page = Coding::required<qint64>(members, kPage, path);
    page.limit = Coding::required<qint64>(members, kLimit, path);
    page.totalPages = Coding::required<qint64>(members, kTotalPages, path);
    return page;
}

// Writes the five keys that decode requires, with no optional ones among them, so an empty page
// still carries its numbers.
JSONValue TranscriptionHistoryResponse::encode() const
{
    JSONObject members;
    Coding::put(members, kItems, items);
    Coding::put(members, kTotal, total);
    Coding::put(members, kPage, page);
    Coding::put(members, kLimit, limit);
    Coding::put(members, kTotalPages, totalPages);
    return JSONValue(std::move(members));
}

} // namespace corvane
