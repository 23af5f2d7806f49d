#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace corvane {

// What the main window does for a command of the search palette.
enum class SearchCommandAction {
    newNote,
    settings,
    startRecording,
    importAudio,
    youtubeImport,
    dashboard,
    transcriptions
};

// One command of the search palette. Commands are one by their `id`.
struct SearchCommand {
    using CommandAction = SearchCommandAction;

    QUuid id;
    QString name; // localized when the table is made
    QString icon; // symbol name
    std::optional<QString> shortcut; // the keys the application binds, as shown
    CommandAction action = CommandAction::newNote;
    QString loweredName; // `name` in the search's form, for matching

    // The command table in display order, made once per process: its ids
    // and names stay as they are for the rest of the run.
    static const std::vector<SearchCommand>& all();

    friend bool operator==(const SearchCommand& a, const SearchCommand& b) { return a.id == b.id; }
};

} // namespace corvane
