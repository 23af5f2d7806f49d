#pragma once

#include "app/ui/search/SearchCommand.h"

#include <QHashFunctions>

#include <memory>

namespace corvane {

class Note;

// One row of the search palette: a note a search found, a command, or a
// recent note of the idle list. Rows are equal when they are the same kind
// and carry the same note (by id) or command (by id).
class SearchResultType {
public:
    enum class Kind { note, command, recent };

    static SearchResultType note(std::shared_ptr<Note> note) { return { Kind::note, std::move(note), nullptr }; }
    static SearchResultType recent(std::shared_ptr<Note> note) { return { Kind::recent, std::move(note), nullptr }; }
    static SearchResultType command(const SearchCommand& command) { return { Kind::command, nullptr, &command }; }

    Kind kind() const { return m_kind; }
    bool isCommand() const { return m_kind == Kind::command; }
    // The note of a `note` or `recent` row; null for a command.
    const std::shared_ptr<Note>& noteValue() const { return m_note; }
    // The command of a `command` row; null otherwise. Commands live in the
    // process-wide table.
    const SearchCommand* commandValue() const { return m_command; }
    QUuid identity() const;

    friend bool operator==(const SearchResultType& a, const SearchResultType& b)
    {
        return a.m_kind == b.m_kind && a.identity() == b.identity();
    }

private:
    SearchResultType(Kind kind, std::shared_ptr<Note> note, const SearchCommand* command)
        : m_kind(kind)
        , m_note(std::move(note))
        , m_command(command)
    {
    }

    Kind m_kind;
    std::shared_ptr<Note> m_note;
    const SearchCommand* m_command;
};

inline size_t qHash(const SearchResultType& row, size_t seed = 0)
{
    return qHashMulti(seed, int(row.kind()), row.identity());
}

} // namespace corvane
