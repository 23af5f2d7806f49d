/*
 * Keeps the tag and folder lists in memory and mirrors them to two JSON arrays in user defaults.
 * Construction loads both lists, seeds those with no stored data and saves if it seeded. Later
 * edits run through editTags or editFolders, which wrap the change in a pair of signals, and the
 * add, update, delete and meeting calls then save. A flag for each list records that its stored
 * data was not fully read, and saveToDefaults consults it before overwriting.
 */
#include "core/model/OrganizationStore.h"

#include "core/async/Clock.h"
#include "core/telemetry/Log.h"
#include "platform/defaults/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

namespace {

// The two flags separate three outcomes: nothing stored (both false), read in full (present
// alone), and stored but partly or wholly unreadable (both true). Seeding depends on the first
// flag, protection from overwriting on the second.
struct Loaded {
    bool present = false;    // something is stored under the key
    bool incomplete = false; // and not all of it could be read
};

// Reads the array under `key`, element by element: one unreadable element
// costs only itself.
template <typename T> Loaded loadList(UserDefaults& defaults, const QString& key, QList<T>& out)
{
    Loaded loaded;
    if (!defaults.contains(key))
        return loaded;
    loaded.present = true;
    const std::optional<QByteArray> data = defaults.data(key);
    QJsonParseError error {};
    const QJsonDocument doc = data ? QJsonDocument::fromJson(*data, &error) : QJsonDocument();
    // Covers a key without byte data, malformed JSON and JSON whose top level is not an array. The
    // list stays empty, but present is already true, so the caller does not seed presets over the
    // stored value.
    if (!data || error.error != QJsonParseError::NoError || !doc.isArray()) {
        qCWarning(Log::storage()).noquote() << key << "holds no readable list; keeping it as stored";
        loaded.incomplete = true;
        return loaded;
    }
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString why;
        // With five stored elements and the one at index 2 unreadable, the list receives four, in
        // their stored order, and is marked incomplete. The logged index is the position in the
        // stored array, not in the list.
        if (auto value = T::fromJson(array.at(i), &why)) {
            out.append(std::move(*value));
        } else {
            qCWarning(Log::storage()).noquote() << key << "skipped element" << i << QStringLiteral("(%1)").arg(why);
            loaded.incomplete = true;
        }
    }
    return loaded;
}

// Replaces the whole value under the key, so elements skipped while loading do not survive a call.
// An empty list is written as an empty array, which keeps the key present and prevents seeding at
// the next load.
template <typename T> void storeList(UserDefaults& defaults, const QString& key, const QList<T>& list)
{
    QJsonArray array;
    for (const T& value : list)
        array.append(value.toJson());
    defaults.setData(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Position of the first element with the id; -1 when none has it.
template <typename T> qsizetype indexOfId(const QList<T>& list, const QUuid& id)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const T& value) { return value.id == id; });
    return it == list.cend() ? -1 : it - list.cbegin();
}

} // namespace

OrganizationStore& OrganizationStore::shared()
{
    // Allocated once and never deleted, so no destructor runs at process exit, when objects it
    // refers to might already be gone.
    static OrganizationStore* store = new OrganizationStore(UserDefaults::standard(), Clock::system());
    return *store;
}

OrganizationStore::OrganizationStore(UserDefaults& defaults, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    // Loading fills the lists without sending signals; the starting state is read through tags()
    // and folders().
    loadFromDefaults();
}

void OrganizationStore::loadFromDefaults()
{
    // Both lists are loaded and both flags set before any save, because one save can write both
    // keys. Saving after the tags alone would store a still empty folder list.
    const Loaded tags = loadList(m_defaults, tagsKey(), m_tags);
    const Loaded folders = loadList(m_defaults, foldersKey(), m_folders);
    m_tagsKeptAsStored = tags.incomplete;
    m_foldersKeptAsStored = folders.incomplete;
    if (!tags.present)
        m_tags = MeetingTag::presets();
    if (!folders.present)
        m_folders = MeetingFolder::smartFolders();
    // One save writes both seeded lists: the other list is written with the
    // changed one unless its stored data is being kept.
    if (!tags.present)
        saveToDefaults(List::tags);
    else if (!folders.present)
        saveToDefaults(List::folders);
}

void OrganizationStore::saveToDefaults(List changed)
{
    // Changing a list ends the protection of its stored data: the list in memory replaces it,
    // without the elements that could not be read.
    if (changed == List::tags)
        m_tagsKeptAsStored = false;
    if (changed == List::folders)
        m_foldersKeptAsStored = false;
    // If tags are seeded while the folders were partly unreadable, the tags are written and the
    // folder key is left alone. A list replaced through setTags or setFolders, which do not save,
    // can reach storage here along with a change to the other list.
    if (!m_tagsKeptAsStored)
        storeList(m_defaults, tagsKey(), m_tags);
    if (!m_foldersKeptAsStored)
        storeList(m_defaults, foldersKey(), m_folders);
}

