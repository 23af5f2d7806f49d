/*
 * Translates between the program and the editor page in both directions. Outgoing calls are built
 * as JavaScript text, with the session configuration and search query encoded as JSON; incoming
 * messages and snapshots are checked field by field and give nothing at the first mismatch. A
 * script wrapped by guardedScript answers in the shape that decodeGuardedResult reads, so the two
 * must change together. The functions keep no state apart from the table of interface texts, which
 * is built once.
 */
#include "app/editor/EditorBridge.h"

#include "core/util/Localized.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace corvane {

std::optional<QByteArray> EditorSessionConfiguration::toJson() const
{
    // JSON numbers travel as doubles, which hold whole numbers exactly up to this limit. Beyond it
    // two revisions could become the same number, so none is sent.
    if (revision > maxEditorRevision)
        return std::nullopt;
    QJsonObject texts;
    for (auto it = strings.cbegin(); it != strings.cend(); ++it)
        texts.insert(it.key(), it.value());
    // QJsonObject keeps its keys sorted, which is the order the page expects.
    const QJsonObject object {
        { QStringLiteral("editable"), isEditable },
        { QStringLiteral("markdown"), markdown },
        { QStringLiteral("placeholder"), placeholder },
        { QStringLiteral("revision"), double(revision) },
        { QStringLiteral("sessionId"), editorSessionText(sessionID) },
        { QStringLiteral("strings"), texts },
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace EditorBridge {

std::optional<quint64> decodeRevision(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The value 3 passes, while 3.5, -1 and 2^53 are refused. The range is checked before the cast
    // below because converting a double that does not fit an integer type is undefined.
    if (!std::isfinite(number) || number < 0 || std::floor(number) != number || number > double(maxEditorRevision))
        return std::nullopt;
    return quint64(number);
}

std::optional<EditorBridgeEvent> decodeMessage(const QJsonValue& body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject object = body.toObject();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (object.isEmpty() || !type.isString())
        return std::nullopt;
    const QString name = type.toString();
    // The three events down to the blur carry no data, so they are accepted before the payload is
    // looked at, and a payload sent along is ignored.
    if (name == QLatin1String("ready"))
        return EditorBridgeEvent { EditorBridgeEvent::Ready {} };
    if (name == QLatin1String("editorFocused"))
        return EditorBridgeEvent { EditorBridgeEvent::EditorFocused {} };
    if (name == QLatin1String("editorBlurred"))
        return EditorBridgeEvent { EditorBridgeEvent::EditorBlurred {} };

    // From here on a non-empty payload object is required, so a message with an unknown name is
    // refused either here or at a later check.
    const QJsonValue payloadValue = object.value(QLatin1String("payload"));
    if (!payloadValue.isObject() || payloadValue.toObject().isEmpty())
        return std::nullopt;
    const QJsonObject payload = payloadValue.toObject();
    // Handled before the session and revision checks because a link needs neither; moved below
    // them, a link message with only a url would be refused.
    if (name == QLatin1String("openLink")) {
        const QJsonValue url = payload.value(QLatin1String("url"));
        if (!url.isString())
            return std::nullopt;
        return EditorBridgeEvent { EditorBridgeEvent::OpenLink { url.toString() } };
    }
    const QJsonValue session = payload.value(QLatin1String("sessionId"));
    // The session stays text in these events and is not parsed as an id, unlike in decodeSnapshot.
    // Whoever receives the event has to compare it with the current session.
    const std::optional<quint64> revision = decodeRevision(payload.value(QLatin1String("revision")));
    if (!session.isString() || !revision)
        return std::nullopt;
    if (name == QLatin1String("contentApplied"))
        return EditorBridgeEvent { EditorBridgeEvent::ContentApplied { session.toString(), *revision } };
    if (name == QLatin1String("userChanged")) {
        const QJsonValue markdown = payload.value(QLatin1String("markdown"));
        if (!markdown.isString())
            return std::nullopt;
        return EditorBridgeEvent { EditorBridgeEvent::UserChanged {
            session.toString(), *revision, markdown.toString() } };
    }
    // A well-formed message with an unknown name ends here and is treated like a malformed one.
    return std::nullopt;
}

// Applies the same revision rule as the page messages, but also turns the session into a QUuid.
// Empty markdown is accepted, since an empty note is a valid snapshot; missing markdown is not.
std::optional<EditorSnapshot> decodeSnapshot(const QJsonValue& value)
{
    if (!value.isObject() || value.toObject().isEmpty())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue session = object.value(QLatin1String("sessionId"));
    const QJsonValue markdown = object.value(QLatin1String("markdown"));
    const std::optional<quint64> revision = decodeRevision(object.value(QLatin1String("revision")));
    if (!session.isString() || !markdown.isString() || !revision)
        return std::nullopt;
    const QUuid sessionID = QUuid::fromString(session.toString());
    // QUuid gives a null id for text it cannot parse, so this is the check that refuses a
    // malformed session.
    if (sessionID.isNull())
        return std::nullopt;
    return EditorSnapshot { sessionID, *revision, markdown.toString() };
}

const EditorStrings& interfaceStrings()
{
    // Built on the first call and kept for the life of the process, so the language in force at
    // that moment decides the texts. C++ runs this initializer once even if several threads arrive
    // together.
    static const EditorStrings strings = [] {
        struct Entry {
            const char* key;
            const char* localizationKey;
            const char* fallback;
        };
        // Each row holds the name the page looks up, the key in the string table and the English
        // fallback. The first must match the page's own spelling, and a repeated name would
        // overwrite the earlier row.
        static constexpr Entry entries[] = {
            { "noResults", "tiptap.no_results", "No results" },
            { "textTitle", "tiptap.command.text.title", "Text" },
            { "textDescription", "tiptap.command.text.description", "Plain paragraph text" },
            { "heading1Title", "tiptap.command.heading1.title", "Heading 1" },
            { "heading1Description", "tiptap.command.heading1.description", "Large section heading" },
            { "heading2Title", "tiptap.command.heading2.title", "Heading 2" },
            { "heading2Description", "tiptap.command.heading2.description", "Medium section heading" },
            { "heading3Title", "tiptap.command.heading3.title", "Heading 3" },
            { "heading3Description", "tiptap.command.heading3.description", "Small section heading" },
            { "bulletListTitle", "tiptap.command.bullet_list.title", "Bullet List" },
            { "bulletListDescription", "tiptap.command.bullet_list.description", "A simple bulleted list" },
            { "numberedListTitle", "tiptap.command.numbered_list.title", "Numbered List" },
            { "numberedListDescription", "tiptap.command.numbered_list.description", "A list with numbers" },
            { "taskListTitle", "tiptap.command.task_list.title", "Task List" },
            { "taskListDescription", "tiptap.command.task_list.description", "A list with checkboxes" },
            { "tableTitle", "tiptap.command.table.title", "Table" },
            { "tableDescription", "tiptap.command.table.description", "Insert a table" },
            { "codeBlockTitle", "tiptap.command.code_block.title", "Code Block" },
            { "codeBlockDescription", "tiptap.command.code_block.description", "A block of code" },
            { "quoteTitle", "tiptap.command.quote.title", "Quote" },
            { "quoteDescription", "tiptap.command.quote.description", "A quotation" },
            { "calloutTitle", "tiptap.command.callout.title", "Callout" },
            { "calloutDescription", "tiptap.command.callout.description", "A highlighted note" },
            { "dividerTitle", "tiptap.command.divider.title", "Divider" },
            { "dividerDescription", "tiptap.command.divider.description", "A horizontal line" },
            { "alignLeftTitle", "tiptap.command.align_left.title", "Align Left" },
            { "alignLeftDescription", "tiptap.command.align_left.description", "Align text to the left" },
            { "alignCenterTitle", "tiptap.command.align_center.title", "Align Center" },
            { "alignCenterDescription", "tiptap.command.align_center.description", "Center the text" },
            { "alignRightTitle", "tiptap.command.align_right.title", "Align Right" },
            { "alignRightDescription", "tiptap.command.align_right.description", "Align text to the right" },
        };
        EditorStrings table;
        for (const Entry& entry : entries)
            table.insert(QString::fromLatin1(entry.key), localized(entry.localizationKey, entry.fallback));
        return table;
    }();
    return strings;
}

// The JSON is pasted in as the call's argument, where it reads as an object literal. It must be
// the complete output of toJson, as nothing is escaped or checked here.
QString configureScript(const QByteArray& configurationJson)
{
    return QStringLiteral("window.editorBridge.configureSession(") + QString::fromUtf8(configurationJson)
        + QLatin1Char(')');
}

std::optional<QString> searchScript(const QString& query, bool backwards)
{
    // An array's one element is encoded as a JSON string literal.
    QByteArray array = QJsonDocument(QJsonArray { query }).toJson(QJsonDocument::Compact);
    if (array.size() < 2)
        return std::nullopt;
    // Removes the array's brackets: the query say "hi" becomes ["say \"hi\""] and then "say
    // \"hi\"", a quoted literal with its escapes in place. An empty query still leaves a pair of
    // quotes.
    const QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    QString script = QStringLiteral("window.editorBridge.setSearchQuery(") + literal + QLatin1Char(')');
    // The comma operator sets the query first, then steps back, and gives the value of the step.
    // The outer parentheses keep both calls a single expression, so the script can still be
    // wrapped or passed on as one value.
    if (backwards)
        script = QLatin1Char('(') + script + QStringLiteral(", window.editorBridge.searchPrevious())");
    return script;
}

QString checkpointScript() { return QStringLiteral("window.editorBridge.checkpointSnapshot()"); }

QString keyScript(const QString& key, bool command, bool shift, bool control, bool option)
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // Key "a" with only command held gives window.handleNativeKeyEvent?.('a', true, false, false,
    // false). The ?. makes the call yield undefined when the page has no handler, instead of
    // throwing. Passing all values to one arg call fills the places in a single pass, so a key
    // containing a percent sign and digit is not taken for a place.
    return QStringLiteral("window.handleNativeKeyEvent?.('%1', %2, %3, %4, %5)")
        .arg(key, flag(command), flag(shift), flag(control), flag(option));
}

QString guardedScript(const QString& expression)
{
    // The text goes inside parentheses, so it must be one expression, not statements. For 1 + 1
    // the answer is { ok: true, value: 2 }. Undefined becomes null so that the value field is
    // still there after the trip back. Promises are recognised by having a then function and
    // refused, because this wrapper does not wait. Errors thrown while the expression runs are
    // caught, but a syntax error stops the whole script from parsing and no answer object is made.
    return QStringLiteral("(function () { try { const value = (") + expression
        + QStringLiteral("); "
                         "if (value !== null && (typeof value === 'object' || typeof value === 'function') "
                         "&& typeof value.then === 'function') return { ok: false, error: 'result is a promise' }; "
                         "if (typeof value === 'function' || typeof value === 'symbol' || typeof value === 'bigint') "
                         "return { ok: false, error: 'result cannot be returned' }; "
                         "return { ok: true, value: value === undefined ? null : value }; "
                         "} catch (error) { return { ok: false, error: String(error && error.message || error) }; "
                         "} })()");
}

EditorEvaluation decodeGuardedResult(const QVariant& result)
{
    const QJsonValue answer = QJsonValue::fromVariant(result);
    // A script that did not run to its end leaves no object here, for example an invalid variant,
    // which converts to null.
    if (!answer.isObject())
        return EditorEvaluation::failure(QStringLiteral("the page gave no answer"));
    const QJsonObject object = answer.toObject();
    // A missing or non-boolean ok reads as false and so counts as a failure. A null value is still
    // a success, since ok() asks only whether a value is held.
    if (object.value(QLatin1String("ok")).toBool())
        return EditorEvaluation::success(object.value(QLatin1String("value")));
    const QString error = object.value(QLatin1String("error")).toString();
    return EditorEvaluation::failure(error.isEmpty() ? QStringLiteral("unknown script error") : error);
}

} // namespace EditorBridge

} // namespace corvane
