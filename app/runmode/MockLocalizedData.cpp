/*
 * Loads the demo content from a JSON file for the chosen language and builds the demo chat from
 * its chat section. current goes through loadWithFallback and load to decode. decode reports
 * problems by throwing, load turns them into a log line and an empty result, and loadWithFallback
 * then tries English. The results of current and mockMessages are kept in function statics, so an
 * empty result is not retried either.
 */
#include "app/runmode/MockLocalizedData.h"

#include "app/diagnostics/AppLogs.h"
#include "app/runmode/ScreenshotMode.h"
#include "core/json/JsonReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace corvane {

namespace {

MockLocalizedData::SegmentData decodeSegment(const JsonReader& r)
{
    return { r.at(QStringLiteral("speaker")).toString(), r.at(QStringLiteral("text")).toString() };
}

MockLocalizedData::MockNoteData decodeNote(const JsonReader& r)
{
    MockLocalizedData::MockNoteData note;
    note.title = r.at(QStringLiteral("title")).toString();
    note.tags = r.at(QStringLiteral("tags")).toStringList();
    const JsonReader minutes = r.at(QStringLiteral("durationMinutes"));
    note.durationMinutes = minutes.toInt64();
    // The recording's length is kept in seconds.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 60;
    // seedScreenshotNotes multiplies the minutes by 60 in 64-bit integers, so the bound is checked
    // by division before any product can overflow. The largest accepted value is
    // 153722867280912930, and the negative side mirrors it.
    if (note.durationMinutes > limit || note.durationMinutes < -limit)
        throw DecodingError::dataCorrupted(minutes.codingPath(), QStringLiteral("duration in seconds overflows"));
    note.daysAgo = r.at(QStringLiteral("daysAgo")).toDouble();
    note.isFavorite = r.at(QStringLiteral("isFavorite")).toBool();
    note.markdown = r.at(QStringLiteral("markdown")).toString();
    note.transcription = r.at(QStringLiteral("transcription")).toString();
    // cleanedText, summary and segments are the keys a note may leave out.
    note.cleanedText = r.optionalString(QStringLiteral("cleanedText"));
    note.summary = r.optionalString(QStringLiteral("summary"));
    note.audioSource = r.at(QStringLiteral("audioSource")).toString();
    if (auto segments = r.optionalAt(QStringLiteral("segments")))
        note.segments = segments->map(decodeSegment);
    return note;
}

// load catches std::exception, so the dynamic type is tested here to get at the fuller description
// of a DecodingError.
QString errorText(const std::exception& error)
{
    if (auto decoding = dynamic_cast<const DecodingError*>(&error))
        return decoding->description();
    return QString::fromUtf8(error.what());
}

} // namespace

MockLocalizedData MockLocalizedData::decode(const QByteArray& json)
{
    const JsonReader root = JsonReader::parse(json);
    MockLocalizedData data;
    const JsonReader folders = root.at(QStringLiteral("folders"));
    // The names are matched to the fields by position: work, personal, learning. Reordering
    // FolderNames would swap them without a compile error, as all three are strings. The same
    // holds for the text pairs built below.
    data.folders = { folders.at(QStringLiteral("work")).toString(), folders.at(QStringLiteral("personal")).toString(),
        folders.at(QStringLiteral("learning")).toString() };
    data.calendarEvents = root.at(QStringLiteral("calendarEvents")).toStringList();
    data.dictationHistory = root.at(QStringLiteral("dictationHistory")).map([](const JsonReader& r) {
        return DictationEntry { r.at(QStringLiteral("text")).toString(), r.at(QStringLiteral("targetApp")).toString() };
    });
    data.aiChat = root.at(QStringLiteral("aiChat")).map([](const JsonReader& r) {
        return ChatMessage { r.at(QStringLiteral("role")).toString(), r.at(QStringLiteral("content")).toString() };
    });
    data.notes = root.at(QStringLiteral("notes")).map(decodeNote);
    return data;
}

QString MockLocalizedData::resourceName(const QString& languageCode)
{
    return QStringLiteral("mock-data-%1.json").arg(languageCode);
}

std::optional<MockLocalizedData> MockLocalizedData::load(const QString& languageCode, const Bundle& bundle)
{
    // An empty directory path means the current directory to QDir, so without this check the file
    // would be looked up in the working directory.
    if (bundle.resourcesPath().isEmpty())
        return std::nullopt;
    const QString path = QDir(bundle.resourcesPath()).filePath(resourceName(languageCode));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    // Logs and returns the empty result in one step, for both the open and the decode failure.
    const auto failed = [&](const QString& why) {
        qCCritical(AppLogs::app).noquote()
            << QStringLiteral("Failed to decode %1: %2").arg(resourceName(languageCode), why);
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    // The file is decoded as a whole: one bad entry discards everything, and no partly filled data
    // reaches the caller.
    try {
        return decode(file.readAll());
    } catch (const std::exception& error) {
        return failed(errorText(error));
    }
}

std::optional<MockLocalizedData> MockLocalizedData::loadWithFallback(const QString& languageCode, const Bundle& bundle)
{
    // Any empty result leads to the fallback, whether the file is absent, unreadable or malformed.
    // The English load can come back empty as well, so callers must test the result.
    if (auto data = load(languageCode, bundle))
        return data;
    qCCritical(AppLogs::app).noquote()
        << QStringLiteral("No mock data for '%1', falling back to English").arg(languageCode);
    return load(QStringLiteral("en"), bundle);
}

const std::optional<MockLocalizedData>& MockLocalizedData::current()
{
    // The language is settled at the first call, and callers share this one object by reference.
    static const std::optional<MockLocalizedData> data = loadWithFallback(screenshotLanguage());
    return data;
}

// Gives the same "user" spelling that build tests for when it reads a role.
QString MockAIChatMessage::toRaw(Role role)
{
    return role == Role::user ? QStringLiteral("user") : QStringLiteral("assistant");
}

QList<MockAIChatMessage> MockAIChatMessage::build(
    const QList<MockLocalizedData::ChatMessage>& chat, const QDateTime& now)
{
    // The first turns sit close together, as a conversation would.
    static constexpr qint64 firstOffsets[] = { -60, -55, -30, -25 };
    QList<MockAIChatMessage> messages;
    messages.reserve(chat.size());
    for (qsizetype i = 0; i < chat.size(); ++i) {
        const qint64 offset = i < 4 ? firstOffsets[i] : -10 * i;
        messages.append({ chat[i].role == QLatin1String("user") ? Role::user : Role::assistant, chat[i].content,
            now.addSecs(offset) });
    }
    return messages;
}

const QList<MockAIChatMessage>& MockAIChatMessage::mockMessages()
{
    // The lambda runs at the first call only, so the timestamps are relative to that moment and do
    // not move with the clock afterwards.
    static const QList<MockAIChatMessage> messages = [] {
        const auto& data = MockLocalizedData::current();
        return data ? build(data->aiChat, QDateTime::currentDateTimeUtc()) : QList<MockAIChatMessage> {};
    }();
    return messages;
}

} // namespace corvane
