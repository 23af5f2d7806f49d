/*
 * Plays the demo as a chain of timed steps: each step() changes the phase or the text, signals it
 * and has after() schedule the next, until finish leads back to reset. m_run numbers the runs, and
 * disappear() raises it, so a step still waiting from an earlier run does nothing when its time
 * comes.
 */
#include "app/ui/dictation/DictationDemoAnimationModel.h"

#include "core/async/Clock.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"

#include <QPointer>

namespace corvane {

namespace {

enum Stage { reset, listen, type, finish, loop };

} // namespace

DictationDemoAnimationModel::DictationDemoAnimationModel(Style style, Clock* clock, QObject* parent)
    : QObject(parent)
    , m_style(style)
    , m_clock(clock ? *clock : Clock::system())
{
}

DictationDemoAnimationModel::~DictationDemoAnimationModel() { ++m_run; }

QString DictationDemoAnimationModel::sampleText()
{
    return localized("dictation.demo.sample_text", "Send the report by Friday");
}

bool DictationDemoAnimationModel::showsCursor() const
{
    return graphemeCount(m_typedText) < graphemeCount(sampleText());
}

void DictationDemoAnimationModel::appear()
{
    m_appeared = true;
    Q_EMIT changed(true);
    // A second appear() must not start a second chain, which would type over the first.
    if (m_running)
        return;
    m_running = true;
    step(reset, 0);
}

void DictationDemoAnimationModel::disappear()
{
    // The running wait ends at once: its step finds a newer run.
    ++m_run;
    m_running = false;
    m_appeared = false;
    m_phase = PillPhase::idle;
    m_typedText.clear();
    Q_EMIT changed(false);
}

void DictationDemoAnimationModel::after(qint64 ms, int stage, qsizetype typed)
{
    const quint64 run = m_run;
    QPointer<DictationDemoAnimationModel> self(this);
    // The pointer covers a model destroyed during the wait, the run number one that was stopped
    // and perhaps started again.
    m_clock.schedule(ms, this, [self, run, stage, typed] {
        if (self && self->m_run == run)
            self->step(stage, typed);
    });
}

void DictationDemoAnimationModel::step(int stage, qsizetype typed)
{
    switch (stage) {
    case reset:
        m_phase = PillPhase::idle;
        m_typedText.clear();
        Q_EMIT changed(false);
        after(resetMs, listen, 0);
        return;
    case listen:
        m_phase = PillPhase::recording;
        Q_EMIT changed(true);
        after(listenMs, type, 0);
        return;
    case type: {
        // Looked up again each time, so a language change shows at once.
        const qsizetype length = graphemeCount(sampleText());
        // For a sample of 3 letters typed runs 0, 1, 2, 3: the step with 0 just waits, and the one
        // with 3 shows the whole text and leads on to the pause.
        if (typed > 0) {
            m_typedText = graphemePrefix(sampleText(), typed);
            Q_EMIT changed(false);
        }
        if (typed < length)
            after(perCharacterMs, type, typed + 1);
        else
            after(pauseMs, finish, 0);
        return;
    }
    case finish:
        m_phase = PillPhase::done;
        Q_EMIT changed(true);
        after(doneMs, reset, 0);
        return;
    default:
        return;
    }
}

} // namespace corvane
