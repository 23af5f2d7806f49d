/*
 * Checks the pure functions that turn stream values into what is shown: display state, wording
 * keys, hints, speaker labels and time labels. Most tests walk a table whose rows sit on the
 * boundaries between two results. No model or stream is involved, so a row that fails points
 * straight at the mapping function.
 */
#include "realtime/ui/RealtimeDisplayState.h"

#include "realtime/ui/RealtimeText.h"
#include "realtime/ui/RealtimeTurnRow.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Each phase in the table is mapped twice, running and paused, and the look is then checked for
// the running state. Pausing changes the state while idle, connecting or streaming; from draining
// on, both columns are the same because the pause no longer matters there.
TEST(RealtimeDisplayStateTest, PhaseAndPauseGiveTheStateItsWordingSymbolAndEmptyMessage)
{
    using P = RealtimeStreamPhase;
    using S = RealtimeDisplayState;
    using T = RealtimeSymbolTone;
    const struct {
        P phase;
        S running;
        S paused;
        const char* title;
        const char* symbol;
        T tone;
        const char* empty;
    } table[] = {
        { P::idle, S::connecting, S::paused, "realtime.connecting", "ellipsis.circle", T::secondary,
            "realtime.empty_connecting" },
        { P::connecting, S::connecting, S::paused, "realtime.connecting", "ellipsis.circle", T::secondary,
            "realtime.empty_connecting" },
        { P::streaming, S::listening, S::paused, "realtime.listening", "waveform", T::accent,
            "realtime.empty_listening" },
        { P::draining, S::draining, S::draining, "realtime.finishing", "clock", T::secondary,
            "realtime.empty_finishing" },
        { P::completed, S::completed, S::completed, "realtime.completed", "checkmark.circle", T::green,
            "realtime.empty_completed" },
        { P::incomplete, S::incomplete, S::incomplete, "realtime.file_recovery", "doc.text", T::secondary,
            "realtime.empty_recovery" },
        { P::cancelled, S::cancelled, S::cancelled, "realtime.cancelled", "xmark.circle", T::secondary,
            "realtime.cancelled" },
    };
    for (const auto& row : table) {
        const QString name = toRaw(row.phase);
        EXPECT_EQ(realtimeDisplayState(row.phase, false), row.running) << name.toStdString();
        EXPECT_EQ(realtimeDisplayState(row.phase, true), row.paused) << name.toStdString();
        // The paused look is shared by several rows, so it is checked once after the loop instead
        // of in a column.
        const RealtimeDisplayStateLook& look = realtimeDisplayStateLook(row.running);
        EXPECT_STREQ(look.titleKey, row.title);
        EXPECT_STREQ(look.symbol, row.symbol);
        EXPECT_EQ(look.tone, row.tone) << name.toStdString();
        EXPECT_STREQ(look.emptyMessageKey, row.empty);
    }
    const RealtimeDisplayStateLook& paused = realtimeDisplayStateLook(S::paused);
    EXPECT_STREQ(paused.titleKey, "realtime.paused");
    EXPECT_STREQ(paused.symbol, "pause.circle");
    EXPECT_EQ(paused.tone, T::secondary);
    EXPECT_STREQ(paused.emptyMessageKey, "realtime.empty_paused");
}

// The phase is asked before `hasOlderText`: an incomplete stream gives the recovery hint with or
// without older text, and a draining one gives the finishing hint even when older text exists. The
// recent hint is left for the streaming and completed rows with older text.
TEST(RealtimeDisplayStateTest, TheHintSaysWhyTheTranscriptIsPartialFirstMatchWins)
{
    using P = RealtimeStreamPhase;
    const struct {
        P phase;
        bool hasOlderText;
        // Null means that no hint is expected, which the loop compares as a pointer instead of as
        // text.
        const char* hint;
    } table[] = {
        { P::incomplete, true, "realtime.recovery_hint" },
        { P::incomplete, false, "realtime.recovery_hint" },
        { P::draining, true, "realtime.finishing_hint" },
        { P::streaming, true, "realtime.recent_hint" },
        { P::completed, true, "realtime.recent_hint" },
        { P::streaming, false, nullptr },
        { P::connecting, false, nullptr },
    };
    for (const auto& row : table) {
        const char* hint = realtimeHintKey(row.phase, row.hasOlderText);
        if (row.hint)
            EXPECT_STREQ(hint, row.hint) << toRaw(row.phase).toStdString();
        else
            EXPECT_EQ(hint, nullptr) << toRaw(row.phase).toStdString();
    }
}

