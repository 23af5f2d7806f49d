/*
 * Drives finalizationDecision() through a table of small deviations from one input that is
 * accepted as live. Each case gets a fresh input, changes it, wraps transcript and coverage into a
 * completed termination, and compares the result with a recovery reason or with the untouched
 * transcript. The limits are pinned from both sides, so moving a tolerance by one unit breaks a
 * case. A second test covers terminations that are already incomplete.
 */
#include "realtime/journal/RealtimeFinalizationCoordinator.h"

#include "tests/realtime/journal/JournalFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

using Reason = RealtimeFileRecoveryReason;

// The defaults agree with each other and decide as live: 16000 frames expected and sent, 1000 ms
// of audio in the transcript, 1000 ms in the retained file. A case therefore fails only for what
// it changes.
struct DecisionInput {
    RealtimeCompletedTranscript transcript = journalTranscript();
    RealtimeAudioCoverage coverage { 16000, 16000, false, false, false, true };
    RealtimeRetainedFile retained = journalRetainedFile(1000);
};

struct DecisionCase {
    const char* name;
    std::function<void(DecisionInput&)> change;
    // A value means the decision must be file() with exactly that reason.
    std::optional<Reason> expected; // nothing: live
};

// One ASCII character is one byte in UTF-8, so the count is also the encoded size.
QString repeatedBytes(int count) { return QString(count, QLatin1Char('s')); }

} // namespace

