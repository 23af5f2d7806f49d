#pragma once

#include "core/util/RawEnum.h"

#include <QDate>
#include <QString>

namespace corvane {

// The templates offered for a new note, in the picker's order. The raw value
// is the template's name and its localization key.
enum class NoteTemplate { blank, meeting, oneOnOne, brainstorm, weeklyReview, actionItems };

template <> struct RawEnumTraits<NoteTemplate> {
    static constexpr std::array values {
        RawCase { NoteTemplate::blank, "Blank" },
        RawCase { NoteTemplate::meeting, "Meeting Notes" },
        RawCase { NoteTemplate::oneOnOne, "1:1 Notes" },
        RawCase { NoteTemplate::brainstorm, "Brainstorm" },
        RawCase { NoteTemplate::weeklyReview, "Weekly Review" },
        RawCase { NoteTemplate::actionItems, "Action Items" },
    };
};

namespace NoteTemplates {

// The localized name shown in the picker.
QString name(NoteTemplate noteTemplate);
// The localized one-line description.
QString subtitle(NoteTemplate noteTemplate);
// The title a new note receives; empty for `blank`, whose creator uses its
// own untitled title. The weekly review is titled "Week of " and `today`
// written "MMM d" in the current locale.
QString defaultTitle(NoteTemplate noteTemplate, const QDate& today = QDate::currentDate());
// The Markdown a new note starts with, exactly as stored; empty for `blank`.
QString body(NoteTemplate noteTemplate);

} // namespace NoteTemplates

} // namespace corvane
