#include "realtime/stream/RealtimeTranscriptAccumulator.h"

#include "realtime/stream/RealtimeStreamFailure.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace corvane;

namespace {

using Failure = RealtimeStreamFailure;
using Word = RealtimeTranscriptEvent::Word;

RealtimeStreamConfiguration accumulatorConfiguration(bool diarize)
{
    return { RealtimeStreamPlatform::linuxDesktop, diarize, 64000, 128, 10000, 10000, 60000 };
}

RealtimeSessionInfo sessionInfo(bool diarize, qint64 speakers = 4)
{
    RealtimeSessionInfo info;
    info.session_id = QStringLiteral("session-1");
    info.delay_ms = diarize ? 960 : 480;
    info.audio = { QStringLiteral("pcm_s16le"), 16000, 1, false };
    if (diarize)
        info.diarization = RealtimeSessionInfo::Diarization { speakers };
    return info;
}

RealtimeTranscriptAccumulator withSession(bool diarize = true)
{
    RealtimeTranscriptAccumulator accumulator;
    accumulator.accept(sessionInfo(diarize), accumulatorConfiguration(diarize));
    return accumulator;
}

// The failure `change` throws, after checking it left the accumulator as it was.
std::optional<Failure> rejectionOf(
    RealtimeTranscriptAccumulator& accumulator, const std::function<void(RealtimeTranscriptAccumulator&)>& change)
{
    const RealtimeTranscriptAccumulator before = accumulator;
    try {
        change(accumulator);
    } catch (const RealtimeStreamFailureException& error) {
        EXPECT_EQ(accumulator.text(), before.text());
        EXPECT_EQ(accumulator.segments(), before.segments());
        EXPECT_EQ(accumulator.textBytes(), before.textBytes());
        EXPECT_EQ(accumulator.session(), before.session());
        return error.failure();
    }
    return std::nullopt;
}

RealtimeEndEvent endEvent(qint64 duration, const QString& text, std::optional<qint64> billed = std::nullopt)
{
    return { duration, 1, billed, text, std::nullopt };
}

} // namespace

TEST(RealtimeTranscriptAccumulator, SessionsMustMatchTheRequest)
{
    struct Case {
        const char* name;
        bool diarize;
        std::function<void(RealtimeSessionInfo&)> change;
        std::optional<Failure> expected;
    };
    const Case cases[] = {
        { "as asked", true, [](RealtimeSessionInfo&) {}, std::nullopt },
        { "id of 256 bytes", true, [](RealtimeSessionInfo& s) { s.session_id = QString(128, QChar(0xe9)); },
            std::nullopt },
        { "id of 257 bytes", true,
            [](RealtimeSessionInfo& s) { s.session_id = QString(128, QChar(0xe9)) + QLatin1Char('a'); },
            Failure::incompatibleSession },
        { "empty id", true, [](RealtimeSessionInfo& s) { s.session_id.clear(); }, Failure::incompatibleSession },
        { "other encoding", true, [](RealtimeSessionInfo& s) { s.audio.encoding = QStringLiteral("opus"); },
            Failure::incompatibleSession },
        { "other rate", true, [](RealtimeSessionInfo& s) { s.audio.sample_rate = 48000; },
            Failure::incompatibleSession },
        { "two channels", true, [](RealtimeSessionInfo& s) { s.audio.channels = 2; }, Failure::incompatibleSession },
        { "multichannel", true, [](RealtimeSessionInfo& s) { s.audio.multichannel = true; },
            Failure::incompatibleSession },
        { "0 speakers", true, [](RealtimeSessionInfo& s) { s.diarization->max_speakers = 0; },
            Failure::incompatibleSession },
        { "32 speakers", true, [](RealtimeSessionInfo& s) { s.diarization->max_speakers = 32; }, std::nullopt },
        { "33 speakers", true, [](RealtimeSessionInfo& s) { s.diarization->max_speakers = 33; },
            Failure::incompatibleSession },
        { "diarizing at 480 ms", true, [](RealtimeSessionInfo& s) { s.delay_ms = 480; }, Failure::incompatibleSession },
        { "diarizing without block", true, [](RealtimeSessionInfo& s) { s.diarization.reset(); },
            Failure::incompatibleSession },
        { "plain as asked", false, [](RealtimeSessionInfo&) {}, std::nullopt },
        { "plain with block", false,
            [](RealtimeSessionInfo& s) { s.diarization = RealtimeSessionInfo::Diarization { 2 }; },
            Failure::incompatibleSession },
        { "plain at 960 ms", false, [](RealtimeSessionInfo& s) { s.delay_ms = 960; }, Failure::incompatibleSession },
    };
    for (const Case& c : cases) {
        RealtimeSessionInfo info = sessionInfo(c.diarize);
        c.change(info);
        RealtimeTranscriptAccumulator accumulator;
        EXPECT_EQ(rejectionOf(accumulator,
                      [&](RealtimeTranscriptAccumulator& a) { a.accept(info, accumulatorConfiguration(c.diarize)); }),
            c.expected)
            << c.name;
    }

    RealtimeTranscriptAccumulator accepted = withSession();
    RealtimeSessionInfo second = sessionInfo(true);
    second.session_id = QStringLiteral("session-2");
    EXPECT_EQ(rejectionOf(accepted, [&](auto& a) { a.accept(second, accumulatorConfiguration(true)); }),
        Failure::unexpectedEvent);
    EXPECT_EQ(accepted.session()->session_id, QStringLiteral("session-1"));
    EXPECT_EQ(accepted.maximumSpeakers(), 4);
}

