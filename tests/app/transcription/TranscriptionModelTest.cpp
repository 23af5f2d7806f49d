/*
 * Checks what reset() clears and what it leaves alone on the transcription model and on the chunk
 * upload manager. The model test sets the fields it checks to other values before the reset, so a
 * field that comes back was cleared by reset() and a kept one was spared by it.
 */
#include "app/transcription/TranscriptionModel.h"
#include "app/transcription/ChunkUploadManager.h"

#include "core/util/Localized.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TranscriptionModel, ResetEmptiesTheMeetingButKeepsTheChoices)
{
    TranscriptionModel model;
    // Taken from the fresh model, so the check after reset() compares with the real starting
    // title, whatever the language of the localized text.
    const QString untitled = model.meetingTitle();
    EXPECT_EQ(untitled, localized("model.untitled_meeting", "Untitled Meeting"));
    EXPECT_TRUE(model.diarizationEnabled());
    EXPECT_TRUE(model.chunkUploadEnabled());
    EXPECT_EQ(model.transcriptionProgress(), 0);

    model.setMeetingTitle(QStringLiteral("Planning"));
    model.setMeetingNotes(QStringLiteral("notes"));
    model.setRecordingDate(QDateTime::currentDateTimeUtc());
    model.setIsUploading(true);
    model.setTranscriptionProgress(40);
    model.setUploadProgress(QStringLiteral("40%"));
    model.setPendingChunkCount(2);
    model.setChunkResults({ ChunkTranscriptionResult { QUuid::createUuid(), 0, 0, 10, QStringLiteral("hi"), {}, {} } });
    model.setDiarizationEnabled(false);
    model.setExpectedSpeakers(3);
    model.setChunkUploadEnabled(false);
    model.setLastAPIError(QStringLiteral("busy"));
    int changes = 0;
    // Connected only after the setters have run, so the count holds signals from reset() alone.
    QObject::connect(&model, &TranscriptionModel::willChange, [&] { ++changes; });

    model.reset();
    EXPECT_EQ(model.meetingTitle(), untitled);
    EXPECT_TRUE(model.meetingNotes().isEmpty());
    EXPECT_FALSE(model.recordingDate());
    EXPECT_FALSE(model.isUploading());
    EXPECT_EQ(model.transcriptionProgress(), 0);
    EXPECT_FALSE(model.uploadProgress());
    EXPECT_TRUE(model.chunkResults().isEmpty());
    EXPECT_EQ(model.pendingChunkCount(), 0);
    EXPECT_GT(changes, 0);
    // Left as they were.
    EXPECT_FALSE(model.diarizationEnabled());
    EXPECT_EQ(model.expectedSpeakers(), 3);
    EXPECT_FALSE(model.chunkUploadEnabled());
    EXPECT_EQ(model.lastAPIError(), QStringLiteral("busy"));
}

TEST(ChunkUploadManager, ResetCancelsTheUploadAndZeroesTheCounters)
{
    ChunkUploadManager manager(0.008f);
    EXPECT_FLOAT_EQ(manager.minVoiceRMSLevel, 0.008f);
    manager.currentChunkIndex = 4;
    manager.accumulatedChunkDuration = 12.5;
    manager.reset();
    EXPECT_EQ(manager.currentChunkIndex, 0);
    EXPECT_EQ(manager.accumulatedChunkDuration, 0);

    // The manager is given a copy of this token, and cancelling through the manager shows here, so
    // the two share one state. reset() must both cancel the token and drop it.
    CancellationToken upload;
    manager.chunkUploadTask = upload;
    manager.reset();
    EXPECT_TRUE(upload.isCancelled());
    EXPECT_FALSE(manager.chunkUploadTask);
}

} // namespace
} // namespace corvane
