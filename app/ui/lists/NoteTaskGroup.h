#pragma once

#include "app/ai/TaskMarkdownParser.h"

#include <QList>
#include <QUuid>

#include <memory>

namespace corvane {

class Note;

// One note of the all-tasks screen with the tasks it shows.
struct NoteTaskGroup {
    QUuid id; // the note's
    std::shared_ptr<Note> note;
    QList<ParsedTask> tasks; // shown: all, or only the open ones; never empty
    QList<ParsedTask> allTasks; // every task of the note's Markdown body
};

} // namespace corvane
