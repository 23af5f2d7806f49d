#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// One Markdown task-list item of a text.
struct ParsedTask {
    // Where the match lies in the parsed text, in UTF-16 units.
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        bool operator==(const Range&) const = default;
    };

    int id = 0; // its place among the tasks of one parse, from 0
    QString text; // after the box and its white space, to the line's end
    bool isCompleted = false; // the box holds "x" or "X"
    Range lineRange; // the whole match, indentation included

    bool operator==(const ParsedTask&) const = default;
};

// Finds the task-list items ("- [ ] text", "- [x] text") of Markdown text.
// Pure functions over one compiled pattern; any thread.
namespace TaskMarkdownParser {

QList<ParsedTask> parseMarkdownTasks(const std::optional<QString>& markdown);
// (completed, total)
std::pair<int, int> completionCounts(const QList<ParsedTask>& tasks);

} // namespace TaskMarkdownParser

} // namespace corvane
