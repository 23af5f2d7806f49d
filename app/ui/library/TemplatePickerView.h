#pragma once

#include "app/models/NoteTemplate.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;
class QGridLayout;

namespace corvane {

class Clock;

// The card from which a new note starts: the six templates, a choice handed
// to the presenter a tenth of a second after the exit starts, Return for a
// blank note and Escape to close. Main thread.
class TemplatePickerView : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 choiceDelayMs = 100;

    // `close` sets the presenter's flag to false.
    TemplatePickerView(std::function<void(NoteTemplate)> onSelectTemplate, std::function<void()> close,
        Clock* clock = nullptr, QObject* parent = nullptr);

    bool appeared() const { return m_appeared; }
    void appear();
    const std::optional<NoteTemplate>& hoveredTemplate() const { return m_hovered; }
    void setHoveredTemplate(std::optional<NoteTemplate> noteTemplate);
    // One choice per presentation; a second one while the first runs is ignored.
    void selectTemplate(NoteTemplate noteTemplate);
    void close();
    // Return and Escape; true when handled.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    static QString symbol(NoteTemplate noteTemplate);
    // The one-line description shown under the title.
    static QString description(NoteTemplate noteTemplate);
    // The accent; none for Blank, which uses the primary colour.
    static std::optional<QColor> accent(NoteTemplate noteTemplate);

Q_SIGNALS:
    void changed();

private:
    std::function<void(NoteTemplate)> m_onSelect;
    std::function<void()> m_close;
    Clock& m_clock;
    std::optional<NoteTemplate> m_hovered;
    bool m_appeared = false;
    bool m_choosing = false;
};

} // namespace corvane
