/*
 * Remembers folder choices per meeting title in three dictionaries of the user defaults. Each call
 * reads its dictionary afresh through readDictionary, and each setter changes one entry and writes
 * the whole dictionary back, so nothing is cached between calls. Getters and setters share
 * seriesKey, which makes titles that differ only in case or outer spaces one series.
 */
#include "app/models/SeriesFolderMemory.h"

#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"

namespace corvane::SeriesFolderMemory {

namespace {

// The stored dictionary when every value has the expected type; one stray
// value makes the whole dictionary read as empty, so the next write replaces
// it.
QVariantMap readDictionary(UserDefaults& defaults, const char* key, QMetaType::Type valueType)
{
    const std::optional<QVariantMap> stored = defaults.dictionary(QLatin1String(key));
    if (!stored)
        return {};
    for (auto it = stored->cbegin(); it != stored->cend(); ++it)
        if (it.value().typeId() != valueType)
            return {};
    return *stored;
}

} // namespace

// " Weekly Sync " and "weekly sync" give the same key; changing this rule would orphan entries
// already stored.
QString seriesKey(const QString& title) { return title.trimmed().toLower(); }

std::optional<QUuid> seriesFolderId(const QString& title, UserDefaults& defaults)
{
    const QVariantMap folders = readDictionary(defaults, folderKey, QMetaType::QString);
    const QString text = folders.value(seriesKey(title)).toString();
    // A missing entry gives empty text, which parses to a null id and so to no folder.
    const QUuid id = QUuid::fromString(text);
    // Only the 36-character form counts; braces or other shapes do not.
    if (id.isNull() || text.size() != 36)
        return std::nullopt;
    return id;
}

void setSeriesFolderId(const QString& title, const std::optional<QUuid>& folderId, UserDefaults& defaults)
{
    // The copy starts from all stored entries, so writing it back keeps the other series.
    QVariantMap folders = readDictionary(defaults, folderKey, QMetaType::QString);
    if (folderId)
        folders.insert(seriesKey(title), uuidString(*folderId));
    else
        folders.remove(seriesKey(title));
    defaults.setDictionary(QLatin1String(folderKey), folders);
}

bool isSeriesAutoFileEnabled(const QString& title, UserDefaults& defaults)
{
    return readDictionary(defaults, autoFileKey, QMetaType::Bool).value(seriesKey(title), false).toBool();
}

void setSeriesAutoFileEnabled(const QString& title, bool enabled, UserDefaults& defaults)
{
    QVariantMap flags = readDictionary(defaults, autoFileKey, QMetaType::Bool);
    // Disabling stores false instead of removing the entry; both read back as false.
    flags.insert(seriesKey(title), enabled);
    defaults.setDictionary(QLatin1String(autoFileKey), flags);
}

bool wasSeriesFolderPrompted(const QString& title, UserDefaults& defaults)
{
    // A series without an entry counts as not yet prompted.
    return readDictionary(defaults, promptedKey, QMetaType::Bool).value(seriesKey(title), false).toBool();
}

void markSeriesFolderPrompted(const QString& title, UserDefaults& defaults)
{
    QVariantMap flags = readDictionary(defaults, promptedKey, QMetaType::Bool);
    flags.insert(seriesKey(title), true);
    defaults.setDictionary(QLatin1String(promptedKey), flags);
}

} // namespace corvane::SeriesFolderMemory
