/*
 * Builds the inputs and the signal recorder for tests of the presentation model. Word lists go
 * through `makePreview`, which derives the counts and indices a real preview carries, and the
 * result is handed to the model. `PresentationSignals` watches the model meanwhile and reports
 * which properties notified between two calls of `take`.
 */
#pragma once

#include "realtime/stream/RealtimeStreamPreview.h"
#include "realtime/ui/RealtimePresentation.h"

#include <QSignalSpy>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvane::test {

inline QUuid presentationRecording(int n)
{
    // Pads the number with zeros to the twelve digits of the last group, so 1 ends in
    // 000000000001. Equal numbers give equal identifiers; numbers must not be negative.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// One word segment: its text, start and speaker.
struct PreviewWord {
    QString text;
    std::optional<qint64> speaker;
    qint64 startMilliseconds = 0;
};

// A preview of the newest `words` of a transcript of `received` words.
inline RealtimeStreamPreview makePreview(qint64 revision, const QList<PreviewWord>& words,
    std::optional<qint64> received = std::nullopt, RealtimeStreamPhase phase = RealtimeStreamPhase::streaming,
    std::optional<RealtimeStreamFailure> failure = std::nullopt)
{
    RealtimeStreamPreview preview;
    preview.phase = phase;
    preview.revision = revision;
    preview.failure = failure;
    preview.receivedWordCount = received.value_or(words.size());
    // With 80 words of 120 received the window starts at word 40; without `received` it starts at
    // 0. Nothing is checked, so tests can change the fields afterwards to build a preview that
    // breaks a rule.
    preview.startingWordIndex = preview.receivedWordCount - words.size();
    for (const PreviewWord& word : words) {
        // Each word lasts 300 ms, which leaves a gap of 100 ms between the words of a `wordRun`.
        preview.segments.append({ word.text, word.startMilliseconds, word.startMilliseconds + 300, word.speaker });
        preview.text += word.text;
    }
    return preview;
}

// `count` words " w<index>" of `speaker`, starting at word `first`, 400 ms apart.
inline QList<PreviewWord> wordRun(qint64 first, qint64 count, std::optional<qint64> speaker)
{
    QList<PreviewWord> words;
    // `first` 20 and `count` 2 give " w20" at 8000 ms and " w21" at 8400 ms.
    for (qint64 i = first; i < first + count; ++i)
        words.append({ QStringLiteral(" w%1").arg(i), speaker, i * 400 });
    return words;
}

// Counts the change signals of every property.
class PresentationSignals {
public:
    explicit PresentationSignals(RealtimePresentation& model)
    {
        add(model, "recordingID", &RealtimePresentation::recordingIDChanged);
        add(model, "phase", &RealtimePresentation::phaseChanged);
        add(model, "isPaused", &RealtimePresentation::isPausedChanged);
        add(model, "failure", &RealtimePresentation::failureChanged);
        add(model, "receivedWordCount", &RealtimePresentation::receivedWordCountChanged);
        add(model, "turns", &RealtimePresentation::turnsChanged);
        add(model, "revision", &RealtimePresentation::revisionChanged);
        add(model, "hasOlderText", &RealtimePresentation::hasOlderTextChanged);
        add(model, "isActive", &RealtimePresentation::isActiveChanged);
    }
    // The properties that notified since the last call, in a fixed order.
    QStringList take()
    {
        QStringList fired;
        for (auto& [name, spy] : m_spies) {
            // A property is listed once however many times it notified.
            if (spy->count() > 0)
                fired << QString::fromStdString(name);
            // Cleared for silent and fired spies alike, so the next call starts from zero.
            spy->clear();
        }
        return fired;
    }

private:
    template <typename Signal> void add(RealtimePresentation& model, const char* name, Signal signal)
    {
        // Held by pointer because a `QSignalSpy` is a `QObject` and can be neither copied nor
        // moved.
        m_spies.emplace(name, std::make_unique<QSignalSpy>(&model, signal));
    }
    // Sorted by name, which makes the order of `take` alphabetical; expected lists must be written
    // that way.
    std::map<std::string, std::unique_ptr<QSignalSpy>> m_spies;
};

} // namespace corvane::test
