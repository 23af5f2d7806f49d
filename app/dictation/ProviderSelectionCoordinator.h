#pragma once

#include "core/transcription-types/TranscriptionProviderType.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvane {

class NoteRecording;

// Asks the user how to transcribe when the provider setting says "Ask": a
// caller sets the pending completion and raises `showSelection`; the root
// content's dialog answers through `select` or `cancel`. Main thread only.
class ProviderSelectionCoordinator : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<TranscriptionProviderType>)>;

    using QObject::QObject;

    bool showSelection() const { return m_showSelection; }
    void setShowSelection(bool show);
    const QString& contextDescription() const { return m_contextDescription; }
    void setContextDescription(const QString& text);

    // Waits for the user's answer; replaced by a later request.
    Completion pendingCompletion;

    // Asks about one recording, described by its file's name ("Recording"
    // without one). A question still open is answered with no provider, so
    // its caller never waits for ever.
    void requestSelection(const NoteRecording& recording, Completion completion);
    // Asks about imported files: the one file's name, else "<count> files".
    void requestSelectionForFiles(const QList<QUrl>& files, Completion completion);

    // Hands `provider` to the waiting completion, then clears the request.
    void select(TranscriptionProviderType provider);
    // Hands no provider to the waiting completion, then clears the request.
    void cancel();

Q_SIGNALS:
    void showSelectionChanged(bool show);
    void contextDescriptionChanged(const QString& text);

private:
    void ask(const QString& description, Completion completion);
    void finish(std::optional<TranscriptionProviderType> provider);

    bool m_showSelection = false;
    QString m_contextDescription;
};

} // namespace corvane
