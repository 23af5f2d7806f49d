#include "app/dictation/ProviderSelectionCoordinator.h"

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

void ProviderSelectionCoordinator::select(TranscriptionProviderType provider) { finish(provider); }

void ProviderSelectionCoordinator::cancel() { finish(std::nullopt); }

void ProviderSelectionCoordinator::finish(std::optional<TranscriptionProviderType> provider)
{
    // Cleared before the call: a completion that asks again keeps its new request.
    Completion completion = std::exchange(pendingCompletion, nullptr);
    setContextDescription(QString());
    if (completion)
        completion(provider);
}

} // namespace corvane