// Guards against a key that is used but has no text behind it. Fixed keys are listed by hand,
// while those that depend on the state are collected through the same functions the display uses,
// so a renamed state key is followed automatically.
TEST(RealtimeDisplayStateTest, EveryKeyTheViewsShowHasItsBuiltInText)
{
    // The two paused keys stand here because the loop over the states below leaves `paused` out.
    QStringList keys = { "realtime.title", "realtime.recording_title", "realtime.expand", "realtime.expand_hint",
        "realtime.paused", "realtime.empty_paused", "realtime.recovery_hint", "realtime.finishing_hint",
        "realtime.recent_hint", "realtime.back_to_live", "realtime.back_to_live_hint", "realtime.hold_text",
        "realtime.expanded_title", "realtime.done", "realtime.speaker", "realtime.unknown_speaker" };
    for (RealtimeDisplayState state :
        { RealtimeDisplayState::connecting, RealtimeDisplayState::listening, RealtimeDisplayState::draining,
            RealtimeDisplayState::completed, RealtimeDisplayState::incomplete, RealtimeDisplayState::cancelled }) {
        keys << QString::fromUtf8(titleKey(state)) << QString::fromUtf8(emptyMessageKey(state));
    }
    for (const QString& key : keys) {
        // Kept in a variable so that the pointers from `constData()` stay valid through both
        // checks.
        const QByteArray raw = key.toUtf8();
        EXPECT_FALSE(realtimeEnglishText(raw.constData()).isEmpty()) << raw.constData();
        // In a test run the general lookup has to come out at the built-in English text.
        EXPECT_EQ(realtimeText(raw.constData()), realtimeEnglishText(raw.constData())) << raw.constData();
    }
}

// Speaker numbers start at 0 but labels at 1, so 0 becomes "1" and 31 becomes "32". Number 32 is
// the first past the limit; it shares the unknown label with negative and absent speakers.
TEST(RealtimeTurnRowTest, SpeakerLabelNumbersTheFirst32SpeakersFromOne)
{
    const QString speaker = realtimeText("realtime.speaker");
    const QString unknown = realtimeText("realtime.unknown_speaker");
    const struct {
        std::optional<qint64> speaker;
        QString label;
    } table[] = {
        { 0, speaker + QStringLiteral(" 1") },
        { 31, speaker + QStringLiteral(" 32") },
        { 32, unknown },
        { -1, unknown },
        { std::nullopt, unknown },
    };
    // Prints -99 for an absent speaker, so that its failure is not confused with the row for -1.
    for (const auto& row : table)
        EXPECT_EQ(RealtimeTurnRow::speakerLabel(row.speaker), row.label) << row.speaker.value_or(-99);
}

// Fractions of a second are dropped, never rounded: 1999 ms is "0:01". Hours appear from 3600000
// ms, and the minutes are then padded to two digits, so 3661000 ms reads "1:01:01". Hours do not
// wrap into days: 360000000 / 3600000 gives "100:00:00".
TEST(RealtimeTurnRowTest, TimeLabelTruncatesToWholeSeconds)
{
    const struct {
        qint64 ms;
        const char* label;
    } table[] = {
        { 0, "0:00" },
        { 1999, "0:01" },
        { 59999, "0:59" },
        { 60000, "1:00" },
        { 65000, "1:05" },
        { 3599999, "59:59" },
        { 3600000, "1:00:00" },
        { 3661000, "1:01:01" },
        { 360000000, "100:00:00" },
    };
    for (const auto& row : table)
        EXPECT_EQ(RealtimeTurnRow::timeLabel(row.ms), QLatin1String(row.label)) << row.ms;
}

} // namespace
