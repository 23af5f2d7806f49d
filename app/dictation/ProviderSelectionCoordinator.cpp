/*
 * Keeps at most one open question about which provider to use and delivers the answer to whoever
 * asked. Both request methods build a description and pass through ask, and both answers pass
 * through finish, so a completion is taken out of its slot before it is called and runs at most
 * once.
 */
#include "app/dictation/ProviderSelectionCoordinator.h"

#include "core/model/NoteRecording.h"

namespace corvane {

void ProviderSelectionCoordinator::setShowSelection(bool show)
{
    if (m_showSelection == show)
        return;
    m_showSelection = show;
    Q_EMIT showSelectionChanged(show);
}

void ProviderSelectionCoordinator::setContextDescription(const QString& text)
{
    if (m_contextDescription == text)
        return;
    m_contextDescription = text;
    Q_EMIT contextDescriptionChanged(text);
}

void ProviderSelectionCoordinator::requestSelection(const NoteRecording& recording, Completion completion)
{
    const std::optional<QUrl> file = recording.resolvedFileURL();
    const QString name = file ? file->fileName() : QString();
    ask(name.isEmpty() ? QStringLiteral("Recording") : name, std::move(completion));
}

void ProviderSelectionCoordinator::requestSelectionForFiles(const QList<QUrl>& files, Completion completion)
{
    // One file "a.wav" is described as "a.wav", three files as "3 files", and an empty list as "0
    // files".
    ask(files.size() == 1 ? files.first().fileName() : QStringLiteral("%1 files").arg(files.size()),
        std::move(completion));
}

void ProviderSelectionCoordinator::ask(const QString& description, Completion completion)
{
    // The new request is in place before the displaced completion runs, so a call back into this
    // object from there meets a consistent state.
    Completion displaced = std::exchange(pendingCompletion, std::move(completion));
    setContextDescription(description);
    setShowSelection(true);
    if (displaced)
        displaced(std::nullopt);
}

void ProviderSelectionCoordinator::select(TranscriptionProviderType provider) { finish(provider); }

void ProviderSelectionCoordinator::cancel() { finish(std::nullopt); }

// An answer with no request waiting calls nothing and only empties the description.
void ProviderSelectionCoordinator::finish(std::optional<TranscriptionProviderType> provider)
{
    // Cleared before the call: a completion that asks again keeps its new request.
    Completion completion = std::exchange(pendingCompletion, nullptr);
    setContextDescription(QString());
    if (completion)
        completion(provider);
}

} // namespace corvane
