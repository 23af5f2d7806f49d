/*
 * Turns stored RTF into runs of text with uniform traits, writes such runs as Markdown, and
 * removes a code fence around an answer. The reader walks the bytes once, keeping the current
 * character state and a stack of saved states, one for each open group. Characters go through a
 * single lambda that decides whether they are shown and which run they join. The three public
 * functions share no state, so they can be called in any order; the Markdown writer takes the runs
 * just as the reader returns them.
 */
#include "app/ui/note/NoteTextConversion.h"

#include <QStringDecoder>
#include <QStringList>

#include <array>

#include <cctype>

namespace corvane {

namespace {

// The settings that a group inherits and gives back when it closes; readRichText copies the whole
// struct at each opening brace.
struct CharState {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool skip = false; // inside a destination whose text is not shown
    int unicodeSkip = 1; // \ucN: fallback characters after \uN
};

// Windows-1252 for \'hh, the code page RTF bodies use.
QChar cp1252(uchar byte)
{
    // Built once, on the first call. A byte for which the decoder yields nothing keeps its own
    // number as the code point, so lookups always return something.
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> t;
        QStringDecoder decoder("Windows-1252");
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            const QString s = decoder.decode(QByteArrayView(&c, 1));
            t[b] = s.isEmpty() ? QChar(b) : s.at(0);
        }
        return t;
    }();
    return table[byte];
}

bool isDestination(QByteArrayView word)
{
    static const QByteArrayView names[] = { "fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer",
        "footnote", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata", "datastore",
        "latentstyles", "object", "field", "fldinst" };
    for (QByteArrayView n : names)
        if (word == n)
            return true;
    return false;
}

} // namespace

std::optional<std::vector<RichTextRun>> readRichText(const QByteArray& rtf)
{
    if (!rtf.trimmed().startsWith("{\\rtf"))
        return std::nullopt;
    std::vector<RichTextRun> runs;
    std::vector<CharState> stack;
    CharState state;
    int pendingSkip = 0; // fallback characters still to drop after \uN
    // A skipped character returns before anything else happens. A run starts only when a character
    // arrives under new traits, so switching bold on and off with no text between leaves no empty
    // run.
    auto emit = [&](QChar c) {
        if (state.skip)
            return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (runs.empty() || runs.back().bold != state.bold || runs.back().italic != state.italic
            || runs.back().strike != state.strike)
            runs.push_back({ QString(), state.bold, state.italic, state.strike });
        runs.back().text += c;
    };
    auto emitText = [&](const QString& text) {
        for (QChar c : text)
            emit(c);
    };
    const qsizetype n = rtf.size();
    bool sawGroup = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf[i];
        if (c == '{') {
            stack.push_back(state);
            sawGroup = true;
            pendingSkip = 0;
            continue;
        }
        if (c == '}') {
            if (stack.empty())
                return std::nullopt;
            // Restoring the saved state also ends a skip begun inside this group, while groups
            // nested in a skipped one inherit the skip. The fallback count is cleared at both
            // braces, so it never reaches across a group's edge.
            state = stack.back();
            stack.pop_back();
            pendingSkip = 0;
            if (stack.empty())
                break; // the document's group closed
            continue;
        }
        // Raw line breaks only wrap the RTF source and are not text.
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            emit(QChar::fromLatin1(c));
            continue;
        }
        if (++i >= n)
            return std::nullopt;
        const char d = rtf[i];
        if (d == '\\' || d == '{' || d == '}') {
            emit(QChar::fromLatin1(d));
            continue;
        }
        if (d == '\'') {
            // Here i is on the quote and both digits must exist. For \'93 the byte is 0x93, which
            // becomes a left double quotation mark; i then rests on the second digit and the loop
            // steps past it.
            if (i + 2 >= n)
                return std::nullopt;
            bool ok = false;
            const uint byte = QByteArrayView(rtf).sliced(i + 1, 2).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            i += 2;
            emit(cp1252(uchar(byte)));
            continue;
        }
        if (d == '*') {
            state.skip = true;
            continue;
        }
        if (d == '~') {
            emit(QChar(0x00A0));
            continue;
        }
        if (d == '_') {
            emit(QChar(0x2011));
            continue;
        }
        if (d == '-' || d == ':' || d == '|')
            continue;
        // An escaped line break counts as a paragraph end. For a CR LF pair the CR emits the
        // newline and the LF is then dropped as a raw break, so only one results.
        if (d == '\n' || d == '\r') {
            emit(QLatin1Char('\n'));
            continue;
        }
        if (!std::isalpha(uchar(d)))
            continue;
        // A control word: letters, an optional signed number, one optional space.
        qsizetype start = i;
        while (i < n && std::isalpha(uchar(rtf[i])))
            ++i;
        const QByteArrayView word = QByteArrayView(rtf).sliced(start, i - start);
        std::optional<int> param;
        if (i < n && (rtf[i] == '-' || std::isdigit(uchar(rtf[i])))) {
            qsizetype numStart = i++;
            while (i < n && std::isdigit(uchar(rtf[i])))
                ++i;
            param = QByteArrayView(rtf).sliced(numStart, i - numStart).toInt();
        }
        // The loop's own ++i passes the space. Without a space, i steps back so that the same ++i
        // lands on the first character after the word.
        if (i < n && rtf[i] == ' ')
            ; // the delimiter space belongs to the word
        else
            --i;
        const bool on = !param || *param != 0;
        if (word == "b")
            state.bold = on;
        else if (word == "i")
            state.italic = on;
        else if (word == "strike" || word == "striked")
            state.strike = on;
        else if (word == "plain") {
            state.bold = state.italic = state.strike = false;
        } else if (word == "par" || word == "line")
            emitText(QStringLiteral("\n"));
        else if (word == "tab")
            emitText(QStringLiteral("\t"));
        else if (word == "uc")
            state.unicodeSkip = param.value_or(1);
        else if (word == "u" && param) {
            int code = *param;
            if (code < 0)
                code += 65536;
            emit(QChar(char16_t(code)));
            pendingSkip = state.unicodeSkip;
        } else if (isDestination(word))
            state.skip = true;
    }
    if (!sawGroup)
        return std::nullopt;
    return runs;
}

QString markdownFromRichText(const std::vector<RichTextRun>& runs)
{
    QString out;
    for (const RichTextRun& run : runs) {
        QString text = run.text;
        if (run.bold && run.italic)
            text = QStringLiteral("***") + text + QStringLiteral("***");
        else if (run.bold)
            text = QStringLiteral("**") + text + QStringLiteral("**");
        else if (run.italic)
            text = QStringLiteral("*") + text + QStringLiteral("*");
        // Added last, so the strike marks are always outermost.
        if (run.strike)
            text = QStringLiteral("~~") + text + QStringLiteral("~~");
        out += text;
    }
    return out;
}

QString stripCodeFence(const QString& text)
{
    const QString t = text.trimmed();
    const QStringList lines = t.split(QLatin1Char('\n'));
    // The first line may carry a language name after the marks, but the last must be the bare
    // fence. "```md", "Hi", "```" gives "Hi". The size check keeps a lone fence line from serving
    // as both ends.
    if (lines.size() < 2 || !lines.first().trimmed().startsWith(QStringLiteral("```"))
        || lines.last().trimmed() != QStringLiteral("```"))
        return t;
    return lines.mid(1, lines.size() - 2).join(QLatin1Char('\n')).trimmed();
}

} // namespace corvane