TEST(RealtimeTranscriptAccumulator, WordsTakeTheTextBeforeThemAndTheLastWordTakesTheRest)
{
    RealtimeTranscriptAccumulator accumulator = withSession();
    accumulator.append({ QStringLiteral("Hello world."),
                           { { QStringLiteral("Hello"), 0, 400, 0 }, { QStringLiteral("world"), 500, 900, 1 } }, 0 },
        16000);
    const QList<RealtimeTranscriptSegment> first { { QStringLiteral("Hello"), 0, 400, 0 },
        { QStringLiteral(" world."), 500, 900, 1 } };
    EXPECT_EQ(accumulator.segments(), first);

    accumulator.append(
        { QStringLiteral(" How are"),
            { { QStringLiteral("How"), 1000, 1100, {} }, { QStringLiteral("are"), 1100, 1200, {} } }, std::nullopt },
        32000);
    EXPECT_EQ(accumulator.text(), QStringLiteral("Hello world. How are"));
    EXPECT_EQ(accumulator.segments().at(2).text, QStringLiteral(" How"));
    EXPECT_EQ(accumulator.segments().at(3).text, QStringLiteral(" are"));
    EXPECT_EQ(accumulator.textBytes(), 20);

    // A composed accent matches a decomposed one in the text.
    accumulator.append(
        { QStringLiteral(" cafe\u0301!"), { { QStringLiteral("caf\u00e9"), 1300, 1500, {} } }, {} }, 32000);
    EXPECT_EQ(accumulator.segments().constLast().text, QStringLiteral(" cafe\u0301!"));
}

