#pragma once

// The log category the parts of NotesListView write to.

#include <QLoggingCategory>

namespace corvane {

Q_DECLARE_LOGGING_CATEGORY(lcNotes)

} // namespace corvane
