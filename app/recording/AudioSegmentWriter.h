#pragma once

#include "app/recording/AudioPCMBuffer.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// What the recording manager needs of one track's segment writer.
class AudioSegmentWriter {
public:
    struct WriteAccounting {
        double handedSeconds = 0;
        double storedSeconds = 0;
        qint64 lostFrames = 0;
        std::optional<QString> lastLossReason;
        // The file could not grow: its volume is full. Nothing more reaches it.
        bool outOfSpace = false;
        friend bool operator==(const WriteAccounting&, const WriteAccounting&) = default;
    };

    virtual ~AudioSegmentWriter() = default;

    virtual QString outputPath() const = 0;
    // Any thread; never waits.
    virtual void write(const AudioPCMBuffer& buffer) = 0;
    // Any thread; nothing when the writer is busy at that moment.
    virtual std::optional<WriteAccounting> writeAccounting() = 0;
    // Main thread: closes the file and answers its path when it holds audio;
    // nothing for a writer already closed or one that stored nothing.
    virtual QCoro::Task<std::optional<QString>> finish() = 0;
};

} // namespace corvane