// During the first signal tags() still returns the old list. Both signals go out before the caller
// saves, so a directly connected slot runs while the defaults still hold the earlier data.
template <typename Edit> void OrganizationStore::editTags(Edit edit)
{
    Q_EMIT tagsAboutToChange();
    edit(m_tags);
    Q_EMIT tagsChanged(m_tags);
}

template <typename Edit> void OrganizationStore::editFolders(Edit edit)
{
    Q_EMIT foldersAboutToChange();
    edit(m_folders);
    Q_EMIT foldersChanged(m_folders);
}

void OrganizationStore::setTags(const QList<MeetingTag>& tags)
{
    editTags([&](QList<MeetingTag>& list) { list = tags; });
}

void OrganizationStore::setFolders(const QList<MeetingFolder>& folders)
{
    editFolders([&](QList<MeetingFolder>& list) { list = folders; });
}

MeetingTag OrganizationStore::createTag(const QString& name, TagColor color, const std::optional<QString>& icon)
{
    const MeetingTag tag = MeetingTag::make(QUuid::createUuid(), name, color, icon, m_clock);
    addTag(tag);
    return tag;
}

void OrganizationStore::addTag(const MeetingTag& tag)
{
    // Ids are not checked for duplicates. If two tags share one, updateTag changes the first and
    // deleteTag removes both.
    editTags([&](QList<MeetingTag>& list) { list.append(tag); });
    saveToDefaults(List::tags);
}

void OrganizationStore::updateTag(const MeetingTag& tag)
{
    // An unknown id returns before any signal or save. The index is found before tagsAboutToChange
    // goes out, so slots on that signal must leave the list alone.
    const qsizetype index = indexOfId(m_tags, tag.id);
    if (index < 0)
        return;
    editTags([&](QList<MeetingTag>& list) { list[index] = tag; });
    saveToDefaults(List::tags);
}

void OrganizationStore::deleteTag(const QUuid& id)
{
    editTags([&](QList<MeetingTag>& list) { list.removeIf([&](const MeetingTag& t) { return t.id == id; }); });
    saveToDefaults(List::tags);
}

MeetingFolder OrganizationStore::createFolder(const QString& name, const QString& icon, TagColor color)
{
    const MeetingFolder folder
        = MeetingFolder::make(QUuid::createUuid(), name, icon, color, {}, false, std::nullopt, m_clock);
    addFolder(folder);
    return folder;
}

void OrganizationStore::addFolder(const MeetingFolder& folder)
{
    editFolders([&](QList<MeetingFolder>& list) { list.append(folder); });
    saveToDefaults(List::folders);
}

void OrganizationStore::updateFolder(const MeetingFolder& folder)
{
    const qsizetype index = indexOfId(m_folders, folder.id);
    if (index < 0)
        return;
    // The whole folder is replaced, meetingIds included, so an older copy passed in also undoes
    // meetings filed since it was taken.
    editFolders([&](QList<MeetingFolder>& list) { list[index] = folder; });
    saveToDefaults(List::folders);
}

void OrganizationStore::deleteFolder(const QUuid& id)
{
    editFolders(
        [&](QList<MeetingFolder>& list) { list.removeIf([&](const MeetingFolder& f) { return f.id == id; }); });
    saveToDefaults(List::folders);
}

void OrganizationStore::addMeeting(const QUuid& meetingId, const QUuid& folderId)
{
    const qsizetype index = indexOfId(m_folders, folderId);
    // The index test must come first, as it guards the element access. A meeting already in this
    // folder causes no signal and no save; other folders are not looked at, so it may be filed in
    // several.
    if (index < 0 || m_folders[index].meetingIds.contains(meetingId))
        return;
    editFolders([&](QList<MeetingFolder>& list) { list[index].meetingIds.append(meetingId); });
    saveToDefaults(List::folders);
}

void OrganizationStore::removeMeeting(const QUuid& meetingId, const QUuid& folderId)
{
    const qsizetype index = indexOfId(m_folders, folderId);
    if (index < 0)
        return;
    // For a known folder the signals and the save happen even when the meeting was not in it.
    editFolders([&](QList<MeetingFolder>& list) { list[index].meetingIds.removeAll(meetingId); });
    saveToDefaults(List::folders);
}

} // namespace corvane
