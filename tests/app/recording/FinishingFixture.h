/*
 * Gives the finishing tests their common ground: a temporary folder, generated audio files,
 * segments timed from a fixed start, level measurements and a record of what finishing logs
 * remotely. The log sink is shared by the whole process and is held for the lifetime of one
 * fixture.
 */
#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/recording/CompressedAudioWriter.h"
#include "app/recording/ParallelRecordingManager.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

namespace corvane::test {

// Collects finishing's remote records, from whichever thread sends them.
class RemoteRecords {
public:
    struct Record {
        QString message;
        RemoteLogger::Level level;
        RemoteLogger::Metadata metadata;
    };

    RemoteRecords()
    {
        RemoteLogSink sink;
        // The sink keeps a pointer to this object, so the destructor must replace it before the
        // object is gone. A second collector alive at the same time would take over the first
        // one's records.
        sink.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category,
                       const RemoteLogger::Metadata& meta) {
            std::lock_guard lock(m_mutex);
            m_records.push_back({ message, level, meta });
        };
        ParallelRecordingManager::setFinishingLogSink(sink);
    }
    ~RemoteRecords() { ParallelRecordingManager::setFinishingLogSink(RemoteLogSink {}); }

    // Returns copies in order of arrival, so callers can index them without holding the lock. The
    // message must match in full.
    std::vector<Record> named(const QString& message) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Record> out;
        for (const Record& r : m_records)
            if (r.message == message)
                out.push_back(r);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};

class FinishingTest : public ::testing::Test {
protected:
    static inline const QDateTime kStart { QDate(2026, 3, 1), QTime(9, 0), Qt::UTC };

    // Rounds to the nearest millisecond, so a product slightly under a whole number does not come
    // out one short.
    static QDateTime at(double seconds) { return kStart.addMSecs(qint64(std::llround(seconds * 1000))); }

    // The times and format are just claims about the file; nothing here compares them with its
    // content.
    static ParallelRecordingManager::AudioSegment segment(
        const QString& path, double from, double to, double rate = 48000, int channels = 1)
    {
        return { path, { rate, channels }, at(from), at(to) };
    }

    // A tone of `hz` (0: silence) as a WAV file.
    QString wav(
        const QString& name, double seconds, double hz = 440, int rate = 48000, int channels = 1, double level = 0.5)
    {
        const QString path = dir.filePath(name);
        writeWav(path, rate, channels, qint64(std::llround(seconds * rate)),
            [=](qint64 frame, int) { return level * std::sin(2 * std::numbers::pi * hz * double(frame) / rate); });
        return path;
    }

    // A tone written by the capture's own segment writer: ADTS at 16 kHz.
    QString adts(const QString& name, double seconds, double hz, int channels = 1)
    {
        const QString path = dir.filePath(name);
        CompressedAudioWriter writer(path, { 48000, channels }, 32000, 16000);
        AudioPCMBuffer buffer({ 48000, channels }, 4800);
        // Each buffer lasts 4800 / 48000 = 0.1 s, so lengths are rounded to tenths of a second: 3
        // s is 30 buffers.
        const int buffers = int(std::llround(seconds * 10));
        for (int b = 0; b < buffers; ++b) {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 4800; ++i)
                    buffer.channel(c)[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * (b * 4800 + i) / 48000.0));
            // The sine above counts frames from the start of the file, so the tone runs on without
            // a jump between buffers.
            buffer.setFrameLength(4800);
            writer.write(buffer);
            // The writer's ring holds a few seconds: let it drain now and then.
            if (b % 20 == 19)
                waitStored(writer, (b + 1) * 0.1 - 1.5);
        }
        EXPECT_TRUE(runTask(writer.finish(), 20000));
        return path;
    }

    // Gives up silently after 2000 tries of 2 ms, about 4 s, and the caller carries on.
    static void waitStored(CompressedAudioWriter& writer, double seconds)
    {
        for (int i = 0; i < 2000; ++i) {
            const auto a = writer.writeAccounting();
            if (a && a->storedSeconds >= seconds)
                return;
            QThread::msleep(2);
        }
    }

    // Root mean square of decoded samples between two times.
    static double level(const std::vector<float>& samples, int rate, double from, double to)
    {
        const size_t a = size_t(from * rate);
        // The end is cut to the samples there are; a window that lies wholly past them gives 0.
        const size_t b = std::min(samples.size(), size_t(to * rate));
        if (b <= a)
            return 0;
        double sum = 0;
        for (size_t i = a; i < b; ++i)
            sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(b - a));
    }
    // The amplitude of a tone of `hz` between two times.
    static double toneLevel(const std::vector<float>& samples, int rate, double from, double to, double hz)
    {
        const size_t a = size_t(from * rate);
        const size_t b = std::min(samples.size(), size_t(to * rate));
        if (b <= a)
            return 0;
        const std::vector<float> part(samples.begin() + qsizetype(a), samples.begin() + qsizetype(b));
        // Yields the amplitude A if tonePower answers A * A * N / 4 for N samples: 0.5 over 16000
        // samples is 1000, and 4 * 1000 / 16000 = 0.25, whose root is 0.5.
        return std::sqrt(4 * tonePower(part, rate, hz) / double(part.size()));
    }

    // Members are destroyed in reverse order: the log sink is detached first, then the folder is
    // removed, and the test home goes last.
    TestHome home;
    QTemporaryDir dir;
    RemoteRecords remote;
};

} // namespace corvane::test