TEST(RealtimeTranscriptAccumulator, InconsistentMessagesChangeNothing)
{
    RealtimeTranscriptAccumulator accumulator = withSession();
    accumulator.append({ QStringLiteral("one"), { { QStringLiteral("one"), 500, 600, 0 } }, {} }, 16000);

    const auto appending = [](RealtimeTranscriptEvent event, qint64 frames = 16000) {
        return [event = std::move(event), frames](RealtimeTranscriptAccumulator& a) { a.append(event, frames); };
    };
    struct Case {
        const char* name;
        RealtimeTranscriptEvent event;
        qint64 frames;
        std::optional<Failure> expected;
    };
    const Case cases[] = {
        { "channel 1", { QStringLiteral(" two"), { { QStringLiteral("two"), 600, 700, {} } }, 1 }, 16000,
            Failure::incompatibleSession },
        { "word listed twice",
            { QStringLiteral(" two"),
                { { QStringLiteral("two"), 600, 700, {} }, { QStringLiteral("two"), 700, 800, {} } }, {} },
            16000, Failure::invalidTranscript },
        { "missing word", { QStringLiteral(" two"), { { QStringLiteral("three"), 600, 700, {} } }, {} }, 16000,
            Failure::invalidTranscript },
        { "start before the last", { QStringLiteral(" two"), { { QStringLiteral("two"), 499, 700, {} } }, {} }, 16000,
            Failure::invalidTranscript },
        { "same start", { QStringLiteral(" two"), { { QStringLiteral("two"), 500, 700, {} } }, {} }, 16000,
            std::nullopt },
        { "end before start", { QStringLiteral(" two"), { { QStringLiteral("two"), 700, 650, {} } }, {} }, 16000,
            Failure::invalidTranscript },
        { "end at 1,081 of 1,080", { QStringLiteral(" two"), { { QStringLiteral("two"), 700, 1081, {} } }, {} }, 16000,
            Failure::invalidTranscript },
        { "no audio", { QStringLiteral(" two"), { { QStringLiteral("two"), 700, 800, {} } }, {} }, 0,
            Failure::invalidTranscript },
        { "speaker past the session's", { QStringLiteral(" two"), { { QStringLiteral("two"), 700, 800, 4 } }, {} },
            16000, Failure::invalidTranscript },
        { "negative speaker", { QStringLiteral(" two"), { { QStringLiteral("two"), 700, 800, -1 } }, {} }, 16000,
            Failure::invalidTranscript },
        { "empty word", { QStringLiteral(" two"), { { QString(), 700, 800, {} } }, {} }, 16000,
            Failure::invalidTranscript },
        { "word over 1,024 bytes",
            { QString(1025, QLatin1Char('a')), { { QString(1025, QLatin1Char('a')), 700, 800, {} } }, {} }, 16000,
            Failure::invalidTranscript },
        { "text without words", { QStringLiteral(" "), {}, {} }, 16000, Failure::invalidTranscript },
        { "nothing at all", { QString(), {}, {} }, 16000, std::nullopt },
    };
    for (const Case& c : cases) {
        RealtimeTranscriptAccumulator copy = accumulator;
        EXPECT_EQ(rejectionOf(copy, appending(c.event, c.frames)), c.expected) << c.name;
    }

    RealtimeTranscriptAccumulator copy = accumulator;
    EXPECT_EQ(
        rejectionOf(copy, appending({ QStringLiteral(" two"), { { QStringLiteral("two"), 700, 1080, {} } }, {} })),
        std::nullopt);
    RealtimeTranscriptAccumulator plain = withSession(false);
    EXPECT_EQ(rejectionOf(plain, appending({ QStringLiteral("x"), { { QStringLiteral("x"), 0, 10, 0 } }, {} })),
        Failure::invalidTranscript);
    RealtimeTranscriptAccumulator none;
    EXPECT_EQ(rejectionOf(none, appending({ QStringLiteral("x"), { { QStringLiteral("x"), 0, 10, {} } }, {} })),
        Failure::unexpectedEvent);
}

TEST(RealtimeTranscriptAccumulator, TheTranscriptStopsAtTwoMebibytesAndAHundredThousandWords)
{
    RealtimeTranscriptAccumulator accumulator = withSession();
    // One word carrying 2,097,150 bytes of text in front of it.
    const QString big = QString(2097149, QLatin1Char(' ')) + QLatin1Char('a');
    accumulator.append({ big, { { QStringLiteral("a"), 0, 10, {} } }, {} }, 16000);
    ASSERT_EQ(accumulator.textBytes(), 2097150);

    RealtimeTranscriptAccumulator full = accumulator;
    EXPECT_EQ(rejectionOf(full,
                  [](auto& a) {
                      a.append({ QStringLiteral(" \u00e9"), { { QStringLiteral("\u00e9"), 10, 20, {} } }, {} }, 16000);
                  }),
        Failure::transcriptLimit);
    EXPECT_EQ(rejectionOf(full,
                  [](auto& a) {
                      a.append({ QStringLiteral(" b"), { { QStringLiteral("b"), 10, 20, {} } }, {} }, 16000);
                  }),
        std::nullopt);

    RealtimeTranscriptAccumulator many = withSession();
    RealtimeTranscriptEvent words;
    for (int i = 0; i < 100000; ++i) {
        words.text += QLatin1Char('w');
        words.words.append({ QStringLiteral("w"), 0, 10, {} });
    }
    many.append(words, 16000);
    EXPECT_EQ(many.segments().size(), 100000);
    EXPECT_EQ(rejectionOf(many,
                  [](auto& a) {
                      a.append({ QStringLiteral("w"), { { QStringLiteral("w"), 0, 10, {} } }, {} }, 16000);
                  }),
        Failure::transcriptLimit);
}

