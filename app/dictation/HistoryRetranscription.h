#pragma once

#include "platform/desktop/ApplicationWorkspace.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// A retry from the dictation history: the kept audio of a failed dictation
// goes through the pipeline again, as if just spoken into the application
// that was its target. Only files inside the recovery folder are taken: the
// stored path is editable and must not send any other file. Main thread.
class HistoryRetranscription : public QObject {
public:
    // What the retry needs of a history entry.
    struct Record {
        QString id;
        std::optional<QString> audioFilePath;
        std::optional<QString> targetApp; // the application's shown name
    };

    // The coordinator's side of a retry.
    struct Hooks {
        // Removes every entry with this id from the history and saves it.
        std::function<void(const QString& id)> removeFromHistory;
        std::function<void(const QString& message)> showError;
        std::function<void()> showProcessing;
        // The pipeline's entry after a stop, with the trigger "retry".
        std::function<void(
            const QString& audioFilePath, std::optional<RunningApplication> target, const QString& trigger)>
            beginTranscription;
    };

    HistoryRetranscription(
        ApplicationWorkspace& workspace, QString recoveryFolder, Hooks hooks, QObject* parent = nullptr);

    // Returns at once; the transcription starts on a later turn of the loop.
    void retranscribeAudioFile(const Record& record);

    // The first live application named `name`, in the desktop's order.
    static std::optional<RunningApplication> targetApplication(
        ApplicationWorkspace& workspace, const std::optional<QString>& name);
    // `path` names an existing file inside `folder` (links resolved).
    static bool isInsideFolder(const QString& path, const QString& folder);

private:
    ApplicationWorkspace& m_workspace;
    QString m_recoveryFolder;
    Hooks m_hooks;
};

} // namespace corvane
