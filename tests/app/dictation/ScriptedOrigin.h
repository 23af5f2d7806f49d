/*
 * Answers transcription and enhancement requests from preset fields and records what it was asked.
 * Tests set the answers first and read the counters, last arguments and saved rows afterwards.
 * Only transcribe can be slow, and its delay runs on the clock the test passed in.
 */
#pragma once

#include "app/dictation/DictationOrigin.h"
#include "core/async/CancellableSleep.h"
#include "core/async/Clock.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace corvane::test {

// The origin server, scripted; it can take its time on the test's clock.
struct ScriptedOrigin final : DictationOrigin {
    explicit ScriptedOrigin(Clock& c)
        : clock(c)
    {
    }
    bool isAuthenticated() const override { return signedIn; }
    QCoro::Task<TranscriptionResult> transcribe(
        QString, TranscriptionOptions options, DictationCloudBudget::Deadline deadline) override
    {
        // The call is counted and `onTranscribe` run before the answer is read, so the callback
        // can still change the answer or its delay for this same call.
        ++transcribeCalls;
        lastOptions = options;
        if (onTranscribe)
            onTranscribe();
        if (answerAfterMs > 0) {
            // The deadline's cancellation is handed on, so a cancelled request need not sit out
            // the whole delay.
            QCoro::Task<> waiting = cancellableSleep(clock, answerAfterMs, deadline.cancellation);
            co_await waiting;
        }
        TranscriptionResult copy = answer; // QCoro moves from an lvalue given to co_return
        co_return copy;
    }
    QCoro::Task<std::optional<QString>> enhanceLocalText(
        QString text, std::optional<QString>, std::optional<double>) override
    {
        ++enhanceCalls;
        lastText = text;
        std::optional<QString> copy = enhanced;
        co_return copy;
    }
    void saveDictationResult(QString raw, QString enhancedText, std::optional<QString>, std::optional<double>,
        std::optional<QString> model) override
    {
        // A missing model is stored as an empty string, so a row has three entries either way.
        saved.push_back({ raw, enhancedText, model.value_or(QString()) });
    }

    // Held by reference, so the clock must outlive this object.
    Clock& clock;
    bool signedIn = true;
    TranscriptionResult answer;
    qint64 answerAfterMs = 0;
    std::function<void()> onTranscribe;
    std::optional<QString> enhanced;
    int transcribeCalls = 0;
    int enhanceCalls = 0;
    std::optional<TranscriptionOptions> lastOptions;
    QString lastText;
    std::vector<QStringList> saved;
};

} // namespace corvane::test
