/*
 * Fills an in-memory store with demo notes and works out the language and output folder for
 * screenshots. The overloads without parameters gather process state, namely the system languages,
 * the launch switches and the loaded demo content, and hand it to the overloads that take it as
 * arguments. The container is seeded folders first, because the notes refer to folder ids, and is
 * saved once at the end.
 */
#include "app/runmode/ScreenshotMode.h"

#include "app/runmode/LaunchSwitches.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

#include <QDir>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>
#include <stdexcept>

namespace corvane {

// Only the first entry decides: "C" followed by "de-CH" still gives "en".
QString screenshotLanguage(const QStringList& preferredLanguages)
{
    // The "C" and "POSIX" locales state no language.
    if (preferredLanguages.isEmpty() || preferredLanguages.first() == QLatin1String("C")
        || preferredLanguages.first() == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return preferredLanguages.first().left(2).toLower();
}

QString screenshotLanguage()
{
    // Passing a list selects the other overload, so this does not call itself. A later change of
    // the system language has no effect.
    static const QString language = screenshotLanguage(QLocale::system().uiLanguages());
    return language;
}

QString screenshotOutputDirectory(
    const QString& desktopFolder, bool screenshotMode, const QString& language, std::optional<AppTheme> themeOverride)
{
    QString folder = QDir(desktopFolder).filePath(QStringLiteral("CorvaneScreenshots"));
    // Outside screenshot mode the language and theme are ignored. Inside it, a desktop of
    // /home/me/Desktop with "de" and a light override gives
    // /home/me/Desktop/CorvaneScreenshots/de/light.
    if (!screenshotMode)
        return folder;
    folder = QDir(folder).filePath(language);
    if (themeOverride)
        folder = QDir(folder).filePath(
            *themeOverride == AppTheme::light ? QStringLiteral("light") : QStringLiteral("dark"));
    return folder;
}

QString screenshotOutputDirectory()
{
    return screenshotOutputDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        isScreenshotMode(), screenshotLanguage(), screenshotThemeOverride());
}

QString screenshotFolderKey(qsizetype position)
{
    // Indexed by a note's place in the demo file, so reordering the notes there moves them between
    // folders: positions 0 and 1 go to work, 2 to learning. The array size must match the number
    // of keys listed.
    static const std::array<const char*, 18> keys
        = { "work", "work", "learning", "work", "personal", "learning", "work", "personal", "work", "personal",
              "learning", "work", "personal", "work", "personal", "work", "learning", "personal" };
    // The negative test has to precede the cast to size_t, which would turn -1 into a huge index.
    if (position < 0 || position >= qsizetype(keys.size()))
        return QStringLiteral("work");
    return QString::fromLatin1(keys[size_t(position)]);
}

QString screenshotPlainText(const QString& markdown)
{
    static const QRegularExpression markers(QStringLiteral("[*#\\-_>]"));
    QString text = markdown;
    text.remove(markers);
    return text.replace(QStringLiteral("\\n"), QStringLiteral(" "));
}

ScreenshotFolders seedScreenshotFolders(ModelContext& context, const MockLocalizedData::FolderNames& names)
{
    const auto make = [](const QString& name, const char* icon, const char* color, qint64 sortOrder) {
        auto folder = std::make_shared<NoteFolder>(name, QString::fromLatin1(icon), QString::fromLatin1(color),
            sortOrder, std::nullopt, std::nullopt, NoteScope::personal);
        folder->setSyncStatusRaw(QStringLiteral("synced"));
        return folder;
    };
    // The last argument is the sort order, and the braces fill the struct by position, so this
    // order has to follow the field order of ScreenshotFolders.
    ScreenshotFolders folders { make(names.work, "briefcase", "3B82F6", 0), make(names.personal, "person", "10B981", 1),
        make(names.learning, "book", "8B5CF6", 2) };
    context.insert(folders.work);
    context.insert(folders.personal);
    context.insert(folders.learning);
    return folders;
}

void seedScreenshotNotes(ModelContext& context, const ScreenshotFolders& folders,
    const QList<MockLocalizedData::MockNoteData>& notes, const ScreenshotSeedOptions& options)
{
    const QDateTime now = options.now;
    // bounded excludes its upper limit, so the draw is 0 to 3600000 ms, or 0 to 3600 s in
    // millisecond steps. A caller that needs repeatable times supplies its own function.
    const auto updateOffset = options.updateOffset ? options.updateOffset : [] {
        return double(QRandomGenerator::global()->bounded(3600001)) / 1000.0;
    };
    // A missing personal or learning folder falls back to work. That one may be null too, which is
    // why the result is tested before its id is used.
    const auto folderFor = [&](const QString& key) {
        if (key == QLatin1String("personal") && folders.personal)
            return folders.personal;
        if (key == QLatin1String("learning") && folders.learning)
            return folders.learning;
        return folders.work;
    };

    for (qsizetype i = 0; i < notes.size(); ++i) {
        const MockLocalizedData::MockNoteData& entry = notes[i];
        auto note = std::make_shared<Note>(entry.title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_);
        note->setUserNotesMarkdown(entry.markdown);
        note->setUserNotes(screenshotPlainText(entry.markdown));
        note->setTags(entry.tags);
        note->setIsFavorite(entry.isFavorite);
        note->setServerId(QUuid::createUuid());
        if (const auto folder = folderFor(screenshotFolderKey(i)))
            note->setFolderId(folder->id());
        // Fractions of a day count: 1.5 days is 129600000 ms before now.
        const QDateTime createdAt = now.addMSecs(qint64(-entry.daysAgo * 86400.0 * 1000.0));
        note->setCreatedAt(createdAt);
        note->setUpdatedAt(createdAt.addMSecs(qint64(updateOffset() * 1000.0)));
        context.insert(note);

        // The product is taken in integers before the conversion. decodeNote keeps it within 64
        // bits; entries built any other way must respect the same bound.
        const double seconds = double(entry.durationMinutes * 60);
        auto recording = std::make_shared<NoteRecording>(seconds, 0, options.language);
        recording->setRecordedAt(createdAt);
        recording->setAudioSourceRaw(entry.audioSource);
        // The recording reuses its own id as server id, while the note above gets a fresh one.
        recording->setServerId(recording->id());
        context.insert(recording);
        note->addToRecordings(recording);

        auto transcription = std::make_shared<LocalTranscription>(QString());
        transcription->setStatusRaw(QStringLiteral("completed"));
        // The times keep a plausible order: transcription starts at creation and ends after 60 s,
        // and a summary follows at 120 s.
        transcription->setCompletedAt(createdAt.addSecs(60));
        transcription->setStartedAt(createdAt);
        transcription->setAudioDuration(seconds);
        transcription->setLanguage(options.language);
        transcription->setProviderRaw(
            entry.audioSource == QLatin1String("meeting") ? QStringLiteral("Cloud") : QStringLiteral("Local"));
        // With segments, the text is joined from them and entry.transcription is not used; the
        // status set above is replaced, and only here are cleaned text and summary stored. An
        // entry without segments keeps "completed" and its plain transcription.
        if (entry.hasSegments()) {
            QList<StoredSegment> segments;
            QStringList texts;
            for (qsizetype k = 0; k < entry.segments->size(); ++k) {
                const auto& segment = entry.segments->at(k);
                // Each segment gets a fixed 30 s slot, whatever the recording's length: the third
                // one, k = 2, runs from 60 to 90 s.
                segments.append({ qint64(k), 30.0 * double(k), 30.0 * double(k + 1), segment.text, segment.speaker });
                texts.append(segment.text);
            }
            transcription->setText(texts.join(QLatin1Char(' ')));
            transcription->setSegments(segments);
            transcription->setStatusRaw(QStringLiteral("enhanced"));
            transcription->setCleanedText(entry.cleanedText);
            note->setSummary(entry.summary);
            note->setSummaryGeneratedAt(createdAt.addSecs(120));
        } else {
            transcription->setText(entry.transcription);
        }
        context.insert(transcription);
        // Completes the chain from note to recording to transcription.
        recording->setTranscription(transcription);
        note->setSyncStatusRaw(QStringLiteral("synced"));
    }
}

std::unique_ptr<ModelContainer> makeScreenshotModelContainer(
    const MockLocalizedData& data, const ScreenshotSeedOptions& options)
{
    auto container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
    // The context is reached through the container, so the container has to be kept alive for as
    // long as the seeded content is in use.
    ModelContext& context = container->mainContext();
    const ScreenshotFolders folders = seedScreenshotFolders(context, data.folders);
    seedScreenshotNotes(context, folders, data.notes, options);
    try {
        context.save();
    } catch (const std::exception&) {
        // The demo content stays in the context, which is all the screens read.
    }
    return container;
}

std::unique_ptr<ModelContainer> makeScreenshotModelContainer()
{
    const auto& data = MockLocalizedData::current();
    // Tested before the dereference below, since current is empty when both the chosen language
    // and English failed to load.
    if (!data)
        throw std::runtime_error("no demo content: mock-data-en.json is missing or unreadable");
    // The empty last member selects the random edit offsets in seedScreenshotNotes.
    return makeScreenshotModelContainer(*data, { screenshotLanguage(), QDateTime::currentDateTimeUtc(), {} });
}

} // namespace corvane
