/*
 * Checks that separate audio segments are laid out on one timeline and read back as a continuous
 * mono stream. Most tests build a TimelineAudioReader from segments placed relative to kStart,
 * then compare its plan in frames or pull samples until read returns 0. The audio comes from real
 * encoded files, so their actual lengths can differ from the declared times, and the plan has to
 * deal with that. The last test leaves the reader aside and checks that the measured length of an
 * ADTS file agrees with what decoding it yields.
 */
#include "app/recording/CompressedAudioWriter.h"
#include "app/recording/TimelineAudioReader.h"
#include "core/media/AacFileWriter.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace corvane;
using namespace corvane::test;
using Segment = ParallelRecordingManager::AudioSegment;
using PlanKind = TimelineAudioReader::PlanKind;

namespace {

// A fixed UTC instant, so that the results depend neither on the current time nor on the local
// time zone.
const QDateTime kStart(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

class TimelineReader : public ::testing::Test {
protected:
    // An M4A tone of `seconds` at `rate` with `channels`, `hz` on every channel.
    QString tone(const QString& name, double seconds, int rate = 48000, int channels = 1, double hz = 440)
    {
        const QString path = dir.filePath(name);
        AacFileWriter writer(path, { AacFileWriter::Container::m4a, rate, channels, 64000 });
        const int frames = int(seconds * rate);
        std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(size_t(frames), 0.0f));
        for (int i = 0; i < frames; ++i)
            for (auto& plane : planes)
                plane[size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
        // The writer takes one pointer per channel. They stay valid because the planes are not
        // resized after this.
        std::vector<const float*> pointers;
        for (auto& plane : planes)
            pointers.push_back(plane.data());
        writer.write(pointers.data(), frames);
        writer.finish();
        return path;
    }
    // Offsets are seconds from kStart, cut to whole milliseconds. The declared format is 48000 Hz
    // mono whatever the file really holds, as with the 44100 Hz stereo file below.
    static Segment segment(const QString& path, double from, double to)
    {
        return { path, { 48000, 1 }, kStart.addMSecs(qint64(from * 1000)), kStart.addMSecs(qint64(to * 1000)) };
    }
    // Reduces the plan to kind and length so that it can be compared as a whole.
    static std::vector<std::pair<PlanKind, qint64>> shape(const TimelineAudioReader& reader)
    {
        std::vector<std::pair<PlanKind, qint64>> out;
        for (const auto& item : reader.plan())
            out.emplace_back(item.kind, item.targetFrames);
        return out;
    }
    TestHome home;
    QTemporaryDir dir;
};

} // namespace

TEST_F(TimelineReader, PlansFilesGapsAndPadding)
{
    const QString ten = tone("ten.m4a", 10);
    const QString eight = tone("eight.m4a", 8);
    const QString nineAndAHalf = tone("nine5.m4a", 9.5);
    const QString empty = dir.filePath("empty.aac");
    QFile(empty).open(QIODevice::WriteOnly);

    // 0-10 and 12-20 declared, files of 10 and 8 s, recording of 25 s.
    TimelineAudioReader reader({ segment(ten, 0, 10), segment(eight, 12, 20) }, kStart, kStart.addSecs(25), 48000);
    // At 48000 frames a second, 10 s give 480000, the gap from 10 to 12 gives 96000, 8 s give
    // 384000 and the rest from 20 to 25 gives 240000, in all 1200000.
    EXPECT_EQ(shape(reader),
        (std::vector<std::pair<PlanKind, qint64>> {
            { PlanKind::file, 480000 }, { PlanKind::silence, 96000 }, { PlanKind::file, 384000 }, { PlanKind::silence, 240000 } }));
    EXPECT_EQ(reader.totalFrames(), 1'200'000);

    // Leading silence; a 5 ms gap adds nothing; a short file keeps its real
    // length, so the next gap runs from 22.505 s; an empty file is silence
    // of its declared length.
    TimelineAudioReader gaps(
        { segment(ten, 3, 13), segment(nineAndAHalf, 13.005, 23.005), segment(empty, 30, 35), segment(ten, 35, 45) },
        kStart, std::nullopt, 48000);
    // The 9.5 s file starts at 13.005 and ends at 22.505, so the gap up to 30 is 7.495 s or 359760
    // frames. With no recording end given, nothing is added after the last file.
    EXPECT_EQ(shape(gaps),
        (std::vector<std::pair<PlanKind, qint64>> { { PlanKind::silence, 144000 }, { PlanKind::file, 480000 },
            { PlanKind::file, 456000 }, { PlanKind::silence, 359760 }, { PlanKind::silence, 240000 }, { PlanKind::file, 480000 } }));

    // A recording of 5 ms without segments falls under the same small-gap rule, so its 240 frames
    // are dropped and the first read already reports the end.
    TimelineAudioReader nothing({}, kStart, kStart.addMSecs(5), 48000);
    EXPECT_EQ(nothing.totalFrames(), 0);
    AudioPCMBuffer buffer({ 48000, 1 }, 4800);
    EXPECT_EQ(nothing.read(buffer, 4800), 0);
}

TEST_F(TimelineReader, ReadsMonoAtTheTargetRateWithToneAtItsPlace)
{
    const QString stereo = tone("stereo.m4a", 2, 44100, 2, 1000);
    TimelineAudioReader reader({ segment(stereo, 1, 3) }, kStart, kStart.addSecs(4), 48000);
    AudioPCMBuffer buffer({ 48000, 1 }, 48000);
    std::vector<float> all;
    // More frames are asked for than the buffer holds, so read has to stop at its capacity of
    // 48000. A result of 0 ends the loop.
    while (const int n = reader.read(buffer, 100000))
        all.insert(all.end(), buffer.channel(0), buffer.channel(0) + n);
    ASSERT_EQ(qint64(all.size()), reader.totalFrames());
    EXPECT_NEAR(double(all.size()) / 48000, 4.0, 0.03);
    // Root mean square over a span in seconds. The spans used below keep clear of the tone's edges
    // at 1 and 3 s, where encoding and resampling blur the signal.
    auto rms = [&](double from, double to) {
        double sum = 0;
        for (qint64 i = qint64(from * 48000); i < qint64(to * 48000); ++i)
            sum += all[size_t(i)] * all[size_t(i)];
        return std::sqrt(sum / ((to - from) * 48000));
    };
    EXPECT_LT(rms(0, 0.9), 0.001);
    // Two equal channels fold to their mean, not their sum.
    EXPECT_NEAR(rms(1.2, 2.8), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_LT(rms(3.2, 4.0), 0.001);
}

TEST_F(TimelineReader, RefusesOtherBufferShapes)
{
    TimelineAudioReader reader({}, kStart, kStart.addSecs(1), 48000);
    // One format has the wrong channel count and the other the wrong rate, so each condition is
    // tried by itself.
    for (const AudioStreamFormat format : { AudioStreamFormat { 48000, 2 }, AudioStreamFormat { 44100, 1 } }) {
        AudioPCMBuffer buffer(format, 10);
        EXPECT_THROW(reader.read(buffer, 10), TimelineAudioReader::ReaderError);
    }
}

TEST_F(TimelineReader, AdtsLengthIsTheDecodedSampleCount)
{
    const QString path = dir.filePath("corvane_sys_1.aac");
    {
        // The writer is fed 48000 Hz stereo but produces 16000 Hz, the rate that the duration must
        // report.
        CompressedAudioWriter writer(path, { 48000, 2 }, 32000, 16000);
        AudioPCMBuffer buffer({ 48000, 2 }, 4800);
        for (int c = 0; c < 2; ++c)
            std::fill_n(buffer.channel(c), 4800, 0.25f);
        buffer.setFrameLength(4800);
        // 37 buffers of 4800 frames make 177600, which is 3.7 s at 48000 Hz.
        for (int i = 0; i < 37; ++i)
            writer.write(buffer);
        ASSERT_TRUE(runTask(writer.finish()));
    }
    const auto duration = AudioFileDuration::of(path);
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->sampleRate, 16000);
    // AAC decodes in frames of 1024 samples, so the length is a whole number of them and can run a
    // little past 3.7 s. That is why the check in seconds allows 0.15.
    EXPECT_EQ(duration->frames % 1024, 0);
    EXPECT_EQ(duration->frames, qint64(AudioFileReader::readMono(path, 16000).size()));
    EXPECT_NEAR(duration->seconds(), 3.7, 0.15);
    EXPECT_FALSE(AudioFileDuration::of(dir.filePath("missing.aac")));
}
