#pragma once

#include "app/runmode/MockLocalizedData.h"
#include "app/settings/SettingsEnums.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ModelContainer;
class ModelContext;
class NoteFolder;

// The language of the demo content: the first preferred language cut to two
// lower-case letters ("de-CH" gives "de"); "en" when none is set. Read once.
QString screenshotLanguage();
QString screenshotLanguage(const QStringList& preferredLanguages);

// Where screenshots are saved: the desktop folder's "CorvaneScreenshots",
// then in screenshot mode the language and, with a "-theme" override,
// "light" or "dark". Creates nothing.
QString screenshotOutputDirectory();
QString screenshotOutputDirectory(
    const QString& desktopFolder, bool screenshotMode, const QString& language, std::optional<AppTheme> themeOverride);

// The three demo folders, in the order they are made.
struct ScreenshotFolders {
    std::shared_ptr<NoteFolder> work;
    std::shared_ptr<NoteFolder> personal;
    std::shared_ptr<NoteFolder> learning;
};

// The folder key of the demo note at `position`: a fixed spread over the
// three folders, "work" from position 18 on.
QString screenshotFolderKey(qsizetype position);
// A note body's Markdown as the demo's plain text: the characters * # - _ >
// removed, then every literal backslash-n turned into a space. Real line
// breaks stay.
QString screenshotPlainText(const QString& markdown);

// Makes and inserts the work, personal and learning folders, marked synced.
ScreenshotFolders seedScreenshotFolders(ModelContext& context, const MockLocalizedData::FolderNames& names);

struct ScreenshotSeedOptions {
    QString language; // stored on every recording and transcription
    QDateTime now; // the seeding time
    // Seconds after creation a note was last edited; uniform in 0...3600
    // when empty.
    std::function<double()> updateOffset;
};

// One note per mock entry, each with one recording and a finished
// transcription; every record looks synced. Raw status fields are written
// directly, so no status or modification rule applies.
void seedScreenshotNotes(ModelContext& context, const ScreenshotFolders& folders,
    const QList<MockLocalizedData::MockNoteData>& notes, const ScreenshotSeedOptions& options);

// An in-memory container of the store's models, seeded with `data`. Throws
// the container's creation error; a failed save of the seed is ignored, the
// objects stay in its main context.
std::unique_ptr<ModelContainer> makeScreenshotModelContainer(
    const MockLocalizedData& data, const ScreenshotSeedOptions& options);
// With `MockLocalizedData::current` in `screenshotLanguage`; throws when
// not even the English file gives data.
std::unique_ptr<ModelContainer> makeScreenshotModelContainer();

} // namespace corvane
