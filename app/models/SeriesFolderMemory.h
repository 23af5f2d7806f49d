#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

class UserDefaults;

// Per recurring meeting, recognised by its title alone: the folder its notes
// were last filed in, whether new notes of it are filed there, and whether
// the user was asked. Three dictionaries of the defaults, keyed by the title
// trimmed and lower-cased without regard to the locale. Main thread.
namespace SeriesFolderMemory {

inline constexpr auto folderKey = "seriesFolder.byTitle";
inline constexpr auto autoFileKey = "seriesFolderAutoFile.byTitle";
inline constexpr auto promptedKey = "seriesFolderPrompted.byTitle";

QString seriesKey(const QString& title);

std::optional<QUuid> seriesFolderId(const QString& title, UserDefaults& defaults);
// None removes the entry.
void setSeriesFolderId(const QString& title, const std::optional<QUuid>& folderId, UserDefaults& defaults);
bool isSeriesAutoFileEnabled(const QString& title, UserDefaults& defaults);
void setSeriesAutoFileEnabled(const QString& title, bool enabled, UserDefaults& defaults);
bool wasSeriesFolderPrompted(const QString& title, UserDefaults& defaults);
void markSeriesFolderPrompted(const QString& title, UserDefaults& defaults);

} // namespace SeriesFolderMemory

} // namespace corvane
