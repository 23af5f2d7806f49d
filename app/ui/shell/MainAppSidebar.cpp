/*
 * Gives the main window's sidebar its state and its actions in a model, and draws them in a
 * widget. The model keeps a live list of small note rows, filters it to the window's current
 * scope, and reads recording, account and download state through optional service callbacks.
 * Changes from the notes, the window or the services come out as one `changed` signal. That signal
 * and a one-second timer both run the widget's `refresh`, which reads everything anew instead of
 * tracking what changed. Clicks go the other way, mostly through the model to the window's
 * setters. The widget keeps a reference to the model, which must outlive it.
 */
#include "app/ui/shell/MainAppSidebar.h"

#include "app/hotkeys/KeyChordText.h"
#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/NavigationCoordinator.h"
#include "app/server/AppFeatureAccess.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/common/TabOrder.h"
#include "app/ui/library/NotesListView.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/SidebarAccountButton.h"
#include "app/ui/shell/SidebarNavItem.h"
#include "app/ui/shell/SidebarNotesSection.h"
#include "app/ui/shell/SyncStatusView.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "core/model/FolderStore.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/sync/SyncClient.h"
#include "core/util/DurationFormatter.h"
#include "core/util/Localized.h"
#include "platform/desktop/DesktopAnimations.h"
#include "platform/persistence/LiveQuery.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The attributes a sidebar row is made of, in the order `addRow` reads them.
const QStringList& rowAttributes()
{
    // The position in this list is the number `addRow` reads by, 0 for the id up to 4 for the
    // scope. An attribute inserted in the middle shifts those after it, so both places must change
    // together.
    static const QStringList attributes { QStringLiteral("id"), QStringLiteral("workspaceId"),
        QStringLiteral("folderId"), QStringLiteral("isFavorite"), QStringLiteral("scopeRaw") };
    return attributes;
}

void addRow(std::vector<SidebarNoteRow>& rows, const ModelContext::PropertyRowView& note)
{
    // In the order of rowAttributes.
    SidebarNoteRow& row = rows.emplace_back();
    // A missing id becomes a null one and a missing favorite flag counts as false, while the
    // workspace and the folder stay empty optionals, since having none is a state of its own for
    // them.
    row.id = note.value<QUuid>(0).value_or(QUuid());
    row.workspaceId = note.value<QUuid>(1);
    row.folderId = note.value<QUuid>(2);
    row.isFavorite = note.value<bool>(3).value_or(false);
    // Its scope is a text, read only where it can matter.
    row.isWorkspaceNote = row.workspaceId && Note::isWorkspaceNote(note.value<QString>(4), row.workspaceId);
}

// Deleted notes can still be in the store with a deletion date. The live rows, the lookup by id
// and the folder's notes all start from this predicate, so they agree on which notes exist.
Predicate liveNotes() { return Where(QStringLiteral("deletedAt")).isNull(); }

} // namespace

