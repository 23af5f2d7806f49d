/*
 * Builds the palette's table of commands on the first call of all() and hands every caller a
 * reference to that same vector. Each row goes through make(), which looks up the localized name
 * and derives the matching form from it, while keys() turns a key combination into display text.
 * Nothing here binds a key or runs a command: a row only carries the action value.
 */
#include "app/ui/search/SearchCommand.h"

#include "app/hotkeys/KeyChordText.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "core/util/Localized.h"
#include "core/util/SearchLowercase.h"

#include <QKeySequence>

namespace corvane {

namespace {

QString keys(QKeyCombination combination) { return KeyChordText::format(QKeySequence(combination)); }

SearchCommand make(const char* key, const char* english, const char* icon, std::optional<QString> shortcut, SearchCommandAction action)
{
    SearchCommand command;
    // Equality compares ids alone, so two commands made from the same arguments still differ.
    command.id = QUuid::createUuid();
    command.name = localized(key, english);
    command.icon = QString::fromLatin1(icon);
    command.shortcut = std::move(shortcut);
    command.action = action;
    // Derived from the localized name, so a query matches the words the row shows; name must be
    // set first.
    command.loweredName = SearchLowercase::of(command.name);
    return command;
}

} // namespace

const std::vector<SearchCommand>& SearchCommand::all()
{
    using A = SearchCommandAction;
    // The caps name the keys this desktop binds; "New note" is the create
    // menu's chord, as Ctrl+N records a meeting here.
    static const std::vector<SearchCommand> table {
        make("component.new_note", "New Note", "square.and.pencil", NotesLibraryScreen::newNoteShortcutText(), A::newNote),
        make("component.settings", "Settings", "gearshape", keys(Qt::ControlModifier | Qt::Key_Comma), A::settings),
        make("component.start_recording", "Start Recording", "record.circle", keys(Qt::ControlModifier | Qt::Key_R), A::startRecording),
        make("component.import_audio", "Import Audio", "square.and.arrow.down", std::nullopt, A::importAudio),
        make("component.youtube_transcript", "YouTube Transcript", "play.rectangle.fill",
            keys(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_V), A::youtubeImport),
        make("component.go_to_dashboard", "Go to Dashboard", "house", keys(Qt::ControlModifier | Qt::Key_1), A::dashboard),
        make("component.go_to_transcriptions", "Go to Transcriptions", "waveform", keys(Qt::ControlModifier | Qt::Key_3), A::transcriptions),
    };
    // References to rows stay valid until static destruction at exit.
    return table;
}

} // namespace corvane
