#pragma once

#include "app/ui/dashboard/DashboardViewModel.h"
#include "app/ui/dashboard/DictationDiscoveryBannerModel.h"
#include "app/ui/dashboard/RecentNotesSectionModel.h"
#include "app/ui/dashboard/UpcomingEventsSectionModel.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QVBoxLayout;

namespace corvane {

class AnalyticsService;
class DashboardScreenRecordingButton;
class DashboardSearchField;
class DashboardTranscriptionsSection;
class DictationDiscoveryBanner;
class DictationService;
class GlobalHotkeyManager;
class HotkeyPermissionBanner;
class LiveMeetingBanner;
class MeetingHistoryManager;
class MicrophoneRecorder;
class RecentNotesSection;
class ScreenAreaRecordingCoordinator;
class StoreChangeWatcher;
class SyncClient;
class TranscriptionJobQueue;
class UpcomingEventsSection;
class UserDefaults;
class WorkspaceCapsuleButton;

// What the home screen follows beyond the store: the hotkey manager, the
// dictation recorder and history, the screen recording, and the discovery
// card's maker. Any may be missing: its part then sees nothing happen.
struct DashboardEnvironment {
    GlobalHotkeyManager* hotkeys = nullptr;
    MicrophoneRecorder* recorder = nullptr;
    DictationService* dictation = nullptr;
    ScreenAreaRecordingCoordinator* screenRecording = nullptr; // none: no screen-recording button
    UserDefaults* defaults = nullptr; // the standard defaults when null
    AnalyticsService* analytics = nullptr; // the shared service when null
    CalendarStore* calendar = nullptr; // the shared store when null
    // The screen-recording discovery card, placed fifth; none: no card.
    std::function<QWidget*(QWidget* parent)> makeDiscoveryCard;
    // For the window that builds the page: the meeting history to count and
    // to find a live meeting in, and the signed-in profile's first name.
    MeetingHistoryManager* history = nullptr;
    std::function<std::optional<QString>()> firstName;
};

// The home screen: one scrolling column of the header (filter, greeting or
// "Filtered Results", the two actions), the search field, then the sections
// in their order, each deciding whether it shows. The whole page takes
// dropped audio files, and Ctrl+V imports a YouTube link from the clipboard.
class DashboardView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sideInset = 32;
    static constexpr int spacing = 24;

    struct Dependencies {
        DashboardViewModel::Dependencies model;
        StoreChangeWatcher* watcher = nullptr; // required
        SyncClient* sync = nullptr; // the shared one when null
        TranscriptionJobQueue* jobQueue = nullptr; // none: no jobs section
        UpcomingEventsSectionModel::Dependencies calendar; // its onSelectEvent is the model's
        std::optional<bool> screenshotMode;
        DashboardEnvironment environment;
    };

    explicit DashboardView(Dependencies dependencies, QWidget* parent = nullptr);
    ~DashboardView() override;

    DashboardViewModel& model() const { return *m_model; }
    // The column's children in order, for tests and the tour.
    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* filterRow() const { return m_filterRow; }
    QLabel* filterTitleLabel() const { return m_filterTitle; }
    QLabel* filterCountLabel() const { return m_filterCount; }
    QPushButton* clearFilterButton() const { return m_clearFilter; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* meetingsFoundLabel() const { return m_found; }
    bool titleRowStacked() const { return m_stacked; }
    DashboardScreenRecordingButton* screenRecordingButton() const { return m_screenRecording; }
    WorkspaceCapsuleButton* addFilesButton() const { return m_addFiles; }
    DashboardSearchField* searchField() const { return m_search; }
    UpcomingEventsSection* comingUp() const { return m_comingUp; }
    HotkeyPermissionBanner* hotkeyBanner() const { return m_hotkeyBanner; }
    QWidget* discoveryCard() const { return m_discoveryCard; }
    RecentNotesSection* recentNotes() const { return m_recentNotes; }
    DictationDiscoveryBanner* dictationBanner() const { return m_dictationBanner; }
    DashboardTranscriptionsSection* transcriptions() const { return m_transcriptions; }
    LiveMeetingBanner* liveBanner() const { return m_liveBanner; }
    QShortcut* pasteShortcut() const { return m_paste; }
    // The open file picker, while it is open.
    QFileDialog* filePicker() const { return m_picker; }
    void openFilePicker();

    static QColor backgroundColor(bool dark);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void refresh();
    void refreshLiveBanner();
    void refreshBackground();
    void arrangeTitleRow();

    DashboardViewModel* m_model;
    DashboardEnvironment m_environment;
    Clock* m_clock;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QWidget* m_filterRow = nullptr;
    QLabel* m_filterTitle = nullptr;
    QLabel* m_filterCount = nullptr;
    QPushButton* m_clearFilter = nullptr;
    QWidget* m_titleRow = nullptr;
    QBoxLayout* m_titleLayout = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_actions = nullptr;
    QLabel* m_found = nullptr;
    bool m_stacked = false;
    DashboardScreenRecordingButton* m_screenRecording = nullptr;
    WorkspaceCapsuleButton* m_addFiles = nullptr;
    DashboardSearchField* m_search = nullptr;
    UpcomingEventsSection* m_comingUp = nullptr;
    HotkeyPermissionBanner* m_hotkeyBanner = nullptr;
    QWidget* m_discoveryCard = nullptr;
    RecentNotesSection* m_recentNotes = nullptr;
    DictationDiscoveryBanner* m_dictationBanner = nullptr;
    DashboardTranscriptionsSection* m_transcriptions = nullptr;
    QVBoxLayout* m_liveSlot = nullptr;
    LiveMeetingBanner* m_liveBanner = nullptr;
    QShortcut* m_paste = nullptr;
    QPointer<QFileDialog> m_picker;
};

} // namespace corvane
