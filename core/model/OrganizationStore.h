#pragma once

#include "core/model/MeetingOrganization.h"

#include <QObject>

namespace corvane {

class Clock;
class UserDefaults;

// The user's catalogue of meeting tags and meeting folders, kept in user
// defaults as JSON arrays. Used from the main thread only.
//
// Stored data is never given up silently: an element that cannot be read is
// skipped (and logged) while the rest loads, and the stored bytes stay as they
// are until the user next changes that list. Presets are seeded only when
// nothing is stored under a key, so a list the user emptied stays empty.
class OrganizationStore : public QObject {
    Q_OBJECT
public:
    // The process-wide store over the standard user defaults, made on first use.
    static OrganizationStore& shared();

    OrganizationStore(UserDefaults& defaults, const Clock& clock, QObject* parent = nullptr);

    const QList<MeetingTag>& tags() const { return m_tags; }
    const QList<MeetingFolder>& folders() const { return m_folders; }
    QString tagsKey() const { return QStringLiteral("organization.tags"); }
    QString foldersKey() const { return QStringLiteral("organization.folders"); }

    // Replace a list: observers are told, nothing is saved.
    void setTags(const QList<MeetingTag>& tags);
    void setFolders(const QList<MeetingFolder>& folders);

    MeetingTag createTag(const QString& name, TagColor color, const std::optional<QString>& icon);
    void addTag(const MeetingTag& tag);
    // Replaces the first tag with the same id; nothing happens when none has it.
    void updateTag(const MeetingTag& tag);
    // Removes every tag with that id, and saves even when none had it.
    void deleteTag(const QUuid& id);

    MeetingFolder createFolder(const QString& name, const QString& icon, TagColor color);
    void addFolder(const MeetingFolder& folder);
    void updateFolder(const MeetingFolder& folder);
    void deleteFolder(const QUuid& id);

    // Files a meeting once in a folder; nothing happens for an unknown folder.
    void addMeeting(const QUuid& meetingId, const QUuid& folderId);
    void removeMeeting(const QUuid& meetingId, const QUuid& folderId);

Q_SIGNALS:
    // Sent before every change of a list, then its new value.
    void tagsAboutToChange();
    void tagsChanged(const QList<MeetingTag>& tags);
    void foldersAboutToChange();
    void foldersChanged(const QList<MeetingFolder>& folders);

private:
    enum class List { tags, folders };

    void loadFromDefaults();
    // Writes the changed list, and the other one too unless its stored data
    // holds elements this build could not read.
    void saveToDefaults(List changed);
    template <typename Edit> void editTags(Edit edit);
    template <typename Edit> void editFolders(Edit edit);

    UserDefaults& m_defaults;
    const Clock& m_clock;
    QList<MeetingTag> m_tags;
    QList<MeetingFolder> m_folders;
    // The key's stored data was not read in full; keep it until the list changes.
    bool m_tagsKeptAsStored = false;
    bool m_foldersKeptAsStored = false;
};

} // namespace corvane
