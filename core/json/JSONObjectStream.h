#pragma once

#include "core/json/JSONParse.h"
#include "core/json/JSONTextView.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

namespace corvane {

// The text of a JSON object read as it arrives, with the checks of
// parseJSON in the same order (so the same first error), without holding it
// whole: each element of an array member named `streamedKey` is handed out
// once its text is complete, checked, with the spans of a view over it; the
// other members are kept. Text that is not an object is kept whole.
class JSONObjectStream {
public:
    struct Handlers {
        // A member named `streamedKey` begins; when `isArray`, its elements
        // follow through `element` and it is not kept.
        std::function<void(bool isArray)> memberBegins;
        // An element's text and spans, for `JSONTextView::checked`.
        std::function<void(QByteArrayView text, const std::vector<JSONTextView::Span>& spans)> element;
    };

    JSONObjectStream(QString streamedKey, Handlers handlers, JSONReadOptions options = {});

    // The next bytes. False once the text cannot be valid JSON; `error` then
    // holds the error parseJSON gives for it, whatever follows.
    bool append(QByteArrayView bytes);
    // The end of the text; false when it is not a whole JSON text.
    bool finish();
    const JSONParseError& error() const { return m_error; }

    // The members not streamed as the text of one object, in order; the
    // whole text when it is not an object.
    const QByteArray& keptText() const { return m_kept; }
    qint64 byteCount() const { return m_byteCount; }

private:
    enum class State {
        root,
        whole,
        firstKey,
        key,
        colon,
        value,
        firstElement,
        element,
        afterElement,
        afterMember,
        afterRoot,
        failed
    };
    enum class Role { key, kept, element };

    bool run(bool atEnd);
    // Scans the value from m_valueBegin; true once it is complete.
    bool scanValue(bool atEnd);
    bool completeValue(qsizetype end);
    bool startValue(Role role);
    bool fail(const QString& message, qsizetype at);
    bool failAtEnd(const char* message);

    QString m_streamedKey;
    Handlers m_handlers;
    int m_maxDepth;
    State m_state = State::root;
    QByteArray m_buffer;
    qsizetype m_pos = 0; // next unread byte of m_buffer
    qint64 m_dropped = 0; // bytes let go of before m_buffer
    qint64 m_byteCount = 0;
    // The value being scanned.
    bool m_inValue = false;
    Role m_role = Role::kept;
    qsizetype m_valueBegin = 0;
    qsizetype m_scan = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_scalar = false;
    QByteArray m_keyText; // raw, with its quotes
    bool m_keyStreamed = false;
    bool m_firstKept = true;
    QByteArray m_kept;
    std::vector<JSONTextView::Span> m_spans;
    JSONParseError m_error;
};

} // namespace corvane