TEST(FinalizationDecision, RulesApplyInOrderAndTheFirstMatchWins)
{
    // The duration cases follow from 16000 frames matching 1000 ms, that is 16 frames per
    // millisecond. A transcript of 1001 ms is within the 1 ms allowed and 1002 ms is not. The
    // retained file may differ by 250 ms, so 1250 passes while 1251 and 749 fail. With an audio
    // duration of 0 the last segment also ends far too late, yet durationMismatch is the answer
    // because that rule comes before the transcript checks.
    const DecisionCase cases[] = {
        { "valid", [](DecisionInput&) {}, std::nullopt },
        { "capture gap", [](DecisionInput& i) { i.coverage.captureGap = true; }, Reason::captureGap },
        { "writer loss", [](DecisionInput& i) { i.coverage.writerLoss = true; }, Reason::writerLoss },
        { "queue overflow", [](DecisionInput& i) { i.coverage.queueOverflow = true; }, Reason::queueOverflow },
        { "unresolved timeline", [](DecisionInput& i) { i.coverage.sourceTimelineResolved = false; },
            Reason::unresolvedTimeline },
        { "gap and loss",
            [](DecisionInput& i) {
                // Three rules match here at once, and the capture gap must be the one reported.
                i.coverage.captureGap = true;
                i.coverage.writerLoss = true;
                i.coverage.sourceTimelineResolved = false;
            },
            Reason::captureGap },
        { "sent differs", [](DecisionInput& i) { i.coverage.sentWireFrames = 15999; }, Reason::unsentAudio },
        { "nothing expected",
            [](DecisionInput& i) {
                // Equal counts are not enough: 0 sent of 0 expected is still unsent audio. The
                // 1000 ms transcript would not fit 0 frames either, so this also puts the rule
                // ahead of the duration check.
                i.coverage.expectedWireFrames = 0;
                i.coverage.sentWireFrames = 0;
            },
            Reason::unsentAudio },
        { "no audio duration", [](DecisionInput& i) { i.transcript.audioDurationMilliseconds = 0; },
            Reason::durationMismatch },
        { "frames 1 ms apart", [](DecisionInput& i) { i.transcript.audioDurationMilliseconds = 1001; }, std::nullopt },
        { "frames 2 ms apart", [](DecisionInput& i) { i.transcript.audioDurationMilliseconds = 1002; },
            Reason::durationMismatch },
        { "retained 250 ms longer", [](DecisionInput& i) { i.retained.durationMilliseconds = 1250; }, std::nullopt },
        { "retained 251 ms longer", [](DecisionInput& i) { i.retained.durationMilliseconds = 1251; },
            Reason::durationMismatch },
        { "retained 251 ms shorter", [](DecisionInput& i) { i.retained.durationMilliseconds = 749; },
            Reason::durationMismatch },
        { "segment ends 80 ms late", [](DecisionInput& i) { i.transcript.segments.last().endMilliseconds = 1080; },
            std::nullopt },
        { "segment ends 81 ms late", [](DecisionInput& i) { i.transcript.segments.last().endMilliseconds = 1081; },
            Reason::invalidTranscript },
        { "session of 256 bytes", [](DecisionInput& i) { i.transcript.sessionID = repeatedBytes(128).repeated(2); },
            std::nullopt },
        // 2-byte characters: 257 bytes are 128 of them and one more byte.
        { "session of 257 bytes",
            [](DecisionInput& i) { i.transcript.sessionID = QString(128, QChar(0xe9)) + QLatin1Char('s'); },
            Reason::invalidTranscript },
        { "empty session", [](DecisionInput& i) { i.transcript.sessionID.clear(); }, Reason::invalidTranscript },
        { "no speakers", [](DecisionInput& i) { i.transcript.maximumSpeakers = 0; }, Reason::invalidTranscript },
        { "32 speakers", [](DecisionInput& i) { i.transcript.maximumSpeakers = 32; }, std::nullopt },
        { "33 speakers", [](DecisionInput& i) { i.transcript.maximumSpeakers = 33; }, Reason::invalidTranscript },
        { "speaker equal to the maximum", [](DecisionInput& i) { i.transcript.segments[1].speaker = 2; },
            Reason::invalidTranscript },
        { "negative speaker", [](DecisionInput& i) { i.transcript.segments[1].speaker = -1; },
            Reason::invalidTranscript },
        { "equal starts", [](DecisionInput& i) { i.transcript.segments[1].startMilliseconds = 0; }, std::nullopt },
        { "decreasing start",
            [](DecisionInput& i) {
                // Moves the first segment to 500-600 while the second stays at 400-900. Both ends
                // move so that each segment is valid by itself and only the order of the starts is
                // wrong.
                i.transcript.segments[0].startMilliseconds = 500;
                i.transcript.segments[0].endMilliseconds = 600;
            },
            Reason::invalidTranscript },
        { "end before start", [](DecisionInput& i) { i.transcript.segments[1].endMilliseconds = 399; },
            Reason::invalidTranscript },
        { "segment text over 2 MiB",
            [](DecisionInput& i) {
                // The texts are 1 MiB and 1 MiB plus one byte. Neither passes 2 MiB alone, so the
                // case holds only if the limit applies to their sum.
                i.transcript.segments[0].text = repeatedBytes(1024 * 1024);
                i.transcript.segments[1].text = repeatedBytes(1024 * 1024 + 1);
            },
            Reason::invalidTranscript },
        { "no segments", [](DecisionInput& i) { i.transcript.segments.clear(); }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no change leaks into the next one.
        DecisionInput input;
        c.change(input);
        const auto decision
            = finalizationDecision(RealtimeTermination::completed(input.transcript, input.coverage), input.retained);
        if (c.expected) {
            EXPECT_EQ(decision, RealtimeFinalizationDecision::file(*c.expected));
        } else {
            // Stops the test on a file decision, since the next line dereferences the transcript.
            ASSERT_TRUE(decision.transcript());
            EXPECT_EQ(*decision.transcript(), input.transcript);
        }
    }
}

// The retained duration of 99999 ms would be a mismatch for the completed fixture transcript.
// Getting the original reason back shows that the file is not weighed once the termination is
// incomplete.
TEST(FinalizationDecision, IncompleteTerminationsPassTheirReasonThrough)
{
    for (const Reason reason : allCases<Reason>()) {
        EXPECT_EQ(finalizationDecision(RealtimeTermination::incomplete(reason), journalRetainedFile(99999)),
            RealtimeFinalizationDecision::file(reason));
    }
}