MainAppSidebarModel::MainAppSidebarModel(MainAppView& window, SidebarServices services, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_services(std::move(services))
{
    FetchDescriptor<Note> notes;
    notes.predicate = liveNotes();
    // Copied reads: the rows come from an index whose pages lie among the
    // notes' own, and a mapped read keeps the 64 KB around each page resident.
    // Visited: a large library's rows, kept whole, were most of the window's
    // making, and the sidebar keeps only counts of them.
    m_notes = std::make_unique<LivePropertyVisit<Note, std::vector<SidebarNoteRow>>>(
        window.watcher(), notes, rowAttributes(), addRow, this,
        [this] {
            // A change the rows do not read (a title, a body) fetched nothing.
            if (m_notes->generation() != m_rowsGeneration) {
                m_rowsGeneration = m_notes->generation();
                // Forgetting the scope makes the next `scopedNotes` filter the new rows. `changed`
                // goes out in either case, but without new rows the filtered list is reused.
                m_scopedFor.reset();
            }
            Q_EMIT changed();
        },
        ModelContext::PageReads::copied);
    // Records the rows read at the start, so that a first notification that fetched nothing is not
    // taken for new rows.
    m_rowsGeneration = m_notes->generation();
    // These pass straight on as `changed`. None of them has to drop the filtered rows, because
    // `scopedNotes` compares the scope itself.
    connect(&window, &MainAppView::foldersChanged, this, &MainAppSidebarModel::changed);
    connect(&window, &MainAppView::filtersChanged, this, &MainAppSidebarModel::changed);
    connect(&window, &MainAppView::notesScopeChanged, this, &MainAppSidebarModel::changed);
    connect(&window, &MainAppView::currentlyOpenNoteChanged, this, &MainAppSidebarModel::changed);
    connect(&window, &MainAppView::selectedNavChanged, this, &MainAppSidebarModel::changed);
    if (m_services.observe)
        m_services.observe(this, [this] { Q_EMIT changed(); });
}

MainAppSidebarModel::~MainAppSidebarModel() = default;

// Filters the live rows once per scope and keeps the result. An empty `m_scopedFor` equals no
// scope, so the rows are filtered after a reset, and switching the workspace does the same through
// the comparison. The reference is to a member that the next filtering overwrites: use it at once,
// don't keep it.
const std::vector<SidebarNoteRow>& MainAppSidebarModel::scopedNotes() const
{
    ScopeMembership scope = m_window.membership();
    if (m_scopedFor == scope)
        return m_scoped;
    m_scoped.clear();
    for (const auto& row : m_notes->results())
        if (scope.contains(row.workspaceId, row.isWorkspaceNote))
            m_scoped.push_back(row);
    // Moved only here, after the loop has made its last use of `scope`.
    m_scopedFor = std::move(scope);
    return m_scoped;
}

// Counts within the scope, so the badge changes with the workspace. It counts again on every
// refresh, over rows already in memory.
int MainAppSidebarModel::favoritesCount() const
{
    const auto& notes = scopedNotes();
    return int(std::count_if(notes.begin(), notes.end(), [](const SidebarNoteRow& n) { return n.isFavorite; }));
}

// Looks one note up in the store, as the rows hold no note objects. Null stands alike for a note
// that is gone, is deleted, lies outside the window's scope or could not be read, so callers can't
// tell these apart.
MainAppSidebarModel::NotePtr MainAppSidebarModel::scopedNote(const QUuid& noteId) const
{
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = liveNotes() && Where(QStringLiteral("id")) == noteId;
    descriptor.fetchLimit = 1;
    std::vector<NotePtr> found;
    try {
        found = m_window.context().fetch(descriptor);
    } catch (const std::exception&) {
        return nullptr;
    }
    // The test for an empty result must come first, as the scope test reads the first note.
    if (found.empty()
        || !m_window.membership().contains(found.front()->workspaceId(), found.front()->isWorkspaceNote()))
        return nullptr;
    return found.front();
}

// Nothing here checks for the row already selected, so clicking it again also clears the filters
// and runs the selection handler.
void MainAppSidebarModel::selectNav(NavigationItem item)
{
    m_window.setSelectedNav(item);
    m_window.clearFilters();
    m_window.handleSidebarSelection(item);
}

void MainAppSidebarModel::selectFolder(std::optional<QUuid> folderId)
{
    // The folder is set before the switch to the notes, so the list is not shown first with the
    // previous folder. An empty id selects no folder.
    m_window.setSelectedFolderId(folderId);
    m_window.setSelectedNav(NavigationItem::notes);
}

MainAppSidebarModel::FolderPtr MainAppSidebarModel::createFolderNamed(const QString& name)
{
    return m_window.createFolder(name);
}

void MainAppSidebarModel::deleteFolder(const FolderPtr& folder)
{
    if (!folder)
        return;
    // The selection goes first, so that the window does not keep pointing at a folder about to be
    // deleted.
    if (m_window.selectedFolderId() == folder->id())
        m_window.setSelectedFolderId(std::nullopt);
    // Only the folder's own notes are loaded.
    FetchDescriptor<Note> filed;
    filed.predicate = liveNotes() && Where(QStringLiteral("folderId")) == folder->id();
    std::vector<NotePtr> notes;
    try {
        notes = m_window.context().fetch(filed);
    } catch (const std::exception&) {
    }
    const ScopeMembership scope = m_window.membership();
    for (const auto& note : notes)
        if (scope.contains(note->workspaceId(), note->isWorkspaceNote())) {
            // An empty folder id takes the note out of the folder without deleting it. This method
            // saves nothing itself: the edits are still pending when the context is passed to
            // `deleteFolder` below.
            note->setFolderId(std::nullopt);
            note->markModified();
        }
    FolderStore::shared().deleteFolder(*folder, m_window.context());
}

// An empty `folderId` takes the note out of its folder. The result is false when `scopedNote`
// finds nothing, and then nothing is changed, saved or synced.
bool MainAppSidebarModel::moveNote(const QUuid& noteId, std::optional<QUuid> folderId)
{
    const NotePtr note = scopedNote(noteId);
    if (!note)
        return false;
    note->setFolderId(folderId);
    note->markModified();
    try {
        m_window.context().save();
    } catch (const std::exception&) {
    }
    FolderStore::shared().requestSync(m_window.context());
    return true;
}

// A note that `scopedNote` does not find is passed on as null, and the window goes to the notes
// all the same.
void MainAppSidebarModel::openNote(const QUuid& noteId)
{
    m_window.setNoteToSelect(scopedNote(noteId));
    m_window.setSelectedNav(NavigationItem::notes);
}

bool MainAppSidebarModel::recordingNoteIsOpen() const
{
    const NavigationItem nav = m_window.selectedNav();
    // Only these two screens count as showing a note. On any other, such as the dashboard, the
    // answer is false even if the window still has a note marked as open.
    if (nav != NavigationItem::notes && nav != NavigationItem::favorites)
        return false;
    const auto recording = m_services.recording ? m_services.recording() : SidebarServices::Recording {};
    const auto& open = m_window.currentlyOpenNote();
    const std::optional<QUuid> openId = open ? std::optional<QUuid>(open->id()) : std::nullopt;
    // Both sides are optionals, and two empty ones are equal: with no note open and a recording
    // that has no note, this is true.
    return openId == recording.noteId;
}

// Chooses what stands above the account bar. Without a recording it is the record button. During
// one, it is the pill on the dashboard or beside another note, and nothing while the recording's
// own note is open.
MainAppSidebarModel::RecordingControl MainAppSidebarModel::recordingControl() const
{
    // The service callbacks may be unset, and calling an empty one would throw. A default value
    // stands in for the answer, here and in the other readers.
    const auto recording = m_services.recording ? m_services.recording() : SidebarServices::Recording {};
    if (!recording.isRecording)
        return RecordingControl::recordButton;
    return recordingNoteIsOpen() ? RecordingControl::none : RecordingControl::pill;
}

QString MainAppSidebarModel::pillTitle() const
{
    const auto recording = m_services.recording ? m_services.recording() : SidebarServices::Recording {};
    // The note's id decides, not its title, so the general word appears only for a recording
    // without a note.
    return recording.noteId ? recording.noteTitle : localized("sidebar.recording", "Recording");
}

QString MainAppSidebarModel::pillDuration() const
{
    const auto recording = m_services.recording ? m_services.recording() : SidebarServices::Recording {};
    return DurationFormatter::adaptiveString(recording.durationSeconds);
}

void MainAppSidebarModel::openRecordingNote()
{
    const auto recording = m_services.recording ? m_services.recording() : SidebarServices::Recording {};
    if (!recording.noteId)
        return;
    // Unlike `openNote`, this makes no scope check of its own: the pill can lead to a note
    // recorded in another workspace than the one selected.
    if (auto note = NotesListView::fetchNote(m_window.context(), *recording.noteId)) {
        m_window.setNoteToSelect(note);
        m_window.setSelectedNav(NavigationItem::notes);
    }
}

void MainAppSidebarModel::stopRecording()
{
    if (m_services.stopRecording)
        m_services.stopRecording(m_window.context());
}

void MainAppSidebarModel::quickRecord() { m_window.startMeetingRecording(); }

QString MainAppSidebarModel::userDisplayName() const
{
    const auto account = m_services.account ? m_services.account() : SidebarServices::Account {};
    const auto& p = account.profile;
    // The first name decides. Alone it is shown without a trailing space, while a profile with
    // only a last name gets the general text for its sign-in state.
    if (p && !p->firstName.isEmpty())
        return p->lastName.isEmpty() ? p->firstName : p->firstName + QLatin1Char(' ') + p->lastName;
    return account.isAuthenticated ? localized("sidebar.user", "User")
                                   : localized("sidebar.not_logged_in", "Not logged in");
}

QString MainAppSidebarModel::userInitials() const
{
    const auto account = m_services.account ? m_services.account() : SidebarServices::Account {};
    return MainAppView::userInitials(account.profile, account.isAuthenticated);
}

// Empty unless teams are enabled and the selected workspace is a team's, so a selected workspace
// of another type shows no subtitle.
std::optional<QString> MainAppSidebarModel::workspaceSubtitle() const
{
    if (!m_window.teamsEnabled())
        return std::nullopt;
    const auto selected = m_window.workspaceStore().selectedWorkspace();
    if (selected && selected->type == APIWorkspaceResponseDto::Type::team)
        return selected->name;
    return std::nullopt;
}

void MainAppSidebarModel::accountButtonClicked()
{
    if (!m_window.teamsEnabled()) {
        openSettings();
        return;
    }
    // The overlays are set as a whole, so the current ones are copied and one flag is flipped,
    // which leaves the others as they are. A second click closes the popover.
    MainAppView::Overlays o = m_window.overlays();
    o.accountPopover = !o.accountPopover;
    m_window.setOverlays(o);
}

QCoro::Task<> MainAppSidebarModel::reportBug()
{
    // The model may be destroyed while the coroutine waits for the screenshot. The pointer then
    // turns null, and `self` must be tested before any member is read.
    QPointer<MainAppSidebarModel> self(this);
    std::optional<QByteArray> shot;
    if (m_services.captureScreenshot) {
        QCoro::Task<std::optional<QByteArray>> capturing = m_services.captureScreenshot();
        shot = co_await capturing;
    }
    // The report is presented after the capture, so its own window is not in the picture. Without
    // a screenshot, because the service is unset or returned none, the report still opens.
    if (self && m_services.presentBugReport)
        m_services.presentBugReport(QUuid::createUuid(), shot);
}

void MainAppSidebarModel::openSettings(SettingsSection section)
{
    // Without the service the request goes out as a signal, so whoever listens can open the
    // settings.
    if (m_services.openSettings)
        m_services.openSettings(section);
    else
        Q_EMIT settingsRequested(section);
}

// --- Widget ---

MainAppSidebar::MainAppSidebar(MainAppSidebarModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("main.sidebar"));
    // The opaque chrome tint, following the colour scheme.
    setAutoFillBackground(true);
    auto paintBackdrop = [this] {
        QPalette p = palette();
        p.setColor(QPalette::Window, WorkspaceSidebarBackdrop::fill(Theme::shared().colorScheme()));
        setPalette(p);
    };
    // Called once by hand, as the signal only tells of later changes.
    paintBackdrop();
    connect(&Theme::shared(), &Theme::changed, this, paintBackdrop);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    // A container: Tab goes to its controls, never to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 8);
    contentLayout->setSpacing(0);
    // The navigation rows get a host and a layout of their own, so `rebuildRows` can replace them
    // without disturbing the notes section below.
    m_rowsHost = new QWidget(content);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(12, 16, 12, 0);
    m_rows->setSpacing(4);
    contentLayout->addWidget(m_rowsHost);
    m_notes = new SidebarNotesSection(content);
    contentLayout->addWidget(m_notes);
    contentLayout->addStretch();
    scroll->setWidget(content);
    // The scroll area alone takes the spare height, which keeps the record button, the download
    // status and the account bar at the bottom however long the folder tree is.
    root->addWidget(scroll, 1);

    // Record Meeting, or the pill of a running recording.
    auto* record = new WorkspaceCapsuleButton(
        localized("sidebar.button_record_meeting", "Record Meeting"), false, false, false, this);
    record->setSymbol(QStringLiteral("waveform"), 13);
    record->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_record = record;
    m_record->setObjectName(QStringLiteral("sidebar.record"));
    m_record->setToolTip(localized("Start recording a meeting"));
    connect(m_record, &QAbstractButton::clicked, &model, &MainAppSidebarModel::quickRecord);
    auto* recordRow = new QHBoxLayout;
    recordRow->setContentsMargins(16, 0, 16, 12);
    recordRow->addWidget(m_record);
    root->addLayout(recordRow);

    m_pill = new QWidget(this);
    m_pill->setObjectName(QStringLiteral("sidebar.recordingPill"));
    // The dot in the object name is escaped for the selector. Unescaped, what follows it would be
    // read as a class name and the rule would not match.
    m_pill->setStyleSheet(
        QStringLiteral("#sidebar\\.recordingPill { background: rgb(28,28,30); border-radius: 14px; }"));
    auto* pill = new QHBoxLayout(m_pill);
    pill->setContentsMargins(8, 6, 12, 6);
    pill->setSpacing(10);
    auto* stop = new QToolButton(m_pill);
    stop->setObjectName(QStringLiteral("sidebar.stopRecording"));
    stop->setIcon(IconRegistry::icon(QStringLiteral("stop.fill"), Qt::white));
    stop->setToolTip(localized("Stop recording"));
    stop->setAccessibleName(localized("Stop recording"));
    stop->setFixedSize(28, 28);
    // The radius is half the fixed size of 28, which makes the button a circle.
    stop->setStyleSheet(QStringLiteral("QToolButton { background: rgb(179,26,33); border-radius: 14px; }"));
    connect(stop, &QToolButton::clicked, &model, &MainAppSidebarModel::stopRecording);
    pill->addWidget(stop);
    auto* open = new QPushButton(m_pill);
    open->setFlat(true);
    open->setToolTip(localized("Open note"));
    auto* openLayout = new QHBoxLayout(open);
    openLayout->setContentsMargins(0, 0, 0, 0);
    // The labels lie on top of the button. A plain label ignores mouse presses, so a click on the
    // title or the time still reaches the button.
    m_pillTitle = new QLabel(open);
    m_pillTitle->setObjectName(QStringLiteral("sidebar.recordingTitle"));
    // The title comes from a note, and text in it that looks like markup must be shown as typed.
    m_pillTitle->setTextFormat(Qt::PlainText);
    m_pillTitle->setStyleSheet(QStringLiteral("color: white; font-weight: 500;"));
    m_pillTime = new QLabel(open);
    m_pillTime->setObjectName(QStringLiteral("sidebar.recordingTime"));
    m_pillTime->setStyleSheet(QStringLiteral("color: rgba(255,255,255,190); font-family: monospace;"));
    openLayout->addWidget(m_pillTitle, 1);
    openLayout->addWidget(m_pillTime);
    connect(open, &QPushButton::clicked, &model, &MainAppSidebarModel::openRecordingNote);
    pill->addWidget(open, 1);
    auto* pillRow = new QHBoxLayout;
    pillRow->setContentsMargins(12, 0, 12, 12);
    pillRow->addWidget(m_pill);
    root->addLayout(pillRow);

    m_download = new QWidget(this);
    m_download->setObjectName(QStringLiteral("sidebar.downloadStatus"));
    m_download->setAccessibleName(localized("sidebar.label_downloading_model", "Downloading AI model"));
    auto* download = new QVBoxLayout(m_download);
    download->setContentsMargins(12, 8, 12, 8);
    download->setSpacing(3);
    auto* heading = new QLabel(localized("sidebar.label_downloading_model", "Downloading AI model"), m_download);
    heading->setFont(uiFont(11, QFont::Medium));
    download->addWidget(heading);
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(6);
    auto* bar = new QProgressBar(m_download);
    bar->setObjectName(QStringLiteral("sidebar.downloadProgress"));
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    progressRow->addWidget(bar, 1);
    m_downloadText = new QLabel(m_download);
    m_downloadText->setObjectName(QStringLiteral("sidebar.downloadText"));
    m_downloadText->setFont(uiFont(10));
    progressRow->addWidget(m_downloadText);
    download->addLayout(progressRow);
    root->addWidget(m_download);

    // Account bar, under a hairline inset like its content.
    auto* hairlineRow = new QHBoxLayout;
    hairlineRow->setContentsMargins(16, 0, 16, 0);
    auto* hairline = new QWidget(this);
    hairline->setFixedHeight(1);
    hairline->setAutoFillBackground(true);
    hairline->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Both colours are translucent, about 9% white or 7% black, so the line takes on the sidebar's
    // tint. The connection has the hairline as its context and ends with it.
    auto paintHairline = [hairline] {
        QPalette p = hairline->palette();
        p.setColor(QPalette::Window,
            Theme::shared().colorScheme() == ColorScheme::dark ? QColor(255, 255, 255, 23) : QColor(0, 0, 0, 18));
        hairline->setPalette(p);
    };
    paintHairline();
    connect(&Theme::shared(), &Theme::changed, hairline, paintHairline);
    hairlineRow->addWidget(hairline);
    root->addLayout(hairlineRow);
    auto* account = new QWidget(this);
    account->setObjectName(QStringLiteral("sidebar.account"));
    auto* accountRow = new QHBoxLayout(account);
    accountRow->setContentsMargins(16, 12, 16, 12);
    accountRow->setSpacing(6);
    m_account = new SidebarAccountButton(account);
    m_account->setObjectName(QStringLiteral("sidebar.accountButton"));
    connect(m_account, &QAbstractButton::clicked, &model, &MainAppSidebarModel::accountButtonClicked);
    accountRow->addWidget(m_account, 1);
    const SidebarServices& services = model.services();
    // A sync client or animation setting supplied with the services is used in place of the shared
    // one.
    m_syncStatus = new SyncStatusView(services.sync ? *services.sync : SyncClient::shared(), &model.window().context(),
        model.window().clock(), services.animations ? *services.animations : DesktopAnimations::portal(), account);
    accountRow->addWidget(m_syncStatus);
    const QColor secondary = secondaryLabel(Theme::shared().colorScheme());
    auto* report = new QToolButton(account);
    report->setIcon(IconRegistry::icon(QStringLiteral("exclamationmark.bubble"), secondary));
    report->setToolTip(localized("Report a Bug"));
    report->setAccessibleName(localized("Report a bug"));
    report->setAutoRaise(true);
    FocusRing::attach(report);
    // The task starts on the call and runs on by itself, so the returned object can be dropped.
    connect(report, &QToolButton::clicked, &model, [&model] { model.reportBug(); });
    accountRow->addWidget(report);
    auto* settings = new QToolButton(account);
    settings->setIcon(IconRegistry::icon(QStringLiteral("gearshape.fill"), secondary));
    // The chord in the tooltip and the one bound by the shortcut below are written separately:
    // change them together.
    settings->setToolTip(localized("Settings") + QStringLiteral(" (")
        + KeyChordText::format(QKeySequence(Qt::ControlModifier | Qt::Key_Comma)) + QLatin1Char(')'));
    settings->setAccessibleName(localized("Settings"));
    settings->setAutoRaise(true);
    FocusRing::attach(settings);
    connect(settings, &QToolButton::clicked, &model, [&model] { model.openSettings(); });
    accountRow->addWidget(settings);
    root->addWidget(account);
    // The controls below the scroll area in their order from top to bottom, kept because
    // `rebuildRows` needs them each time it chains the Tab order. It must be filled before the
    // first call. Tab passes over those that are hidden, such as the pill's two buttons while the
    // record button shows.
    m_footerStops = { m_record, stop, open, m_account, m_syncStatus, report, settings };
    auto* shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Comma), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, &model, [&model] { model.openSettings(); });

    // The folder tree reports through the model.
    SidebarNotesSectionModel::Callbacks callbacks;
    callbacks.onSelectFolder = [this](std::optional<QUuid> id) { m_model.selectFolder(id); };
    callbacks.onCreateFolder = [this] { askFolderName(); };
    // Renaming goes to the folder store directly, without a method of the model. The folder is
    // dereferenced, so the section must hand over a real one.
    callbacks.onRenameFolder = [this](const SidebarNotesSectionModel::FolderPtr& folder, const QString& name) {
        FolderStore::shared().renameFolder(*folder, name, m_model.window().context());
    };
    callbacks.onDeleteFolder
        = [this](const SidebarNotesSectionModel::FolderPtr& folder) { m_model.deleteFolder(folder); };
    callbacks.onMoveNoteToFolder
        = [this](const QUuid& note, std::optional<QUuid> folder) { m_model.moveNote(note, folder); };
    m_notes->model().setCallbacks(std::move(callbacks));

    // The recording's duration and the download's progress are only read when asked for, so
    // without the tick they would stand still between two `changed` signals.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &MainAppSidebar::refresh);
    m_tick->start();
    connect(&model, &MainAppSidebarModel::changed, this, &MainAppSidebar::refresh);
    // The set of rows depends on the teams flag, so a refresh is not enough here.
    connect(&model.window().teamsFlag(), &TeamsFeatureFlag::isEnabledChanged, this, &MainAppSidebar::rebuildRows);
    // Comes last, because it reads the footer's stops and then runs `refresh`, which touches every
    // control made above.
    rebuildRows();
}

