#pragma once

#include "app/diagnostics/BugReportService.h"

#include <QPointer>

namespace corvane {

class RootStore;

// A bug report's view of the application's state holder: the audio
// coordinator's note, the recording flags and the transcription progress.
// Reads as idle once the holder is gone. Main thread.
class RootStoreBugReportState final : public BugReportStateSource {
public:
    explicit RootStoreBugReportState(RootStore* store);

    std::optional<QUuid> currentNoteId() const override;
    std::optional<QString> currentNoteTitle() const override;
    bool isRecording() const override;
    qint64 transcriptionProgress() const override;
    std::optional<QString> lastRecordingError() const override;

private:
    QPointer<RootStore> m_store;
};

} // namespace corvane
