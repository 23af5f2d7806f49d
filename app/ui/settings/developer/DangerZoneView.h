#pragma once

#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/developer/DeleteAllNotesRun.h"

#include <QPointer>

class QMessageBox;

namespace corvane::SettingsUI {

class WorkspaceControlButton;

// "Danger Zone": Delete All Notes, after a confirmation that names how many
// notes go. The run goes on when the pane closes.
class DangerZoneView : public SettingsGroup {
    Q_OBJECT
public:
    DangerZoneView(ModelContext* context, DeleteAllNotesRun::Services services = {}, QWidget* parent = nullptr);

    qint64 notesCount() const { return m_notesCount; }
    QMessageBox* confirmation() const { return m_confirmation; }
    WorkspaceControlButton* deleteAllButton() const { return m_deleteAll; }

    // "Delete All...": counts, then asks.
    void requestDeleteAll();
    // The confirmation's destructive button.
    void deleteAllNotes();

Q_SIGNALS:
    // A run ended (for tests; nothing is shown).
    void runFinished(const corvane::DeleteAllNotesRun::Summary& summary);

private:
    QPointer<ModelContext> m_context;
    DeleteAllNotesRun::Services m_services;
    qint64 m_notesCount = 0;
    WorkspaceControlButton* m_deleteAll = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace corvane::SettingsUI
