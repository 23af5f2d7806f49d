#include "core/sync/SyncResponse.h"

#include "core/json/DecodingError.h"
#include "core/json/JSONCodec.h"
#include "core/model/StoredSegments.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/WireDate.h"

#include <QBuffer>
#include <QDir>
#include <QLocale>
#include <QTemporaryFile>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdexcept>
#include <type_traits>

namespace corvane {

namespace {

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

// The lenient readers over one value; see the header for what each takes.

std::optional<QUuid> uuidOf(const JSONValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return uuidFromText(value.toString());
}

std::optional<QString> stringOf(const JSONValue& value)
{
    switch (value.type()) {
    case JSONValue::Type::String:
        return value.toString();
    case JSONValue::Type::Int:
        return QString::number(value.toInt());
    case JSONValue::Type::Double:
        if (!std::isfinite(value.toDouble()))
            return std::nullopt;
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case JSONValue::Type::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

std::optional<bool> boolOf(const JSONValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (const std::optional<qint64> number = value.toInteger())
        return *number != 0;
    if (value.isString()) {
        const QString text = value.toString().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
            return false;
    }
    return std::nullopt;
}

std::optional<qint64> intOf(const JSONValue& value)
{
    if (value.isInt())
        return value.toInt();
    if (value.isDouble())
        return SyncJSON::truncatedToInt64(value.toDouble());
    if (value.isString()) {
        const QString text = value.toString();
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

std::optional<double> doubleOf(const JSONValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::optional(value.toDouble()) : std::nullopt;
    if (value.isInt())
        return double(value.toInt());
    if (value.isString())
        return parseCNumber(value.toString());
    return std::nullopt;
}

// An answer is read either from a parsed tree or straight from its text,
// through the same decoding; the two kinds of node below give it the same
// view of a value: its type, its scalar value, its elements and members.

class TreeObject;

struct TreeNode {
    const JSONValue* value;

    JSONValue::Type type() const { return value->type(); }
    const JSONValue& scalar() const { return *value; }
    std::vector<TreeNode> elements() const
    {
        std::vector<TreeNode> nodes;
        nodes.reserve(value->toArray().size());
        for (const JSONValue& element : value->toArray())
            nodes.push_back({ &element });
        return nodes;
    }
    TreeObject object() const;
};

class TreeObject {
public:
    explicit TreeObject(const JSONObject& object)
        : m_object(&object)
    {
    }
    std::optional<TreeNode> find(const QString& key) const
    {
        const auto found = m_object->find(key);
        if (found == m_object->end())
            return std::nullopt;
        return TreeNode { &found->second };
    }

private:
    const JSONObject* m_object;
};

TreeObject TreeNode::object() const { return TreeObject(value->toObject()); }

class TextObject;

struct TextNode {
    JSONPart part;

    JSONValue::Type type() const { return part.type(); }
    JSONValue scalar() const { return part.scalar(); }
    std::vector<TextNode> elements() const
    {
        std::vector<TextNode> nodes;
        for (const JSONPart& element : part.elements())
            nodes.push_back({ element });
        return nodes;
    }
    TextObject object() const;
};

class TextObject {
public:
    explicit TextObject(std::vector<JSONPart::Member> members)
        : m_members(std::move(members))
    {
    }
    // The last of a repeated key, as parseJSON keeps it.
    std::optional<TextNode> find(const QString& key) const
    {
        for (auto member = m_members.rbegin(); member != m_members.rend(); ++member) {
            if (member->keyIs(key))
                return TextNode { member->value };
        }
        return std::nullopt;
    }

private:
    std::vector<JSONPart::Member> m_members;
};

TextObject TextNode::object() const { return TextObject(part.members()); }

template <typename Object, typename Read>
auto readMember(const Object& object, const QString& key, Read&& read) -> decltype(read(JSONValue()))
{
    const auto found = object.find(key);
    if (!found)
        return std::nullopt;
    return read(found->scalar());
}

template <typename Object> QUuid requiredUUIDIn(const Object& object, const QString& key, const QStringList& path)
{
    if (auto id = readMember(object, key, uuidOf))
        return *id;
    throw DecodingError::dataCorrupted(path + QStringList { key }, QStringLiteral("Expected UUID"));
}

template <typename Object> std::optional<QUuid> lenientUUIDIn(const Object& object, const QString& key)
{
    return readMember(object, key, uuidOf);
}

template <typename Object> std::optional<QString> lenientStringIn(const Object& object, const QString& key)
{
    return readMember(object, key, stringOf);
}

template <typename Object> std::optional<bool> lenientBoolIn(const Object& object, const QString& key)
{
    return readMember(object, key, boolOf);
}

template <typename Object> std::optional<qint64> lenientIntIn(const Object& object, const QString& key)
{
    return readMember(object, key, intOf);
}

template <typename Object> std::optional<double> lenientDoubleIn(const Object& object, const QString& key)
{
    return readMember(object, key, doubleOf);
}

template <typename Object> std::optional<QDateTime> lenientDateIn(const Object& object, const QString& key)
{
    return readMember(object, key, [](const JSONValue& value) { return WireDate::fromJSON(value); });
}

} // namespace

namespace SyncJSON {

std::optional<qint64> truncatedToInt64(double value)
{
    // [-2^63, 2^63): anything else has no 64-bit integer to truncate to.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(value);
}

QUuid requiredUUID(const JSONObject& object, const QString& key, const QStringList& path)
{
    return requiredUUIDIn(TreeObject(object), key, path);
}

std::optional<QUuid> lenientUUID(const JSONObject& object, const QString& key)
{
    return lenientUUIDIn(TreeObject(object), key);
}

std::optional<QString> lenientString(const JSONObject& object, const QString& key)
{
    return lenientStringIn(TreeObject(object), key);
}

std::optional<bool> lenientBool(const JSONObject& object, const QString& key)
{
    return lenientBoolIn(TreeObject(object), key);
}

std::optional<qint64> lenientInt(const JSONObject& object, const QString& key)
{
    return lenientIntIn(TreeObject(object), key);
}

std::optional<double> lenientDouble(const JSONObject& object, const QString& key)
{
    return lenientDoubleIn(TreeObject(object), key);
}

std::optional<QDateTime> lenientDate(const JSONObject& object, const QString& key)
{
    return lenientDateIn(TreeObject(object), key);
}

void logDefaultedSyncField(const QString& key, const QString& defaultText)
{
    qCCritical(Log::sync).noquote()
        << QStringLiteral("SyncClient: defaulting malformed sync field %1 to %2").arg(key, defaultText);
}

} // namespace SyncJSON

namespace {

using SyncJSON::logDefaultedSyncField;

const QDateTime& epoch()
{
    static const QDateTime time = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    return time;
}

// The plain text form of a date in a defaulting line.
QString serverDateText(const QDateTime& time)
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

template <typename Object> QString stringOr(const Object& object, const QString& key, const QString& fallback)
{
    return orDefault(lenientStringIn(object, key), fallback, key, fallback);
}

template <typename Object> double doubleOr(const Object& object, const QString& key, double fallback)
{
    return orDefault(lenientDoubleIn(object, key), fallback, key, [fallback] { return numberText(fallback); });
}

template <typename Object> qint64 intOr(const Object& object, const QString& key, qint64 fallback)
{
    return orDefault(lenientIntIn(object, key), fallback, key, [fallback] { return QString::number(fallback); });
}

template <typename Object> QDateTime dateOr(const Object& object, const QString& key, const QDateTime& fallback)
{
    return orDefault(lenientDateIn(object, key), fallback, key, [&fallback] { return serverDateText(fallback); });
}

template <typename Object> QStringList tagsOf(const Object& object, const QString& key)
{
    if (const auto found = object.find(key); found && found->type() == JSONValue::Type::Array) {
        QStringList tags;
        bool allText = true;
        for (const auto& element : found->elements()) {
            if (element.type() != JSONValue::Type::String) {
                allText = false;
                break;
            }
            tags.append(element.scalar().toString());
        }
        if (allText)
            return tags;
    }
    if (auto single = lenientStringIn(object, key); single && !single->isEmpty())
        return { *single };
    logDefaultedSyncField(key, QStringLiteral("[]"));
    return {};
}

template <typename Object>
std::optional<QString> firstString(const Object& object, const QString& key, const QString& otherKey)
{
    if (auto value = lenientStringIn(object, key))
        return value;
    return lenientStringIn(object, otherKey);
}

template <typename Object>
std::optional<double> firstDouble(const Object& object, const QString& key, const QString& otherKey)
{
    if (auto value = lenientDoubleIn(object, key))
        return value;
    return lenientDoubleIn(object, otherKey);
}

template <typename Node> auto asObject(const Node& value, const QStringList& path)
{
    if (value.type() != JSONValue::Type::Object)
        throw DecodingError::typeMismatch(QStringLiteral("Dictionary"), path);
    return value.object();
}

// A member that must be JSON text, strictly.
template <typename Object> QString requiredString(const Object& object, const QString& key, const QStringList& path)
{
    const auto found = object.find(key);
    if (!found)
        throw DecodingError::keyNotFound(key, path);
    if (found->type() == JSONValue::Type::Null)
        throw DecodingError::valueNotFound(QStringLiteral("String"), path + QStringList { key });
    if (found->type() != JSONValue::Type::String)
        throw DecodingError::typeMismatch(QStringLiteral("String"), path + QStringList { key });
    return found->scalar().toString();
}

template <typename Object>
auto requiredMember(const Object& object, const QString& key, const QStringList& path, const QString& type)
{
    auto found = object.find(key);
    if (!found)
        throw DecodingError::keyNotFound(key, path);
    if (found->type() == JSONValue::Type::Null)
        throw DecodingError::valueNotFound(type, path + QStringList { key });
    return *found;
}

template <typename Object> double requiredNumber(const Object& object, const QString& key, const QStringList& path)
{
    const auto member = requiredMember(object, key, path, QStringLiteral("Double"));
    const JSONValue& value = member.scalar();
    if (value.isInt())
        return double(value.toInt());
    if (!value.isDouble())
        throw DecodingError::typeMismatch(QStringLiteral("Double"), path + QStringList { key });
    return value.toDouble();
}

enum class Absent { asEmpty, asNothing };

// The elements of a list member. A value that is not a list is logged and
// read as empty or as nothing.
template <typename Object>
auto listElements(const Object& object, const QString& key, Absent absent)
    -> std::optional<decltype(object.find(key)->elements())>
{
    using Elements = decltype(object.find(key)->elements());
    const auto nothing = [absent]() -> std::optional<Elements> {
        if (absent == Absent::asEmpty)
            return Elements {};
        return std::nullopt;
    };
    const auto found = object.find(key);
    if (!found || found->type() == JSONValue::Type::Null)
        return nothing();
    if (found->type() != JSONValue::Type::Array) {
        if (absent == Absent::asEmpty)
            qCCritical(Log::sync).noquote()
                << QStringLiteral("SyncClient: defaulting malformed sync array field %1 to %2")
                       .arg(key, QStringLiteral("[]"));
        else
            qCCritical(Log::sync).noquote()
                << QStringLiteral("SyncClient: ignoring malformed sync array field %1").arg(key);
        return nothing();
    }
    return found->elements();
}

// Element `index` of a list decoded into `decoded`; a broken one is logged
// and dropped.
template <typename Node, typename Decode, typename Element>
void appendDecoded(
    QList<Element>& decoded, const Node& element, const QStringList& listPath, size_t index, Decode&& decode)
{
    try {
        decoded.append(decode(element, listPath + QStringList { QString::number(index) }));
    } catch (const DecodingError& error) {
        // The element is already parsed, so stepping past it is moving on.
        qCCritical(Log::sync).noquote() << QStringLiteral(
            "SyncClient: dropping malformed sync array item at index %1: %2")
                                               .arg(index)
                                               .arg(error.description());
    }
}

// A list in which a broken element is logged and dropped.
template <typename Object, typename Decode>
auto lossyList(const Object& object, const QString& key, const QStringList& path, Absent absent, Decode&& decode)
    -> std::optional<QList<decltype(decode(*object.find(key), QStringList()))>>
{
    using Element = decltype(decode(*object.find(key), QStringList()));
    const auto elements = listElements(object, key, absent);
    if (!elements)
        return std::nullopt;
    QList<Element> decoded;
    decoded.reserve(qsizetype(elements->size()));
    const QStringList listPath = path + QStringList { key };
    for (size_t index = 0; index < elements->size(); ++index)
        appendDecoded(decoded, (*elements)[index], listPath, index, decode);
    return decoded;
}

template <typename Node> StoredSegment decodeSegment(const Node& value, const QStringList& path)
{
    const auto object = asObject(value, path);
    StoredSegment segment;
    const auto id = requiredMember(object, QStringLiteral("id"), path, QStringLiteral("Int"));
    const std::optional<qint64> idNumber = id.scalar().toInteger();
    if (!idNumber)
        throw DecodingError::typeMismatch(QStringLiteral("Int"), path + QStringList { QStringLiteral("id") });
    segment.id = *idNumber;
    segment.start = requiredNumber(object, QStringLiteral("start"), path);
    segment.end = requiredNumber(object, QStringLiteral("end"), path);
    segment.text = requiredString(object, QStringLiteral("text"), path);
    if (const auto speaker = object.find(QStringLiteral("speaker"));
        speaker && speaker->type() != JSONValue::Type::Null) {
        if (speaker->type() != JSONValue::Type::String)
            throw DecodingError::typeMismatch(
                QStringLiteral("String"), path + QStringList { QStringLiteral("speaker") });
        segment.speaker = speaker->scalar().toString();
    }
    return segment;
}

template <typename Node> SyncTranscription decodeTranscription(const Node& value, const QStringList& path)
{
    const auto object = asObject(value, path);
    SyncTranscription t;
    t.id = requiredUUIDIn(object, QStringLiteral("id"), path);
    t.text = lenientStringIn(object, QStringLiteral("text"));
    t.enhancedText = lenientStringIn(object, QStringLiteral("enhancedText"));
    t.provider = lenientStringIn(object, QStringLiteral("provider"));
    t.language = lenientStringIn(object, QStringLiteral("language"));
    t.duration = firstDouble(object, QStringLiteral("duration"), QStringLiteral("audioDuration"));
    t.createdAt = dateOr(object, QStringLiteral("createdAt"), epoch());
    t.segments = lossyList(object, QStringLiteral("segments"), path, Absent::asNothing, decodeSegment<Node>);
    return t;
}

template <typename Node> SyncRecording decodeRecording(const Node& value, const QStringList& path)
{
    const auto object = asObject(value, path);
    SyncRecording r;
    r.id = requiredUUIDIn(object, QStringLiteral("id"), path);
    r.filename = stringOr(object, QStringLiteral("filename"), QStringLiteral("recording.m4a"));
    r.duration = doubleOr(object, QStringLiteral("duration"), 0);
    r.fileSize = intOr(object, QStringLiteral("fileSize"), 0);
    r.language = lenientStringIn(object, QStringLiteral("language"));
    r.sortOrder = lenientIntIn(object, QStringLiteral("sortOrder"));
    r.createdAt = dateOr(object, QStringLiteral("createdAt"), epoch());
    r.transcriptions
        = lossyList(object, QStringLiteral("transcriptions"), path, Absent::asNothing, decodeTranscription<Node>);
    return r;
}

template <typename Object> NoteScope scopeOf(const Object& object, bool hasWorkspace)
{
    const auto text = lenientStringIn(object, QStringLiteral("scope"));
    if (text == QLatin1String("personal"))
        return NoteScope::personal;
    if (text == QLatin1String("workspace"))
        return NoteScope::workspace;
    return hasWorkspace ? NoteScope::workspace : NoteScope::personal;
}

template <typename Node> SyncNoteChange decodeNoteChange(const Node& value, const QStringList& path)
{
    const auto object = asObject(value, path);
    SyncNoteChange n;
    // Read in this order: later defaults depend on earlier fields.
    n.id = requiredUUIDIn(object, QStringLiteral("id"), path);
    n.workspaceId = lenientUUIDIn(object, QStringLiteral("workspaceId"));
    n.scope = scopeOf(object, n.workspaceId.has_value());
    const auto visibility = lenientStringIn(object, QStringLiteral("visibility"));
    if (visibility == QLatin1String("private"))
        n.visibility = NoteVisibility::private_;
    else if (visibility == QLatin1String("workspace"))
        n.visibility = NoteVisibility::workspace;
    else
        n.visibility = n.scope == NoteScope::workspace ? NoteVisibility::workspace : NoteVisibility::private_;
    n.createdByUserId = lenientUUIDIn(object, QStringLiteral("createdByUserId"));
    n.title = requiredString(object, QStringLiteral("title"), path);
    n.userNotes = requiredString(object, QStringLiteral("userNotes"), path);
    n.userNotesRTF = lenientStringIn(object, QStringLiteral("userNotesRTF"));
    n.transcriptionText = requiredString(object, QStringLiteral("transcriptionText"), path);
    n.transcriptionTextRTF = lenientStringIn(object, QStringLiteral("transcriptionTextRTF"));
    n.isFavorite = orDefault(lenientBoolIn(object, QStringLiteral("isFavorite")), false, QStringLiteral("isFavorite"),
        QStringLiteral("false"));
    n.tags = tagsOf(object, QStringLiteral("tags"));
    n.summary = lenientStringIn(object, QStringLiteral("summary"));
    n.summaryGeneratedAt = lenientDateIn(object, QStringLiteral("summaryGeneratedAt"));
    n.flashcards = lenientStringIn(object, QStringLiteral("flashcards"));
    n.flashcardsGeneratedAt = lenientDateIn(object, QStringLiteral("flashcardsGeneratedAt"));
    n.createdAt = dateOr(object, QStringLiteral("createdAt"), epoch());
    n.modifiedAt = dateOr(object, QStringLiteral("modifiedAt"), n.createdAt);
    n.deletedAt = lenientDateIn(object, QStringLiteral("deletedAt"));
    n.recordings = lossyList(object, QStringLiteral("recordings"), path, Absent::asNothing, decodeRecording<Node>);
    n.folderId = lenientUUIDIn(object, QStringLiteral("folderId"));
    n.isDeleted = lenientBoolIn(object, QStringLiteral("_deleted"));
    n.youtubeVideoID = firstString(object, QStringLiteral("youtubeVideoId"), QStringLiteral("youtubeVideoID"));
    n.shareToken = lenientStringIn(object, QStringLiteral("shareToken"));
    return n;
}

template <typename Node> SyncFolderChange decodeFolderChange(const Node& value, const QStringList& path)
{
    const auto object = asObject(value, path);
    SyncFolderChange f;
    f.id = requiredUUIDIn(object, QStringLiteral("id"), path);
    f.workspaceId = lenientUUIDIn(object, QStringLiteral("workspaceId"));
    f.scope = scopeOf(object, f.workspaceId.has_value());
    f.createdByUserId = lenientUUIDIn(object, QStringLiteral("createdByUserId"));
    f.name = stringOr(object, QStringLiteral("name"), QString());
    f.icon = stringOr(object, QStringLiteral("icon"), QStringLiteral("folder.fill"));
    f.colorHex = stringOr(object, QStringLiteral("colorHex"), QStringLiteral("8E8E93"));
    f.sortOrder = doubleOr(object, QStringLiteral("sortOrder"), 0);
    f.createdAt = dateOr(object, QStringLiteral("createdAt"), epoch());
    f.modifiedAt = dateOr(object, QStringLiteral("modifiedAt"), f.createdAt);
    f.deletedAt = lenientDateIn(object, QStringLiteral("deletedAt"));
    f.isDeleted = lenientBoolIn(object, QStringLiteral("_deleted"));
    return f;
}

// The answer; its note changes only `withChanges`.
template <typename Node> SyncResponse decodeResponse(const Node& body, bool withChanges = true)
{
    const auto object = asObject(body, {});
    SyncResponse response;
    if (withChanges)
        response.changes = *lossyList(object, QStringLiteral("changes"), {}, Absent::asEmpty, decodeNoteChange<Node>);
    response.folderChanges
        = *lossyList(object, QStringLiteral("folderChanges"), {}, Absent::asEmpty, decodeFolderChange<Node>);
    const auto timestamp = lenientDateIn(object, QStringLiteral("syncTimestamp"));
    if (!timestamp)
        throw DecodingError::dataCorrupted({ QStringLiteral("syncTimestamp") }, QStringLiteral("Expected date"));
    response.syncTimestamp = *timestamp;
    response.conflictsResolved = intOr(object, QStringLiteral("conflictsResolved"), 0);
    if (const auto total = object.find(QStringLiteral("totalNotes")))
        response.totalNotes = total->scalar().toInteger();
    response.scopeWorkspaceId = lenientUUIDIn(object, QStringLiteral("scopeWorkspaceId"));
    return response;
}

std::optional<JSONTextView> openText(QByteArrayView body)
{
    JSONParseError error;
    auto text = JSONTextView::open(body, &error);
    if (!text)
        throw DecodingError::dataCorrupted(
            {}, QStringLiteral("The given data was not valid JSON: %1").arg(error.message));
    return text;
}

} // namespace

// Straight from the text: a tree of a large answer costs more than the
// records made from it.
SyncResponse SyncResponse::decode(const QByteArray& body)
{
    const auto text = openText(body);
    return decodeResponse(TextNode { text->root() });
}

SyncResponse SyncResponse::decode(const JSONValue& body) { return decodeResponse(TreeNode { &body }); }

struct SyncAnswerText::Text {
    struct Change {
        qint64 offset = 0; // of its text, its spans right after
        qint32 textBytes = 0;
        qint32 spanCount = 0;
        qint64 end() const { return offset + textBytes + qint64(spanCount) * qint64(sizeof(JSONTextView::Span)); }
    };
    // In memory until the changes pass `kInMemoryBytes`, then in a file.
    std::unique_ptr<QIODevice> spill;
    std::vector<Change> changes;
    qint64 spillEnd = 0;
};

namespace {

constexpr qint64 kInMemoryBytes = qint64(4) * 1024 * 1024;

[[noreturn]] void throwInvalidJSON(const QString& message)
{
    throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON: %1").arg(message));
}

} // namespace

struct SyncAnswerText::Reader::State {
    explicit State(const QString& folder)
        : spillFolder(folder.isEmpty() ? QDir::tempPath() : folder)
        , stream(QStringLiteral("changes"),
              { [this](bool isArray) { restart(isArray); },
                  [this](QByteArrayView text, const std::vector<JSONTextView::Span>& spans) { keep(text, spans); } })
    {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        text->spill = std::move(buffer);
    }

    // Another "changes" member: the last one counts, as in a parsed tree.
    void restart(bool isArray)
    {
        changesIsArray = isArray;
        text->changes.clear();
        text->spillEnd = 0;
        text->spill->seek(0);
    }

    void keep(QByteArrayView bytes, const std::vector<JSONTextView::Span>& spans)
    {
        const qint64 spanBytes = qint64(spans.size() * sizeof(JSONTextView::Span));
        if (qobject_cast<QBuffer*>(text->spill.get()) && text->spillEnd + bytes.size() + spanBytes > kInMemoryBytes)
            moveToFile();
        write(bytes.data(), bytes.size());
        write(reinterpret_cast<const char*>(spans.data()), spanBytes);
        text->changes.push_back({ text->spillEnd, qint32(bytes.size()), qint32(spans.size()) });
        text->spillEnd += bytes.size() + spanBytes;
    }

    void write(const char* data, qint64 size)
    {
        if (size > 0 && text->spill->write(data, size) != size)
            throw std::runtime_error(
                "The sync answer could not be set aside: " + text->spill->errorString().toStdString());
    }

    void moveToFile()
    {
        // Unnamed where the system allows it: nothing stays behind a crash.
        auto file = std::make_unique<QTemporaryFile>(spillFolder + QStringLiteral("/sync-answer-XXXXXX"));
        if (!file->open())
            throw std::runtime_error("The sync answer could not be set aside: " + file->errorString().toStdString());
        auto* buffer = static_cast<QBuffer*>(text->spill.get());
        const QByteArray& held = buffer->buffer();
        if (file->write(held.constData(), text->spillEnd) != text->spillEnd)
            throw std::runtime_error("The sync answer could not be set aside: " + file->errorString().toStdString());
        text->spill = std::move(file);
    }

    QString spillFolder;
    std::shared_ptr<Text> text = std::make_shared<Text>();
    bool changesIsArray = false;
    JSONObjectStream stream;
};

SyncAnswerText::Reader::Reader(const QString& spillFolder)
    : m_state(std::make_unique<State>(spillFolder))
{
}

SyncAnswerText::Reader::~Reader() = default;

qint64 SyncAnswerText::Reader::byteCount() const { return m_state->stream.byteCount(); }

void SyncAnswerText::Reader::append(QByteArrayView bytes)
{
    // What a summary of the body reads: its first 1024 bytes, and on to
    // the first that is not white space.
    if (m_opening.size() < 1024)
        m_opening.append(bytes.first(std::min(bytes.size(), 1024 - m_opening.size())));
    else if (m_opening.trimmed().isEmpty())
        m_opening.append(bytes);
    if (!m_state->stream.append(bytes))
        throwInvalidJSON(m_state->stream.error().message);
}

SyncAnswerText SyncAnswerText::Reader::finish()
{
    JSONObjectStream& stream = m_state->stream;
    if (!stream.finish())
        throwInvalidJSON(stream.error().message);
    SyncAnswerText answer;
    // Not an object: kept whole, and refused as the whole text is.
    const auto view = openText(stream.keptText());
    const TextNode root { view->root() };
    answer.m_head = decodeResponse(root, false);
    if (!m_state->changesIsArray)
        listElements(asObject(root, {}), QStringLiteral("changes"), Absent::asEmpty);
    if (auto* file = qobject_cast<QFileDevice*>(m_state->text->spill.get()); file && !file->flush())
        throw std::runtime_error("The sync answer could not be set aside: " + file->errorString().toStdString());
    answer.m_text = m_state->text;
    return answer;
}

SyncAnswerText SyncAnswerText::decode(QByteArray body)
{
    Reader reader;
    reader.append(body);
    return reader.finish();
}

qsizetype SyncAnswerText::changeCount() const { return m_text ? qsizetype(m_text->changes.size()) : 0; }

QList<SyncNoteChange> SyncAnswerText::changes(qsizetype from, qsizetype to) const
{
    QList<SyncNoteChange> decoded;
    to = std::min(to, changeCount());
    if (from >= to)
        return decoded;
    const auto& held = m_text->changes;
    const qint64 begin = held[size_t(from)].offset;
    const qint64 end = held[size_t(to - 1)].end();
    QByteArray bytes(qsizetype(end - begin), Qt::Uninitialized);
    if (!m_text->spill->seek(begin) || m_text->spill->read(bytes.data(), bytes.size()) != bytes.size())
        throw std::runtime_error(
            "The sync answer set aside could not be read: " + m_text->spill->errorString().toStdString());
    decoded.reserve(to - from);
    const QStringList listPath { QStringLiteral("changes") };
    std::vector<JSONTextView::Span> spans;
    for (qsizetype index = from; index < to; ++index) {
        const Text::Change& change = held[size_t(index)];
        const qsizetype at = qsizetype(change.offset - begin);
        spans.resize(size_t(change.spanCount));
        // A value with no spans leaves no storage to copy into.
        if (!spans.empty())
            std::memcpy(
                spans.data(), bytes.constData() + at + change.textBytes, spans.size() * sizeof(JSONTextView::Span));
        const JSONTextView view
            = JSONTextView::checked(QByteArrayView(bytes).sliced(at, change.textBytes), std::move(spans));
        appendDecoded(decoded, TextNode { view.root() }, listPath, size_t(index), decodeNoteChange<TextNode>);
    }
    return decoded;
}

QList<StoredSegment> SyncTranscription::segmentList() const
{
    if (segments)
        return *segments;
    return StoredSegments::read(storedSegments);
}

std::optional<QByteArray> SyncTranscription::segmentsInStoredForm() const
{
    if (storedSegments)
        return storedSegments;
    if (segments)
        return StoredSegments::write(*segments);
    return std::nullopt;
}

} // namespace corvane