// Null for an item the sidebar does not list under the current teams flag. The pointer is good
// only until the next `rebuildRows`.
SidebarNavItem* MainAppSidebar::navRow(NavigationItem item) const
{
    for (SidebarNavItem* row : m_navRows)
        if (row->item() == item)
            return row;
    return nullptr;
}

void MainAppSidebar::rebuildRows()
{
    // The rows are deleted at once, not when control returns to the event loop, so this must not
    // run from within a row's own action. The list is cleared next, as its pointers are dangling
    // by then.
    qDeleteAll(m_navRows);
    m_navRows.clear();
    for (NavigationItem item : NavigationItems::sidebarItems(m_model.window().teamsEnabled())) {
        auto* row = new SidebarNavItem(item, m_rowsHost);
        row->setAction([this, item] { m_model.selectNav(item); });
        m_rows->addWidget(row);
        m_navRows.append(row);
    }
    // Tab follows the sidebar from the top: the rows are made after the rest.
    QList<QWidget*> stops(m_navRows.begin(), m_navRows.end());
    // The new rows would otherwise come after the footer in the Tab order, which follows creation.
    // The whole chain is set again, from the rows through the notes section to the footer.
    TabOrder::chain(stops + m_notes->tabStops() + m_footerStops);
    refresh();
}