TEST(RealtimeTranscriptAccumulator, TheEndMustAccountForTheAudioAndRepeatTheText)
{
    RealtimeTranscriptAccumulator accumulator = withSession(false);
    accumulator.append({ QStringLiteral("Hello there"),
                           { { QStringLiteral("Hello"), 0, 400, {} }, { QStringLiteral("there"), 500, 900, {} } }, {} },
        16016);
    struct Case {
        const char* name;
        RealtimeEndEvent end;
        qint64 sentFrames;
        std::optional<Failure> expected;
    };
    const Case cases[] = {
        { "1,001 ms for 16,016 frames", endEvent(1001, QStringLiteral("Hello there")), 16016, std::nullopt },
        { "1,003 ms for 16,016 frames", endEvent(1003, QStringLiteral("Hello there")), 16016, Failure::incompleteEnd },
        { "billed differs", endEvent(1001, QStringLiteral("Hello there"), 1000), 16016, Failure::incompleteEnd },
        { "billed equal", endEvent(1001, QStringLiteral("Hello there"), 1001), 16016, std::nullopt },
        { "nothing sent", endEvent(1, QStringLiteral("Hello there")), 0, Failure::incompleteEnd },
        { "no duration", endEvent(0, QStringLiteral("Hello there")), 16, Failure::incompleteEnd },
        { "two channels", { 1001, 2, {}, QStringLiteral("Hello there"), {} }, 16016, Failure::incompleteEnd },
        { "channel 1", { 1001, 1, {}, QStringLiteral("Hello there"), 1 }, 16016, Failure::incompleteEnd },
        { "trailing newline", endEvent(1001, QStringLiteral("Hello there\n")), 16016, std::nullopt },
        { "differs inside", endEvent(1001, QStringLiteral("Hello  there")), 16016, Failure::incompleteEnd },
        { "too long", endEvent(1001, QString(2097153, QLatin1Char('a'))), 16016, Failure::transcriptLimit },
    };
    for (const Case& c : cases) {
        try {
            const RealtimeCompletedTranscript transcript = accumulator.complete(c.end, c.sentFrames);
            EXPECT_EQ(c.expected, std::nullopt) << c.name;
            EXPECT_EQ(transcript.text, c.end.text) << c.name;
            EXPECT_EQ(transcript.sessionID, QStringLiteral("session-1"));
            EXPECT_EQ(transcript.segments, accumulator.segments());
            EXPECT_EQ(transcript.audioDurationMilliseconds, c.end.audio_duration_ms);
            EXPECT_EQ(transcript.maximumSpeakers, 1);
        } catch (const RealtimeStreamFailureException& error) {
            EXPECT_EQ(std::optional(error.failure()), c.expected) << c.name;
        }
    }
    RealtimeTranscriptAccumulator empty;
    EXPECT_THROW(empty.complete(endEvent(1000, QString()), 16000), RealtimeStreamFailureException);
}

TEST(RealtimeTranscriptAccumulator, ThePreviewShowsTheNewestEightySegmentsCutToTwoThousandCharacters)
{
    RealtimeTranscriptAccumulator accumulator = withSession();
    EXPECT_EQ(accumulator.previewText(), QString());
    RealtimeTranscriptEvent event;
    for (int i = 1; i <= 81; ++i) {
        const QString word = QStringLiteral("w%1").arg(i);
        event.text += QLatin1Char(' ') + word;
        event.words.append({ word, i, i + 1, {} });
    }
    accumulator.append(event, 16000);
    QString expected;
    for (int i = 2; i <= 81; ++i)
        expected += QStringLiteral(" w%1").arg(i);
    EXPECT_EQ(accumulator.previewText(), expected);

    // Long words: the cut counts characters, so a flag made of two code
    // points is kept whole.
    RealtimeTranscriptAccumulator flags = withSession();
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString word = QString(30, QLatin1Char('x')) + flag;
    RealtimeTranscriptEvent longWords;
    for (int i = 0; i < 80; ++i) {
        longWords.text += word;
        longWords.words.append({ word, 0, 1, {} });
    }
    flags.append(longWords, 16000);
    // 80 words of 31 characters: the last 64 whole and 16 of the one before.
    EXPECT_EQ(flags.previewText(), QString(15, QLatin1Char('x')) + flag + word.repeated(64));
}
