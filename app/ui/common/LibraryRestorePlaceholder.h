#pragma once

#include <QPointer>
#include <QStackedWidget>

class QLabel;
class QProgressBar;

namespace corvane {

class SyncClient;

// Wraps a list's empty state: while the sync client syncs without a personal
// watermark (a first sync, or after a full sync) the list is empty because
// its notes are still coming down, and this says so with a spinner and the
// sync's phase; at any other time the host's own empty state shows as it is.
class LibraryRestorePlaceholder final : public QStackedWidget {
    Q_OBJECT
public:
    LibraryRestorePlaceholder(SyncClient& sync, QWidget* emptyState, QWidget* parent = nullptr);

    bool isRestoring() const;
    QWidget* emptyState() const { return m_emptyState; }
    QWidget* restorePage() const { return m_restore; }
    QLabel* phaseLabel() const { return m_phase; }

private:
    void refresh();

    SyncClient& m_sync;
    QPointer<QWidget> m_emptyState;
    QWidget* m_restore = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_phase = nullptr;
};

} // namespace corvane
