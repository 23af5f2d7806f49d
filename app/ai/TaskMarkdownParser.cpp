#include "app/ai/TaskMarkdownParser.h"

#include <unicode/uregex.h>

#include <memory>

namespace corvane::TaskMarkdownParser {

namespace {

struct TaskRegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using TaskRegex = std::unique_ptr<URegularExpression, TaskRegexCloser>;

// The white space after the box is only blanks and tabs, so it never
// reaches into the next line: a box with nothing after it on its line is no
// task, and the line below keeps its own.
constexpr char16_t taskLinePattern[] = u"^(\\s*)-\\s\\[([ xX])\\][\\t\\p{Zs}]+(\\S.*)$";

// Compiled once for the process; a matcher holds its text, so each thread
// matches with a copy of its own.
const URegularExpression* taskLineRegex()
{
    static const TaskRegex compiled = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where {};
        TaskRegex regex(uregex_open(reinterpret_cast<const UChar*>(taskLinePattern), -1, UREGEX_MULTILINE,
            &where, &status));
        if (U_FAILURE(status))
            qFatal("task-list pattern does not compile: %s", u_errorName(status));
        return regex;
    }();
    return compiled.get();
}

URegularExpression* taskLineMatcher()
{
    thread_local const TaskRegex matcher = [] {
        UErrorCode status = U_ZERO_ERROR;
        TaskRegex regex(uregex_clone(taskLineRegex(), &status));
        if (U_FAILURE(status))
            qFatal("task-list pattern cannot be copied: %s", u_errorName(status));
        return regex;
    }();
    return matcher.get();
}

QString taskGroup(URegularExpression* regex, const QString& text, int group, UErrorCode& status)
{
    const int32_t start = uregex_start(regex, group, &status);
    const int32_t end = uregex_end(regex, group, &status);
    if (U_FAILURE(status) || start < 0)
        return {};
    return text.mid(start, end - start);
}

} // namespace

QList<ParsedTask> parseMarkdownTasks(const std::optional<QString>& markdown)
{
    if (!markdown || markdown->isEmpty())
        return {};
    const QString& text = *markdown;
    URegularExpression* regex = taskLineMatcher();
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    QList<ParsedTask> tasks;
    while (U_SUCCESS(status) && uregex_findNext(regex, &status)) {
        const int32_t start = uregex_start(regex, 0, &status);
        const int32_t end = uregex_end(regex, 0, &status);
        const QString box = taskGroup(regex, text, 2, status);
        ParsedTask task;
        task.id = int(tasks.size());
        task.text = taskGroup(regex, text, 3, status);
        task.isCompleted = box == QLatin1String("x") || box == QLatin1String("X");
        task.lineRange = { start, end - start };
        if (U_FAILURE(status))
            break;
        tasks << task;
    }
    // The matcher must not keep pointing into this text.
    UErrorCode reset = U_ZERO_ERROR;
    uregex_setText(regex, u"", 0, &reset);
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
