#pragma once

#include "app/look/WorkspaceStyle.h"
#include "app/models/NoteContentMode.h"
#include "app/ui/note/NoteOrganisationServices.h"
#include "platform/persistence/PersistentModel.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

// The note header's state and rules: the title being edited and its commit
// (after a pause, on Return, on focus loss), the favourite, and the texts of
// the metadata row and tag chips. The widget draws it. Main thread.
class NoteHeaderView : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 titleCommitDelayMs = 500;
    static constexpr int visibleTagCount = 3;

    NoteHeaderView(NoteOrganisationServices services, std::shared_ptr<Note> note, NoteContentMode contentMode,
        std::function<void()> onNoteModified, QObject* parent = nullptr);
    ~NoteHeaderView() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    // Another note on the same screen: the field takes its title.
    void setNote(std::shared_ptr<Note> note);
    NoteContentMode contentMode() const { return m_contentMode; }
    void setContentMode(NoteContentMode mode);
    const NoteOrganisationServices& services() const { return m_services; }

    // Title editing.
    const QString& editingTitle() const { return m_editingTitle; }
    // Typing.
    void setEditingTitle(const QString& text);
    void submitTitle();
    bool isTitleFocused() const { return m_titleFocused; }
    void setTitleFocused(bool focused);
    bool hasPendingCommit() const { return m_hasCommitTimer; }
    void commitTitle();
    static QString titlePlaceholder();

    // Favourite.
    void toggleFavorite();
    QString favoriteSymbol() const;
    QString favoriteHelp() const;

    // Metadata row.
    QString dateText() const;
    struct RecordingsBadge {
        QString count;
        std::optional<QString> duration; // "1:02:05"; none at 0 s
        friend bool operator==(const RecordingsBadge&, const RecordingsBadge&) = default;
    };
    std::optional<RecordingsBadge> recordingsBadge() const;
    struct SyncIcon {
        QString symbol;
        std::optional<WorkspaceIconTone> tone; // secondary without one
        qreal opacity = 1;
        QString label;
        QString tooltip;
    };
    std::optional<SyncIcon> syncStatusIcon() const;
    // The first three tags and "+N" for the rest; none on the summary tab.
    QStringList tagChips() const;
    std::optional<QString> tagOverflow() const;

Q_SIGNALS:
    void editingTitleChanged();
    // Favourite, date, recordings, sync state or tags.
    void noteChanged();

private:
    void syncEditingTitle();
    void handleStoredTitleChange();
    void scheduleTitleCommit();
    void cancelPendingCommit();
    void observe();

    NoteOrganisationServices m_services;
    std::shared_ptr<Note> m_note;
    NoteContentMode m_contentMode;
    std::function<void()> m_onNoteModified;
    QString m_editingTitle;
    bool m_titleFocused = false;
    quint64 m_commitTimer = 0;
    bool m_hasCommitTimer = false;
    ObservationToken m_observation;
};

} // namespace corvane
