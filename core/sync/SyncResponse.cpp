#include "core/sync/SyncResponse.h"

#include "core/json/DecodingError.h"
#include "core/json/JSONCodec.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/WireDate.h"

#include <QLocale>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <type_traits>

namespace corvane {

namespace SyncJSON {

namespace {

const JSONValue* member(const JSONObject& object, const QString& key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

std::optional<QUuid> uuidFromText(const QString& text)
{
    // QUuid also takes braces; the wire form has none.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// Whole-text C-locale parse, whatever locale the process runs in.
std::optional<double> parseCNumber(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<qint64> truncatedToInt64(double value)
{
    // [-2^63, 2^63): anything else has no 64-bit integer to truncate to.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(value);
}

QUuid requiredUUID(const JSONObject& object, const QString& key, const QStringList& path)
{
    if (const JSONValue* value = member(object, key); value && value->isString()) {
        if (auto id = uuidFromText(value->toString()))
            return *id;
    }
    throw DecodingError::dataCorrupted(path + QStringList { key }, QStringLiteral("Expected UUID"));
}

std::optional<QUuid> lenientUUID(const JSONObject& object, const QString& key)
{
    const JSONValue* value = member(object, key);
    if (!value || !value->isString())
        return std::nullopt;
    return uuidFromText(value->toString());
}

std::optional<QString> lenientString(const JSONObject& object, const QString& key)
{
    const JSONValue* value = member(object, key);
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case JSONValue::Type::String:
        return value->toString();
    case JSONValue::Type::Int:
        return QString::number(value->toInt());
    case JSONValue::Type::Double:
        if (!std::isfinite(value->toDouble()))
            return std::nullopt;
        return QString::number(value->toDouble(), 'g', QLocale::FloatingPointShortest);
    case JSONValue::Type::Bool:
        return value->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

std::optional<bool> lenientBool(const JSONObject& object, const QString& key)
{
    const JSONValue* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->isBool())
        return value->toBool();
    if (value->isInt())
        return value->toInt() != 0;
    if (value->isString()) {
        const QString text = value->toString().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
            return false;
    }
    return std::nullopt;
}

std::optional<qint64> lenientInt(const JSONObject& object, const QString& key)
{
    const JSONValue* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->isInt())
        return value->toInt();
    if (value->isDouble())
        return truncatedToInt64(value->toDouble());
    if (value->isString()) {
        const QString text = value->toString();
        qsizetype digitsFrom = (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) ? 1 : 0;
        if (digitsFrom == text.size())
            return std::nullopt;
        for (qsizetype i = digitsFrom; i < text.size(); ++i) {
            if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
                return std::nullopt;
        }
        bool ok = false;
        const qint64 parsed = text.mid(digitsFrom).toLongLong(&ok);
        if (ok)
            return text.startsWith(QLatin1Char('-')) ? -parsed : parsed;
        // The one value whose magnitude has no positive twin.
        if (text == QLatin1String("-9223372036854775808"))
            return std::numeric_limits<qint64>::min();
    }
    return std::nullopt;
}

std::optional<double> lenientDouble(const JSONObject& object, const QString& key)
{
    const JSONValue* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->isDouble())
        return std::isfinite(value->toDouble()) ? std::optional(value->toDouble()) : std::nullopt;
    if (value->isInt())
        return double(value->toInt());
    if (value->isString())
        return parseCNumber(value->toString());
    return std::nullopt;
}

std::optional<QDateTime> lenientDate(const JSONObject& object, const QString& key)
{
    const JSONValue* value = member(object, key);
    return value ? WireDate::fromJSON(*value) : std::nullopt;
}

void logDefaultedSyncField(const QString& key, const QString& defaultText)
{
    qCCritical(Log::sync).noquote()
        << QStringLiteral("SyncClient: defaulting malformed sync field %1 to %2").arg(key, defaultText);
}

} // namespace SyncJSON

namespace {

using namespace SyncJSON;

const QDateTime& epoch()
{
    static const QDateTime time = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    return time;
}

// The plain text form of a date in a defaulting line.
QString dateText(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString numberText(double value) { return QString::number(value, 'f', 1); }

// `fallbackText` is a QString or something giving one; the latter is only
// called when the line is written, as dates and numbers cost a formatting
// per field of every note otherwise.
template <typename T, typename Text>
T orDefault(std::optional<T> value, T fallback, const QString& key, const Text& fallbackText)
{
    if (value)
        return std::move(*value);
    if constexpr (std::is_invocable_v<const Text&>)
        logDefaultedSyncField(key, fallbackText());
    else
        logDefaultedSyncField(key, fallbackText);
    return fallback;
}

QString stringOr(const JSONObject& object, const QString& key, const QString& fallback)
{
    return orDefault(lenientString(object, key), fallback, key, fallback);
}

double doubleOr(const JSONObject& object, const QString& key, double fallback)
{
    return orDefault(lenientDouble(object, key), fallback, key, [fallback] { return numberText(fallback); });
}

qint64 intOr(const JSONObject& object, const QString& key, qint64 fallback)
{
    return orDefault(lenientInt(object, key), fallback, key, [fallback] { return QString::number(fallback); });
}

QDateTime dateOr(const JSONObject& object, const QString& key, const QDateTime& fallback)
{
    return orDefault(lenientDate(object, key), fallback, key, [&fallback] { return dateText(fallback); });
}

QStringList tagsOf(const JSONObject& object, const QString& key)
{
    if (const auto found = object.find(key); found != object.end() && found->second.isArray()) {
        QStringList tags;
        bool allText = true;
        for (const JSONValue& element : found->second.toArray()) {
            if (!element.isString()) {
                allText = false;
                break;
            }
            tags.append(element.toString());
        }
        if (allText)
            return tags;
    }
    if (auto single = lenientString(object, key); single && !single->isEmpty())
        return { *single };
    logDefaultedSyncField(key, QStringLiteral("[]"));
    return {};
}

std::optional<QString> firstString(const JSONObject& object, const QString& key, const QString& otherKey)
{
    if (auto value = lenientString(object, key))
        return value;
    return lenientString(object, otherKey);
}

std::optional<double> firstDouble(const JSONObject& object, const QString& key, const QString& otherKey)
{
    if (auto value = lenientDouble(object, key))
        return value;
    return lenientDouble(object, otherKey);
}

const JSONObject& asObject(const JSONValue& value, const QStringList& path)
{
    if (!value.isObject())
        throw DecodingError::typeMismatch(QStringLiteral("Dictionary"), path);
    return value.toObject();
}

// A member that must be JSON text, strictly.
QString requiredString(const JSONObject& object, const QString& key, const QStringList& path)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodingError::keyNotFound(key, path);
    const QStringList at = path + QStringList { key };
    if (found->second.isNull())
        throw DecodingError::valueNotFound(QStringLiteral("String"), at);
    if (!found->second.isString())
        throw DecodingError::typeMismatch(QStringLiteral("String"), at);
    return found->second.toString();
}

const JSONValue& requiredMember(
    const JSONObject& object, const QString& key, const QStringList& path, const QString& type)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodingError::keyNotFound(key, path);
    if (found->second.isNull())
        throw DecodingError::valueNotFound(type, path + QStringList { key });
    return found->second;
}

double requiredNumber(const JSONObject& object, const QString& key, const QStringList& path)
{
    const JSONValue& value = requiredMember(object, key, path, QStringLiteral("Double"));
    if (value.isInt())
        return double(value.toInt());
    if (!value.isDouble())
        throw DecodingError::typeMismatch(QStringLiteral("Double"), path + QStringList { key });
    return value.toDouble();
}

enum class Absent { asEmpty, asNothing };

// A list in which a broken element is logged and dropped. A value that is
// not a list is logged and read as empty or as nothing.
template <typename Decode>
auto lossyList(const JSONObject& object, const QString& key, const QStringList& path, Absent absent, Decode&& decode)
    -> std::optional<QList<decltype(decode(JSONValue(), QStringList()))>>
{
    using Element = decltype(decode(JSONValue(), QStringList()));
    const auto nothing = [absent]() -> std::optional<QList<Element>> {
        if (absent == Absent::asEmpty)
            return QList<Element> {};
        return std::nullopt;
    };
    const auto found = object.find(key);
    if (found == object.end() || found->second.isNull())
        return nothing();
    if (!found->second.isArray()) {
        if (absent == Absent::asEmpty)
            qCCritical(Log::sync).noquote()
                << QStringLiteral("SyncClient: defaulting malformed sync array field %1 to %2")
                       .arg(key, QStringLiteral("[]"));
        else
            qCCritical(Log::sync).noquote()
                << QStringLiteral("SyncClient: ignoring malformed sync array field %1").arg(key);
        return nothing();
    }
    const JSONArray& elements = found->second.toArray();
    QList<Element> decoded;
    decoded.reserve(qsizetype(elements.size()));
    const QStringList listPath = path + QStringList { key };
    for (size_t index = 0; index < elements.size(); ++index) {
        try {
            decoded.append(decode(elements[index], listPath + QStringList { QString::number(index) }));
        } catch (const DecodingError& error) {
            // The element is already parsed, so stepping past it is moving on.
            qCCritical(Log::sync).noquote()
                << QStringLiteral("SyncClient: dropping malformed sync array item at index %1: %2")
                       .arg(index)
                       .arg(error.description());
        }
    }
    return decoded;
}

StoredSegment decodeSegment(const JSONValue& value, const QStringList& path)
{
    const JSONObject& object = asObject(value, path);
    StoredSegment segment;
    const JSONValue& id = requiredMember(object, QStringLiteral("id"), path, QStringLiteral("Int"));
    if (!id.isInt())
        throw DecodingError::typeMismatch(QStringLiteral("Int"), path + QStringList { QStringLiteral("id") });
    segment.id = id.toInt();
    segment.start = requiredNumber(object, QStringLiteral("start"), path);
    segment.end = requiredNumber(object, QStringLiteral("end"), path);
    segment.text = requiredString(object, QStringLiteral("text"), path);
    if (const auto speaker = object.find(QStringLiteral("speaker"));
        speaker != object.end() && !speaker->second.isNull()) {
        if (!speaker->second.isString())
            throw DecodingError::typeMismatch(
                QStringLiteral("String"), path + QStringList { QStringLiteral("speaker") });
        segment.speaker = speaker->second.toString();
    }
    return segment;
}

SyncTranscription decodeTranscription(const JSONValue& value, const QStringList& path)
{
    const JSONObject& object = asObject(value, path);
    SyncTranscription t;
    t.id = requiredUUID(object, QStringLiteral("id"), path);
    t.text = lenientString(object, QStringLiteral("text"));
    t.enhancedText = lenientString(object, QStringLiteral("enhancedText"));
    t.provider = lenientString(object, QStringLiteral("provider"));
    t.language = lenientString(object, QStringLiteral("language"));
    t.duration = firstDouble(object, QStringLiteral("duration"), QStringLiteral("audioDuration"));
    t.createdAt = dateOr(object, QStringLiteral("createdAt"), epoch());
    t.segments = lossyList(object, QStringLiteral("segments"), path, Absent::asNothing, decodeSegment);
    return t;
}

SyncRecording decodeRecording(const JSONValue& value, const QStringList& path)
{
    const JSONObject& object = asObject(value, path);
    SyncRecording r;
    r.id = requiredUUID(object, QStringLiteral("id"), path);
    r.filename = stringOr(object, QStringLiteral("filename"), QStringLiteral("recording.m4a"));
    r.duration = doubleOr(object, QStringLiteral("duration"), 0);
    r.fileSize = intOr(object, QStringLiteral("fileSize"), 0);
    r.language = lenientString(object, QStringLiteral("language"));
    r.sortOrder = lenientInt(object, QStringLiteral("sortOrder"));
    r.createdAt = dateOr(object, QStringLiteral("createdAt"), epoch());
    r.transcriptions
        = lossyList(object, QStringLiteral("transcriptions"), path, Absent::asNothing, decodeTranscription);
    return r;
}

NoteScope scopeOf(const JSONObject& object, bool hasWorkspace)
{
    const auto text = lenientString(object, QStringLiteral("scope"));
    if (text == QLatin1String("personal"))
        return NoteScope::personal;
    if (text == QLatin1String("workspace"))
        return NoteScope::workspace;
    return hasWorkspace ? NoteScope::workspace : NoteScope::personal;
}

SyncNoteChange decodeNoteChange(const JSONValue& value, const QStringList& path)
{
    const JSONObject& object = asObject(value, path);
    SyncNoteChange n;
    // Read in this order: later defaults depend on earlier fields.
    n.id = requiredUUID(object, QStringLiteral("id"), path);
    n.workspaceId = lenientUUID(object, QStringLiteral("workspaceId"));
    n.scope = scopeOf(object, n.workspaceId.has_value());
    const auto visibility = lenientString(object, QStringLiteral("visibility"));
    if (visibility == QLatin1String("private"))
        n.visibility = NoteVisibility::private_;
    else if (visibility == QLatin1String("workspace"))
        n.visibility = NoteVisibility::workspace;
    else
        n.visibility = n.scope == NoteScope::workspace ? NoteVisibility::workspace : NoteVisibility::private_;
    n.createdByUserId = lenientUUID(object, QStringLiteral("createdByUserId"));
    n.title = requiredString(object, QStringLiteral("title"), path);
    n.userNotes = requiredString(object, QStringLiteral("userNotes"), path);
    n.userNotesRTF = lenientString(object, QStringLiteral("userNotesRTF"));
    n.transcriptionText = requiredString(object, QStringLiteral("transcriptionText"), path);
    n.transcriptionTextRTF = lenientString(object, QStringLiteral("transcriptionTextRTF"));
    n.isFavorite = orDefault(lenientBool(object, QStringLiteral("isFavorite")), false, QStringLiteral("isFavorite"),
        QStringLiteral("false"));
    n.tags = tagsOf(object, QStringLiteral("tags"));
    n.summary = lenientString(object, QStringLiteral("summary"));
    n.summaryGeneratedAt = lenientDate(object, QStringLiteral("summaryGeneratedAt"));
    n.flashcards = lenientString(object, QStringLiteral("flashcards"));
    n.flashcardsGeneratedAt = lenientDate(object, QStringLiteral("flashcardsGeneratedAt"));
    n.createdAt = dateOr(object, QStringLiteral("createdAt"), epoch());
    n.modifiedAt = dateOr(object, QStringLiteral("modifiedAt"), n.createdAt);
    n.deletedAt = lenientDate(object, QStringLiteral("deletedAt"));
    n.recordings = lossyList(object, QStringLiteral("recordings"), path, Absent::asNothing, decodeRecording);
    n.folderId = lenientUUID(object, QStringLiteral("folderId"));
    n.isDeleted = lenientBool(object, QStringLiteral("_deleted"));
    n.youtubeVideoID = firstString(object, QStringLiteral("youtubeVideoId"), QStringLiteral("youtubeVideoID"));
    n.shareToken = lenientString(object, QStringLiteral("shareToken"));
    return n;
}

SyncFolderChange decodeFolderChange(const JSONValue& value, const QStringList& path)
{
    const JSONObject& object = asObject(value, path);
    SyncFolderChange f;
    f.id = requiredUUID(object, QStringLiteral("id"), path);
    f.workspaceId = lenientUUID(object, QStringLiteral("workspaceId"));
    f.scope = scopeOf(object, f.workspaceId.has_value());
    f.createdByUserId = lenientUUID(object, QStringLiteral("createdByUserId"));
    f.name = stringOr(object, QStringLiteral("name"), QString());
    f.icon = stringOr(object, QStringLiteral("icon"), QStringLiteral("folder.fill"));
    f.colorHex = stringOr(object, QStringLiteral("colorHex"), QStringLiteral("8E8E93"));
    f.sortOrder = doubleOr(object, QStringLiteral("sortOrder"), 0);
    f.createdAt = dateOr(object, QStringLiteral("createdAt"), epoch());
    f.modifiedAt = dateOr(object, QStringLiteral("modifiedAt"), f.createdAt);
    f.deletedAt = lenientDate(object, QStringLiteral("deletedAt"));
    f.isDeleted = lenientBool(object, QStringLiteral("_deleted"));
    return f;
}

} // namespace

SyncResponse SyncResponse::decode(const QByteArray& body)
{
    JSONParseError error;
    const auto parsed = parseJSON(body, &error);
    if (!parsed)
        throw DecodingError::dataCorrupted(
            {}, QStringLiteral("The given data was not valid JSON: %1").arg(error.message));
    return decode(*parsed);
}

SyncResponse SyncResponse::decode(const JSONValue& body)
{
    const JSONObject& object = asObject(body, {});
    SyncResponse response;
    response.changes = *lossyList(object, QStringLiteral("changes"), {}, Absent::asEmpty, decodeNoteChange);
    response.folderChanges
        = *lossyList(object, QStringLiteral("folderChanges"), {}, Absent::asEmpty, decodeFolderChange);
    const auto timestamp = lenientDate(object, QStringLiteral("syncTimestamp"));
    if (!timestamp)
        throw DecodingError::dataCorrupted({ QStringLiteral("syncTimestamp") }, QStringLiteral("Expected date"));
    response.syncTimestamp = *timestamp;
    response.conflictsResolved = intOr(object, QStringLiteral("conflictsResolved"), 0);
    if (const auto total = object.find(QStringLiteral("totalNotes")); total != object.end() && total->second.isInt())
        response.totalNotes = total->second.toInt();
    response.scopeWorkspaceId = lenientUUID(object, QStringLiteral("scopeWorkspaceId"));
    return response;
}

} // namespace corvane
