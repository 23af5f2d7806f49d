#pragma once

#include "app/settings/SettingsEnums.h"
#include "app/ui/library/NotesLibraryValues.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/SidebarNotesSection.h"

#include <QWidget>

class QAbstractButton;
class QHideEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class DesktopAnimations;
class ModelContext;
class SidebarAccountButton;
class SidebarNavItem;
class SyncClient;
class SyncStatusView;
template <class T, class Results> class LivePropertyVisit;

// What the sidebar shows of neighbours that live elsewhere: the meeting
// recording, the model download and the signed-in user. Empty entries are
// idle and signed out.
struct SidebarServices {
    struct Recording {
        bool isRecording = false;
        double durationSeconds = 0;
        std::optional<QUuid> noteId;
        QString noteTitle;
    };
    std::function<Recording()> recording;
    // Stops the running recording; the sidebar's store context is given.
    std::function<void(ModelContext&)> stopRecording;
    struct Download {
        bool isDownloading = false;
        double fraction = 0;
        QString progressText;
    };
    std::function<Download()> download;
    // Calls `changed` (owned by `context`) whenever the recording or the
    // download moves; the pill's timer also reads again every second.
    std::function<void(QObject* context, std::function<void()> changed)> observe;
    struct Account {
        bool isAuthenticated = false;
        std::optional<MainAppView::Profile> profile;
        // The address the session signed in with, for a user without a profile.
        std::optional<QString> signedInEmail;
    };
    std::function<Account()> account;
    // The JPEG of the main window for a bug report, when one can be taken.
    std::function<QCoro::Task<std::optional<QByteArray>>()> captureScreenshot;
    std::function<void(const QUuid& reportId, const std::optional<QByteArray>& screenshot)> presentBugReport;
    // Presents the settings at a section; without it the window's content does.
    std::function<void(SettingsSection section)> openSettings;
    SyncClient* sync = nullptr; // the shared client when null
    DesktopAnimations* animations = nullptr; // the desktop's setting when null
};

// The sidebar's state and rules over the main window: its notes of the
// current scope (a live query of a few attributes, never whole notes),
// favourites count, destinations, folders, note moves, the recording control
// and the account bar. Main thread.
class MainAppSidebarModel : public QObject {
    Q_OBJECT
public:
    using NotePtr = MainAppView::NotePtr;
    using FolderPtr = MainAppView::FolderPtr;

    MainAppSidebarModel(MainAppView& window, SidebarServices services, QObject* parent = nullptr);
    ~MainAppSidebarModel() override;

    MainAppView& window() const { return m_window; }
    // The live notes of the current scope, worked out again only when the
    // store's rows or the scope moved.
    const std::vector<SidebarNoteRow>& scopedNotes() const;
    int favoritesCount() const;

    void selectNav(NavigationItem item);
    void selectFolder(std::optional<QUuid> folderId);
    FolderPtr createFolderNamed(const QString& name);
    // Folder notes of the current scope leave it; others keep their reference.
    void deleteFolder(const FolderPtr& folder);
    // A note outside the current scope is never moved.
    bool moveNote(const QUuid& noteId, std::optional<QUuid> folderId);
    void openNote(const QUuid& noteId);

    enum class RecordingControl { recordButton, none, pill };
    RecordingControl recordingControl() const;
    bool recordingNoteIsOpen() const;
    QString pillTitle() const;
    QString pillDuration() const;
    void openRecordingNote();
    void stopRecording();
    void quickRecord();

    QString userDisplayName() const;
    QString userInitials() const;
    std::optional<QString> workspaceSubtitle() const;
    void accountButtonClicked();
    QCoro::Task<> reportBug();
    void openSettings(SettingsSection section = SettingsSection::account);
    const SidebarServices& services() const { return m_services; }

Q_SIGNALS:
    void changed();
    // Asks the window to present the settings at `section`.
    void settingsRequested(SettingsSection section);

private:
    // The live note `noteId` when it is in the current scope.
    NotePtr scopedNote(const QUuid& noteId) const;

    MainAppView& m_window;
    SidebarServices m_services;
    std::unique_ptr<LivePropertyVisit<Note, std::vector<SidebarNoteRow>>> m_notes;
    quint64 m_rowsGeneration = 0;
    mutable std::vector<SidebarNoteRow> m_scoped;
    mutable std::optional<ScopeMembership> m_scopedFor;
};

// The sidebar column: destinations, the notes-and-folders tree, the record
// control, the download status and the account bar.
class MainAppSidebar : public QWidget {
    Q_OBJECT
public:
    explicit MainAppSidebar(MainAppSidebarModel& model, QWidget* parent = nullptr);

    MainAppSidebarModel& model() const { return m_model; }
    SidebarNotesSection* notesSection() const { return m_notes; }
    SidebarNavItem* navRow(NavigationItem item) const;
    SyncStatusView* syncStatus() const { return m_syncStatus; }
    QAbstractButton* recordButton() const { return m_record; }
    SidebarAccountButton* accountButton() const { return m_account; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildRows();
    void refresh();
    void askFolderName();

    MainAppSidebarModel& m_model;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<SidebarNavItem*> m_navRows;
    SidebarNotesSection* m_notes = nullptr;
    QAbstractButton* m_record = nullptr;
    QWidget* m_pill = nullptr;
    QLabel* m_pillTitle = nullptr;
    QLabel* m_pillTime = nullptr;
    QWidget* m_download = nullptr;
    QLabel* m_downloadText = nullptr;
    SidebarAccountButton* m_account = nullptr;
    SyncStatusView* m_syncStatus = nullptr;
    // Record Meeting or the recording's pill, then the account bar.
    QList<QWidget*> m_footerStops;
    QTimer* m_tick = nullptr;
};

} // namespace corvane
