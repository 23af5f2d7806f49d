#pragma once

#include "core/json/JSONParse.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

// JSON text read in place, part by part, without building a tree.
namespace corvane {

class JSONTextView;

// One value inside the text of a JSONTextView, which must outlive it. Read on
// demand; nothing is built until asked for.
class JSONPart {
public:
    struct Member;

    JSONValue::Type type() const;
    // The value as parseJSON gives it, except that an array or object comes
    // out empty: only its type is read this way.
    JSONValue scalar() const;
    // The elements of an array (none for anything else), in order.
    std::vector<JSONPart> elements() const;
    // The members of an object (none for anything else), in text order; a
    // repeated key appears each time.
    std::vector<Member> members() const;

private:
    friend class JSONTextView;
    JSONPart(const JSONTextView* view, qsizetype begin, qsizetype end)
        : m_view(view)
        , m_begin(begin)
        , m_end(end)
    {
    }

    const JSONTextView* m_view = nullptr;
    qsizetype m_begin = 0; // byte offsets of the value's text
    qsizetype m_end = 0;
};

struct JSONPart::Member {
    JSONPart key; // a String
    JSONPart value;

    // Whether the key's text (escapes resolved) is `name`.
    bool keyIs(QStringView name) const;
};

// JSON text read in parts, without a tree: one pass makes the checks of
// parseJSON and notes where each array and object ends, so a reader can step
// over what it does not need. The text must outlive the view.
class JSONTextView {
public:
    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0; // just past the closing bracket
    };

    // Nothing for text parseJSON refuses; `error` then holds its error.
    static std::optional<JSONTextView> open(
        QByteArrayView text, JSONParseError* error = nullptr, JSONReadOptions options = {});

    // A view over text checked before, with the spans that check noted;
    // nothing is checked again.
    static JSONTextView checked(QByteArrayView text, std::vector<Span> spans);

    JSONPart root() const;

private:
    friend class JSONPart;
    JSONTextView() = default;
    // Just past the value starting at `begin`.
    qsizetype valueEnd(qsizetype begin) const;

    QByteArrayView m_text;
    qsizetype m_rootBegin = 0;
    qsizetype m_rootEnd = 0;
    std::vector<Span> m_spans; // in the order they open, so by `begin`
};

} // namespace corvane
