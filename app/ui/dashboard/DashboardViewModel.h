#pragma once

#include "app/models/MeetingItem.h"
#include "core/async/Clock.h"

#include <QList>
#include <QObject>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace corvane {

class Note;
struct UnifiedCalendarEvent;

// The home screen without its widgets: the greeting and the filtered
// header's texts, the live meeting to show, and what drops, picked files,
// the search field and Ctrl+V turn into. It keeps nothing but the meetings
// and the filter the window hands it. Main thread.
class DashboardViewModel final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        QList<MeetingItem> meetings;
        std::optional<QString> filterTitle;
        bool teamsEnabled = false;
        Clock* clock = nullptr; // the system clock when null
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        // The signed-in profile's first name: none without a profile or
        // without a first name.
        std::function<std::optional<QString>()> firstName;
        // The clipboard's plain text; none when it holds no text.
        std::function<std::optional<QString>()> clipboardText;
        // The YouTube import prompt for a video (its id, automatic transcription).
        std::function<void(const QString& videoId, bool autoTranscribe)> showYouTubeImport;
        std::function<void(const MeetingItem&)> onSelectMeeting;
        std::function<void()> onClearFilter;
        std::function<void(const QUrl&)> onImportFile;
        std::function<void(const QList<QUrl>&)> onImportFiles;
        std::function<void(const UnifiedCalendarEvent&)> onCreateNoteFromEvent;
        std::function<void(const std::shared_ptr<Note>&)> onSelectNote;
        std::function<void()> onShowAllNotes;
    };

    explicit DashboardViewModel(Dependencies dependencies, QObject* parent = nullptr);

    const Dependencies& dependencies() const { return m_deps; }
    const QList<MeetingItem>& meetings() const { return m_deps.meetings; }
    const std::optional<QString>& filterTitle() const { return m_deps.filterTitle; }
    bool teamsEnabled() const { return m_deps.teamsEnabled; }
    void setMeetings(QList<MeetingItem> meetings, std::optional<QString> filterTitle);

    // "Good morning, %@" and its siblings by the hour of `now` in `zone`.
    static QString greeting(const QDateTime& now, const QTimeZone& zone, const std::optional<QString>& firstName);
    // Worked out again at each call: the clock and the profile are not followed.
    QString greeting() const;
    // "Filtered Results" with a filter, else the greeting.
    QString title() const;
    QString filterCountText() const;
    QString meetingsFoundText() const;
    // The first meeting of the list still being recorded.
    std::optional<MeetingItem> liveMeeting() const;

    // A drop of file URLs: false (refused) when it brings none; otherwise
    // accepted, its audio files handed on.
    bool handleDrop(const QMimeData& drop);
    void handleImportedURLs(const QList<QUrl>& urls);
    // The picker's answer: the chosen files, or the error it gave.
    void handleFileImporterResult(const QList<QUrl>& urls, const std::optional<QString>& error = std::nullopt);
    void importYouTubeFromClipboard();
    void requestSearch();
    void clearFilter();
    void selectMeeting(const MeetingItem& meeting);

Q_SIGNALS:
    void changed();

private:
    Dependencies m_deps;
    Clock* m_clock;
};

} // namespace corvane
