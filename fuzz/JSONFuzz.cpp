// The JSON codec: the tree reader, the view over the text and the streaming
// reader must agree on every text, and what the writer writes must read back
// as the same value.
#include "core/json/JSONCodec.h"
#include "fuzz/FuzzTarget.h"

#include <functional>

using namespace corvane;

namespace {

// The tree a view gives, built from its parts as parseJSON builds it.
JSONValue fromPart(const JSONPart& part)
{
    switch (part.type()) {
    case JSONValue::Type::Array: {
        JSONArray array;
        for (const JSONPart& element : part.elements())
            array.push_back(fromPart(element));
        return array;
    }
    case JSONValue::Type::Object: {
        JSONObject object;
        for (const JSONPart::Member& member : part.members())
            object.insert_or_assign(member.key.scalar().toString(), fromPart(member.value));
        return object;
    }
    default:
        return part.scalar();
    }
}

struct StreamRun {
    bool ok = false;
    QString error;
    QByteArray kept;
    std::vector<QByteArray> elements;
    std::vector<bool> begins;
};

StreamRun stream(const std::vector<QByteArrayView>& pieces)
{
    StreamRun run;
    JSONObjectStream::Handlers handlers;
    handlers.memberBegins = [&](bool isArray) { run.begins.push_back(isArray); };
    handlers.element = [&](QByteArrayView text, const std::vector<JSONTextView::Span>& spans) {
        // Each element handed out is checked text: its view and its tree agree.
        const std::optional<JSONValue> tree = parseJSON(text);
        FUZZ_CHECK(tree.has_value());
        FUZZ_CHECK(fromPart(JSONTextView::checked(text, spans).root()) == *tree);
        run.elements.emplace_back(text.data(), text.size());
    };
    JSONObjectStream reader(QStringLiteral("changes"), handlers);
    bool ok = true;
    for (QByteArrayView piece : pieces) {
        if (!reader.append(piece)) {
            ok = false;
            break;
        }
    }
    run.ok = ok && reader.finish();
    run.error = reader.error().message;
    run.kept = reader.keptText();
    return run;
}

} // namespace

CORVANE_FUZZ_TARGET(json)
{
    JSONParseError treeError;
    const std::optional<JSONValue> tree = parseJSON(data, &treeError);

    JSONParseError viewError;
    const std::optional<JSONTextView> view = JSONTextView::open(data, &viewError);
    FUZZ_CHECK(tree.has_value() == view.has_value());
    if (tree) {
        FUZZ_CHECK(fromPart(view->root()) == *tree);
    } else {
        FUZZ_CHECK(viewError.message == treeError.message);
        FUZZ_CHECK(viewError.offset == treeError.offset);
    }

    // Read whole and read in pieces, the stream gives the same; for an object
    // (anything else it keeps whole, unread) the verdict of the tree reader.
    const StreamRun whole = stream({ data });
    const StreamRun pieced = stream(fuzz::pieces(data, quint32(data.size())));
    FUZZ_CHECK(whole.ok == pieced.ok);
    FUZZ_CHECK(whole.error == pieced.error);
    qsizetype first = 0;
    while (first < data.size() && QByteArrayView(" \t\r\n").contains(data[first]))
        ++first;
    const bool objectText = first < data.size() && data[first] == '{';
    if (objectText) {
        FUZZ_CHECK(whole.ok == tree.has_value());
        if (!tree)
            FUZZ_CHECK(whole.error == treeError.message);
    } else if (whole.ok) {
        FUZZ_CHECK(whole.kept == data);
    }
    if (whole.ok) {
        FUZZ_CHECK(whole.kept == pieced.kept);
        FUZZ_CHECK(whole.elements == pieced.elements);
        FUZZ_CHECK(whole.begins == pieced.begins);
    }

    if (!tree)
        return;
    // Written and read again, compact or indented, the value is the same, and
    // writing it again gives the same text.
    for (const JSONWriteOptions options : { JSONWriteOptions {}, JSONWriteOptions { true, true } }) {
        const std::optional<QByteArray> text = tryWriteJSON(*tree, options);
        FUZZ_CHECK(text.has_value());
        const std::optional<JSONValue> back = parseJSON(*text);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(*back == *tree);
        FUZZ_CHECK(tryWriteJSON(*back, options) == text);
    }
}
