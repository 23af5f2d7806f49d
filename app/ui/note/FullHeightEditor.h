#pragma once

#include "app/editor/EditorTelemetry.h"

#include <QObject>
#include <QUuid>

#include <functional>

namespace corvane {

class Clock;

// The note screen's editor host: keeps the editor unseen until the page
// reports the current session's content applied, and asks for the loading
// indicator only when that takes longer than 100 ms. Reports of sessions
// other than the current one are ignored. Main thread.
class FullHeightEditor : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 delayedLoadingMs = 100;

    explicit FullHeightEditor(Clock* clock = nullptr, QObject* parent = nullptr);

    std::function<void(const QUuid&)> onSessionActivated;
    std::function<void(const QUuid&)> onContentApplied;

    // What drawing follows: copied from the host's own state a turn after an
    // activation, at once on the content-applied report.
    const EditorReadinessState& readiness() const { return m_readiness; }
    bool isEditorVisible() const { return m_readiness.isContentApplied; }
    bool showsLoadingIndicator() const { return m_readiness.showDelayedLoading; }

    // The editor's reports.
    void sessionActivated(const QUuid& session);
    void contentApplied(const QUuid& session);

Q_SIGNALS:
    void readinessChanged();

private:
    void copyReadiness();
    void restartDelayedLoadingWait();

    Clock& m_clock;
    EditorReadinessState m_state;
    EditorReadinessState m_readiness;
    std::optional<quint64> m_wait;
};

} // namespace corvane