// Brings every part up to date from the model and the window and keeps no state of its own, so the
// signal, the timer, a show and a rebuild can call it in any order and as often as they like.
void MainAppSidebar::refresh()
{
    MainAppView& window = m_model.window();
    // From the rows the model holds: a tick with nothing changed touches
    // neither the store nor the section.
    const auto& notes = m_model.scopedNotes();
    for (SidebarNavItem* row : m_navRows) {
        // With a folder selected the section marks that folder, so the Notes row gives up its
        // highlight. The exception is for that row alone: if Favorites is current while a folder
        // id is still set, Favorites is highlighted.
        row->setSelected(row->item() == window.selectedNav()
            && !(row->item() == NavigationItem::notes && window.selectedFolderId()));
        if (row->item() == NavigationItem::favorites)
            row->setBadge(m_model.favoritesCount());
        else if (row->item() == NavigationItem::transcriptions)
            row->setBadge(window.activeTranscriptionsCount());
    }
    auto& section = m_notes->model();
    section.setNotes(notes);
    // Kept in a local so that both iterators belong to the same list.
    const auto folders = window.sidebarFolders();
    section.setFolders({ folders.begin(), folders.end() });
    section.setSelectedFolderId(window.selectedFolderId());
    section.setActive(window.selectedNav() == NavigationItem::notes);

    const auto control = m_model.recordingControl();
    // Two separate tests, because the control can also be none: while the recording's own note is
    // open, both the button and the pill are hidden.
    m_record->setVisible(control == MainAppSidebarModel::RecordingControl::recordButton);
    m_pill->setVisible(control == MainAppSidebarModel::RecordingControl::pill);
    if (control == MainAppSidebarModel::RecordingControl::pill) {
        m_pillTitle->setText(m_model.pillTitle());
        m_pillTime->setText(m_model.pillDuration());
    }
    const auto download = m_model.services().download ? m_model.services().download() : SidebarServices::Download {};
    m_download->setVisible(download.isDownloading);
    if (download.isDownloading) {
        m_downloadText->setText(download.progressText);
        m_download->setAccessibleDescription(download.progressText);
        // The bar keeps its default range of 0 to 100, and the fraction is cut, not rounded: 0.5
        // gives 50 and 0.999 gives 99, so the bar is full only at 1. The bar is found by its type,
        // so the panel must keep exactly one.
        m_download->findChild<QProgressBar*>()->setValue(int(download.fraction * 100));
    }
    m_account->setAccount(
        m_model.userInitials(), m_model.userDisplayName(), m_model.workspaceSubtitle(), window.teamsEnabled());
}

void MainAppSidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor has already refreshed and started the tick, so the first show does nothing
    // more if it is still running. After a hide, the refresh comes first, or old values would
    // stand for up to a second.
    if (!m_tick->isActive()) {
        refresh();
        m_tick->start();
    }
}

// Only the tick stops. A `changed` signal still runs `refresh` while the sidebar is hidden.
void MainAppSidebar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hidden or minimised, nobody sees what the tick would show: the next
    // show reads it all again.
    m_tick->stop();
}

void MainAppSidebar::askFolderName()
{
    // The dialog returns an empty string when it is cancelled, so `ok` is what tells that from a
    // name left empty. The call runs its own event loop: signals and the tick go on refreshing the
    // sidebar until it returns.
    bool ok = false;
    const QString name = QInputDialog::getText(
        this, localized("New Folder"), localized("Folder name"), QLineEdit::Normal, QString(), &ok);
    if (ok)
        m_model.createFolderNamed(name);
}

} // namespace corvane
