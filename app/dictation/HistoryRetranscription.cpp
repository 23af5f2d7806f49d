/*
 * Checks a history entry's audio file, removes the entry, and hands the file to the transcription
 * hook on a later turn of the event loop. A refused file is reported before anything is removed,
 * so its entry stays in the history. The target is found by its shown name, and the retry goes
 * ahead without one when no live application matches.
 */
#include "app/dictation/HistoryRetranscription.h"

#include "core/telemetry/Log.h"
#include "core/util/LocalizedText.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace corvane {

HistoryRetranscription::HistoryRetranscription(
    ApplicationWorkspace& workspace, QString recoveryFolder, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_recoveryFolder(std::move(recoveryFolder))
    , m_hooks(std::move(hooks))
{
}

bool HistoryRetranscription::isInsideFolder(const QString& path, const QString& folder)
{
    const QFileInfo file(path);
    const QString canonicalFile = file.canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // A path that does not exist has an empty canonical form. An empty folder would leave only "/"
    // as the prefix below, which every absolute path matches.
    if (canonicalFile.isEmpty() || canonicalFolder.isEmpty() || !file.isFile())
        return false;
    // The added slash keeps out sibling folders: for /a/rec, /a/rec/x.m4a passes and /a/rec2/x.m4a
    // does not.
    return canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

std::optional<RunningApplication> HistoryRetranscription::targetApplication(
    ApplicationWorkspace& workspace, const std::optional<QString>& name)
{
    if (!name || name->isEmpty())
        return std::nullopt;
    std::optional<qint64> pid;
    for (const RunningApplication& app : workspace.runningApplications()) {
        if (app.localizedName == *name && !workspace.isTerminated(app)) {
            pid = app.pid;
            break;
        }
    }
    if (!pid)
        return std::nullopt;
    // A second look: the application may have gone since.
    for (const RunningApplication& app : workspace.runningApplications()) {
        // Compares the pid, not the name, so another application with the same name is not taken
        // instead.
        if (app.pid == *pid && !workspace.isTerminated(app))
            return app;
    }
    return std::nullopt;
}

void HistoryRetranscription::retranscribeAudioFile(const Record& record)
{
    const QString path = record.audioFilePath.value_or(QString());
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_hooks.showError(localizedKey("dictation.audio_file_not_found", "The audio file for this dictation is gone."));
        return;
    }
    if (!isInsideFolder(path, m_recoveryFolder)) {
        qCWarning(Log::transcription()) << "Retry refused: the audio file is not in the recovery folder";
        m_hooks.showError(localizedKey("dictation.audio_file_not_found", "The audio file for this dictation is gone."));
        return;
    }
    m_hooks.removeFromHistory(record.id);
    m_hooks.showProcessing();
    const std::optional<RunningApplication> target = targetApplication(m_workspace, record.targetApp);
    QPointer<HistoryRetranscription> self(this);
    // Path and target are captured by copy, since the record is only borrowed for this call.
    QTimer::singleShot(0, this, [self, path, target] {
        if (self)
            self->m_hooks.beginTranscription(path, target, QStringLiteral("retry"));
    });
}

} // namespace corvane
