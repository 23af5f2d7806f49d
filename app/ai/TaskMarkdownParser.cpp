#include "app/ai/TaskMarkdownParser.h"

namespace corvane::TaskMarkdownParser {

namespace {

// The task line is the multi-line pattern
//   ^(\s*)-\s\[([ xX])\][\t\p{Zs}]+(\S.*)$
// matched by hand: a general matcher took about 20 ns a character, which
// across every note of a large library was most of the tasks screen's start.
// `\s` is Unicode's White_Space, `.` stops at a line end, and a line starts
// after any line end but never between a CR and its LF. The white space
// after the box is only blanks and tabs, so it never reaches into the next
// line: a box with nothing after it on its line is no task, and the line
// below keeps its own.

bool isWhiteSpace(char16_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85)
        return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A tab or a space separator.
bool isBlank(char16_t c)
{
    if (c <= 0x20)
        return c == 0x20 || c == 0x09;
    if (c < 0xA0)
        return false;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isLineEnd(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Where the first line after `from` starts; `size` when none does.
qsizetype nextLineStart(const char16_t* text, qsizetype size, qsizetype from)
{
    for (qsizetype i = from; i < size; ++i) {
        if (!isLineEnd(text[i]))
            continue;
        if (text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            return i + 2;
        return i + 1;
    }
    return size;
}

} // namespace

QList<ParsedTask> parseMarkdownTasks(const std::optional<QString>& markdown)
{
    if (!markdown || markdown->isEmpty())
        return {};
    const QString& source = *markdown;
    const char16_t* text = reinterpret_cast<const char16_t*>(source.utf16());
    const qsizetype size = source.size();
    QList<ParsedTask> tasks;
    qsizetype start = 0; // a line start: where a match may begin
    while (start < size) {
        // The leading white space may run over blank lines; a line start
        // inside it would fail the same way, so the next try is past it.
        qsizetype at = start;
        while (at < size && isWhiteSpace(text[at]))
            ++at;
        const bool boxed = at + 5 < size && text[at] == u'-' && isWhiteSpace(text[at + 1]) && text[at + 2] == u'['
            && (text[at + 3] == u' ' || text[at + 3] == u'x' || text[at + 3] == u'X') && text[at + 4] == u']'
            && isBlank(text[at + 5]);
        if (boxed) {
            qsizetype from = at + 6;
            while (from < size && isBlank(text[from]))
                ++from;
            if (from < size && !isWhiteSpace(text[from])) {
                qsizetype end = from;
                while (end < size && !isLineEnd(text[end]))
                    ++end;
                ParsedTask task;
                task.id = int(tasks.size());
                task.text = source.mid(from, end - from);
                task.isCompleted = text[at + 3] != u' ';
                task.lineRange = { start, end - start };
                tasks << task;
                start = nextLineStart(text, size, end);
                continue;
            }
        }
        start = nextLineStart(text, size, at);
    }
    return tasks;
}

std::pair<int, int> completionCounts(const QList<ParsedTask>& tasks)
{
    int completed = 0;
    for (const ParsedTask& task : tasks)
        completed += task.isCompleted ? 1 : 0;
    return { completed, int(tasks.size()) };
}

} // namespace corvane::TaskMarkdownParser
