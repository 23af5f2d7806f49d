/*
 * Keeps the state of one showing of the picker and turns a click or key into a single, delayed
 * choice. A choice first locks the object and announces the exit through changed(), then a
 * scheduled callback passes the template on and closes. Closing without a choice skips the delay.
 * The static lookups supply each template's symbol, text and colour and touch no state.
 */
#include "app/ui/library/TemplatePickerView.h"

#include "core/async/Clock.h"
#include "core/util/Localized.h"

#include <QCoreApplication>

namespace corvane {

// A null `clock` means the system clock. Only a reference is kept, so a clock passed in must
// outlive this object.
TemplatePickerView::TemplatePickerView(
    std::function<void(NoteTemplate)> onSelectTemplate, std::function<void()> close, Clock* clock, QObject* parent)
    : QObject(parent)
    , m_onSelect(std::move(onSelectTemplate))
    , m_close(std::move(close))
    , m_clock(clock ? *clock : Clock::system())
{
}

void TemplatePickerView::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    Q_EMIT changed();
}

void TemplatePickerView::setHoveredTemplate(std::optional<NoteTemplate> noteTemplate)
{
    if (noteTemplate == m_hovered)
        return;
    m_hovered = noteTemplate;
    Q_EMIT changed();
}

void TemplatePickerView::selectTemplate(NoteTemplate noteTemplate)
{
    // Nothing sets m_choosing back to false, so one object gives one choice; another presentation
    // needs a new picker.
    if (m_choosing)
        return;
    m_choosing = true;
    m_appeared = false;
    // Sent before the wait begins, so listeners see appeared() as false while the choice is still
    // pending.
    Q_EMIT changed();
    // The handler and the close run even when the picker's view has gone.
    auto onSelect = m_onSelect;
    auto close = m_close;
    // The lambda holds copies of both functions and not `this`. The handler runs before the close,
    // and either may be empty.
    m_clock.schedule(choiceDelayMs, QCoreApplication::instance(), [onSelect, close, noteTemplate] {
        if (onSelect)
            onSelect(noteTemplate);
        if (close)
            close();
    });
}

// Runs at once and leaves a pending choice alone: Escape during the delay closes now, and the
// scheduled callback calls m_close again.
void TemplatePickerView::close()
{
    if (m_close)
        m_close();
}

bool TemplatePickerView::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Modifiers are ignored here, as the keypad's Enter arrives with one of its own. The key
    // counts as handled even when a choice is already running.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter)) {
        selectTemplate(NoteTemplate::blank);
        return true;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        close();
        return true;
    }
    return false;
}

QString TemplatePickerView::symbol(NoteTemplate noteTemplate)
{
    switch (noteTemplate) {
    case NoteTemplate::blank:
        return QStringLiteral("doc.fill");
    case NoteTemplate::meeting:
        return QStringLiteral("person.3.fill");
    case NoteTemplate::oneOnOne:
        return QStringLiteral("person.2.fill");
    case NoteTemplate::brainstorm:
        return QStringLiteral("lightbulb.fill");
    case NoteTemplate::weeklyReview:
        return QStringLiteral("calendar.badge.clock");
    case NoteTemplate::actionItems:
        return QStringLiteral("checklist.checked");
    }
    return {};
}

QString TemplatePickerView::description(NoteTemplate noteTemplate)
{
    // Short enough for one line of a card at the desktop's usual faces.
    static const char* const defaults[] = { "Start fresh", "Agenda and actions", "Updates and goals",
        "Ideas and concepts", "Wins and next steps", "Task tracking" };
    const QByteArray key = NoteTemplates::subtitle(noteTemplate).toUtf8();
    // The fallback is picked by the enum's numeric value, so `defaults` must follow the order of
    // NoteTemplate. `key` is a named variable because constData() points into it.
    return localized(key.constData(), defaults[int(noteTemplate)]);
}

std::optional<QColor> TemplatePickerView::accent(NoteTemplate noteTemplate)
{
    switch (noteTemplate) {
    case NoteTemplate::blank:
        return std::nullopt;
    case NoteTemplate::meeting:
        return QColor(0, 122, 255);
    case NoteTemplate::oneOnOne:
        return QColor(52, 199, 89);
    case NoteTemplate::brainstorm:
        return QColor(255, 149, 0);
    case NoteTemplate::weeklyReview:
        return QColor(175, 82, 222);
    case NoteTemplate::actionItems:
        return QColor(255, 59, 48);
    }
    return std::nullopt;
}

} // namespace corvane
