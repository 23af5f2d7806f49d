#pragma once

#include "core/model/NoteEnums.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace corvane {

class Note;

// Writes a note's text to a file the user picks: Markdown, plain text or its
// transcript, UTF-8, replacing the file atomically.
struct NoteExportServices {
    // The save panel: a location for the proposed name, none when cancelled.
    std::function<std::optional<QString>(const QString& proposedName)> chooseLocation;
    enum class AlertStyle { informational, warning };
    std::function<void(AlertStyle, const QString& title, const QString& message)> alert;

    // The file dialog and message boxes over `parent`.
    static NoteExportServices dialogs(QWidget* parent);
};

enum class NoteExportOutcome { nothingToExport, cancelled, written, failed };

NoteExportOutcome exportNote(const Note& note, NoteShareFormat format, const NoteExportServices& services);

// "corvane://note/" and the note's upper-case identifier.
QString noteLink(const Note& note);

} // namespace corvane
