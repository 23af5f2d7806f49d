#pragma once

#include "core/async/CancellationToken.h"

#include <QPointer>

#include <optional>

namespace corvane {

class TranscriptionModel;

// The state of uploading a recording in chunks while it runs. The meeting
// recording only resets it and cancels its upload; nothing uploads yet.
class ChunkUploadManager {
public:
    explicit ChunkUploadManager(float minVoiceRMSLevel = 0.008f)
        : minVoiceRMSLevel(minVoiceRMSLevel)
    {
    }

    const float minVoiceRMSLevel;
    int currentChunkIndex = 0;
    double accumulatedChunkDuration = 0;
    // The running upload, cancelled through its token.
    std::optional<CancellationToken> chunkUploadTask;
    QPointer<TranscriptionModel> delegate;

    void cancelUpload()
    {
        if (chunkUploadTask)
            chunkUploadTask->cancel();
        chunkUploadTask.reset();
    }
    void reset()
    {
        cancelUpload();
        currentChunkIndex = 0;
        accumulatedChunkDuration = 0;
    }
};

} // namespace corvane
