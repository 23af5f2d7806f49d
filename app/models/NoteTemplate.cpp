/*
 * Supplies the texts of each note template: the picker's name and subtitle, and the title and
 * Markdown body for a new note. Each function maps the enum value straight to a text and keeps no
 * state, so they can be called in any order. Name, subtitle and title go through localization,
 * while the body is fixed English text whatever the language. A new template needs a raw value in
 * the header and a case in each of the three switches here.
 */
#include "app/models/NoteTemplate.h"

#include "core/util/Localized.h"

#include <QLocale>

namespace corvane::NoteTemplates {

// The raw value is itself the key, for example "1:1 Notes" for oneOnOne, so editing a raw value
// breaks the link to its translations. The UTF-8 buffer is a temporary that lives until the end of
// this expression, long enough for the call.
QString name(NoteTemplate noteTemplate) { return localized(toRaw(noteTemplate).toUtf8().constData()); }

QString subtitle(NoteTemplate noteTemplate)
{
    // There is no default label, so a compiler that checks enum switches can warn when a new
    // template has no case here.
    switch (noteTemplate) {
    case NoteTemplate::blank:
        return localized("model.start_fresh");
    case NoteTemplate::meeting:
        return localized("model.agenda_discussion_action_items");
    case NoteTemplate::oneOnOne:
        return localized("model.updates_blockers_goals");
    case NoteTemplate::brainstorm:
        return localized("model.ideas_and_concepts");
    case NoteTemplate::weeklyReview:
        return localized("model.wins_challenges_next_week");
    case NoteTemplate::actionItems:
        return localized("model.task_tracking");
    }
    // Reached only by a value outside the listed enumerators, which then gets an empty
    // description.
    return {};
}

// Only the weekly review uses the date; the other templates give the same title on any day. Taking
// the date as a parameter lets a caller fix it instead of depending on the current day.
QString defaultTitle(NoteTemplate noteTemplate, const QDate& today)
{
    switch (noteTemplate) {
    // An empty string means that this template has no title of its own, so a caller has to test
    // for it.
    case NoteTemplate::blank:
        return {};
    case NoteTemplate::meeting:
        return localized("model.meeting_notes");
    case NoteTemplate::oneOnOne:
        return localized("model.1_1_with");
    case NoteTemplate::brainstorm:
        return localized("model.brainstorm");
    case NoteTemplate::weeklyReview:
        // The date is used as given and is not moved to the start of the week: called on Wednesday
        // 6 March in an English locale, it yields "Week of Mar 6". QLocale() is the application's
        // default locale, so the month name follows that locale, while the surrounding words come
        // from the translation. The order of month and day is fixed by the pattern.
        return localizedFormat("Week of %@", { QLocale().toString(today, QStringLiteral("MMM d")) });
    case NoteTemplate::actionItems:
        return localized("model.action_items");
    }
    // An unlisted value gives the same empty result as blank, so callers cannot tell the two
    // apart.
    return {};
}

// Returns one constant string per template. Nothing is filled in at this point: names, dates and
// table cells are placeholders for the user to edit, and the title from defaultTitle is not
// repeated in the text.
QString body(NoteTemplate noteTemplate)
{
    switch (noteTemplate) {
    // A blank note starts with no Markdown at all, not even a heading or a newline.
    case NoteTemplate::blank:
        return {};
    case NoteTemplate::meeting:
        // The adjacent literals join into one string at compile time, so each line has to carry
        // its own "\n"; without it two Markdown lines would run together and a table row would be
        // lost. The blank line above each "---" matters too: directly below a paragraph, Markdown
        // reads the dashes as a heading underline instead of a rule. In the tables, the row of
        // dashes needs as many cells as the header, four for the agenda and three for the action
        // items.
        return QStringLiteral("> 📋 **Meeting Template** — Fill in details below, then start recording!\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 👥 Attendees\n"
                              "- [ ] @name\n"
                              "- [ ] @name\n"
                              "\n"
                              "## 📌 Agenda\n"
                              "| # | Topic | Owner | Time |\n"
                              "|---|-------|-------|------|\n"
                              "| 1 |       |       | 5m   |\n"
                              "| 2 |       |       | 10m  |\n"
                              "| 3 |       |       | 5m   |\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 💬 Discussion Notes\n"
                              "*Key points and decisions made during the meeting*\n"
                              "\n"
                              "\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## ✅ Action Items\n"
                              "| Task | Owner | Due |\n"
                              "|------|-------|-----|\n"
                              "| [ ]  |       |     |\n"
                              "| [ ]  |       |     |\n"
                              "\n"
                              "## 📅 Next Meeting\n"
                              "- **Date:**\n"
                              "- **Topics to carry over:**\n");
    case NoteTemplate::oneOnOne:
        // The goals table holds two sample rows whose status cells show the intended marks; the
        // goal and notes cells stay empty. A row added here needs all three cells to line up with
        // the header.
        return QStringLiteral("> 🤝 **1:1 Meeting** — A space for open conversation and growth\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 🔄 Updates Since Last Time\n"
                              "*What's been happening? Share wins and progress*\n"
                              "-\n"
                              "\n"
                              "## 🚧 Blockers & Challenges\n"
                              "*What's slowing you down? How can I help?*\n"
                              "-\n"
                              "\n"
                              "## 🎯 Goals & Focus Areas\n"
                              "| Goal | Status | Notes |\n"
                              "|------|--------|-------|\n"
                              "|      | 🟡 In Progress |  |\n"
                              "|      | 🟢 On Track |  |\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 💡 Feedback & Discussion\n"
                              "*Topics, ideas, or concerns to discuss*\n"
                              "\n"
                              "\n"
                              "\n"
                              "## 📝 Notes for Next Time\n"
                              "-\n");
    case NoteTemplate::brainstorm:
        // The stars and hammers in the matrix are sample ratings, three stars against two hammers
        // in the first row and the reverse in the second. They are plain text and no code here
        // works out the Score column, which is left for the user.
        return QStringLiteral("> 💡 **Brainstorm Session** — No idea is too wild. Capture everything!\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 🎯 Problem / Opportunity\n"
                              "*What are we trying to solve or explore?*\n"
                              "\n"
                              "\n"
                              "\n"
                              "## 🧠 Ideas\n"
                              "*Rapid fire — don't filter, just capture*\n"
                              "1.\n"
                              "2.\n"
                              "3.\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## ⚖️ Evaluation Matrix\n"
                              "| Idea | Impact | Effort | Score |\n"
                              "|------|--------|--------|-------|\n"
                              "|      | ⭐⭐⭐ | 🔨🔨   |       |\n"
                              "|      | ⭐⭐   | 🔨🔨🔨 |       |\n"
                              "\n"
                              "## 🔗 Related Ideas & Inspiration\n"
                              "-\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## ✅ Next Steps\n"
                              "- [ ] Research:\n"
                              "- [ ] Prototype:\n"
                              "- [ ] Validate:\n");
    case NoteTemplate::weeklyReview:
        // The text names no particular week; the date appears only in the title that defaultTitle
        // builds. The last literal adds an empty line, so this body ends in two newlines where the
        // other templates end in one.
        return QStringLiteral("> 📅 **Weekly Review** — Reflect, learn, and plan ahead\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 🏆 Wins & Accomplishments\n"
                              "*What went well this week? Celebrate progress!*\n"
                              "- ✨\n"
                              "- ✨\n"
                              "\n"
                              "## 😤 Challenges & Friction\n"
                              "*What was harder than expected?*\n"
                              "-\n"
                              "\n"
                              "## 📚 Learnings & Insights\n"
                              "*What did you discover or realize?*\n"
                              "- 💡\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 📊 This Week by the Numbers\n"
                              "| Metric | Goal | Actual |\n"
                              "|--------|------|--------|\n"
                              "|        |      |        |\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 🎯 Next Week Priorities\n"
                              "| Priority | Task | Why it matters |\n"
                              "|----------|------|----------------|\n"
                              "| P0       |      |                |\n"
                              "| P1       |      |                |\n"
                              "| P2       |      |                |\n"
                              "\n"
                              "## 💭 Notes & Thoughts\n"
                              "*Anything else on your mind?*\n"
                              "\n");
    case NoteTemplate::actionItems:
        // The two spaces before "- Due:" and "- Notes:" nest them under the task above; without
        // the indent they would become separate items of the same list. The closing entry is a
        // ticked, struck-through example of a finished task.
        return QStringLiteral("> ✅ **Action Items** — Track tasks and get things done\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## 🔴 High Priority\n"
                              "*Must complete — blocking or urgent*\n"
                              "- [ ] **Task:**\n"
                              "  - Due:\n"
                              "  - Notes:\n"
                              "\n"
                              "## 🟡 Medium Priority\n"
                              "*Important but not urgent*\n"
                              "- [ ]\n"
                              "- [ ]\n"
                              "\n"
                              "## 🟢 Low Priority\n"
                              "*Nice to have, do when time permits*\n"
                              "- [ ]\n"
                              "- [ ]\n"
                              "\n"
                              "---\n"
                              "\n"
                              "## ⏳ Waiting On\n"
                              "*Blocked by others or external factors*\n"
                              "| Item | Waiting for | Since |\n"
                              "|------|-------------|-------|\n"
                              "|      |             |       |\n"
                              "\n"
                              "## ✅ Completed\n"
                              "*Done! Move items here when finished*\n"
                              "- [x] ~~Example completed task~~\n");
    }
    // As in defaultTitle, an unlisted value falls back to the empty text that blank returns.
    return {};
}

} // namespace corvane::NoteTemplates
