/*
 * Checks the demo content from its JSON form to the chat messages built from it. One valid
 * document is built in memory, and small edits to it show which departures the decoder accepts and
 * which raise DecodingError. Temporary bundle folders then exercise the choice of language file,
 * the fallback to English and the log lines that go with it. The English file in the built bundle
 * is decoded as well, and the last test fixes the roles and times given to chat messages.
 */
#include "app/runmode/MockLocalizedData.h"

#include "core/json/DecodingError.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

// Holds just the keys a note must have. "cleanedText", "summary" and "segments" are left out, so a
// test that needs one of them adds it.
QJsonObject noteEntry()
{
    return QJsonObject {
        { "title", "Sync" },
        { "tags", QJsonArray { "team" } },
        { "durationMinutes", 12 },
        { "daysAgo", 2 },
        { "isFavorite", true },
        { "markdown", "# Sync" },
        { "transcription", "We met." },
        { "audioSource", "meeting" },
    };
}

// The smallest document that decodes, with every required section filled. Each call builds a fresh
// one, so a test can edit its copy without affecting another case.
QJsonObject document()
{
    return QJsonObject {
        { "folders", QJsonObject { { "work", "Work" }, { "personal", "Personal" }, { "learning", "Learning" } } },
        { "calendarEvents", QJsonArray { "Standup" } },
        { "dictationHistory", QJsonArray { QJsonObject { { "text", "Hi" }, { "targetApp", "Mail" } } } },
        { "aiChat", QJsonArray { QJsonObject { { "role", "user" }, { "content", "Q" } } } },
        { "notes", QJsonArray { noteEntry() } },
    };
}

QByteArray bytes(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Applies the edit to a copy of the valid note and makes it the document's only note. The rest
// stays valid, so a failed decode can only come from the edit.
QJsonObject withNote(const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject note = noteEntry();
    edit(note);
    QJsonObject doc = document();
    doc["notes"] = QJsonArray { note };
    return doc;
}

TEST(MockLocalizedData, DecodesStrictly)
{
    struct Case {
        const char* name;
        QJsonObject doc;
        bool decodes;
    };
    QJsonObject noCalendar = document();
    noCalendar.remove("calendarEvents");
    QJsonObject badDictation = document();
    // The entry lacks "targetApp". Dictation entries are checked like the rest, so this one gap
    // rejects the whole document.
    badDictation["dictationHistory"] = QJsonArray { QJsonObject { { "text", "Hi" } } };
    QJsonObject unknownKeys = document();
    unknownKeys["extra"] = 1;
    unknownKeys["folders"] = QJsonObject { { "work", "W" }, { "personal", "P" }, { "learning", "L" }, { "x", 1 } };
    // Numbers are judged by value: 12.0 passes as a whole number of minutes and 12.5 does not.
    // Minutes must also survive conversion to seconds: 2^60 × 60 is about 6.9e19, beyond the
    // 64-bit limit of about 9.2e18. "daysAgo" may be a fraction. Null is accepted for an optional
    // key but not for a required one, and a wrong type is rejected in both.
    const Case cases[] = {
        { "complete", document(), true },
        { "calendarEvents missing", noCalendar, false },
        { "unread section malformed", badDictation, false },
        { "unknown keys", unknownKeys, true },
        { "durationMinutes 12.0", withNote([](QJsonObject& n) { n["durationMinutes"] = 12.0; }), true },
        { "durationMinutes 12.5", withNote([](QJsonObject& n) { n["durationMinutes"] = 12.5; }), false },
        { "durationMinutes × 60 overflows", withNote([](QJsonObject& n) { n["durationMinutes"] = double(1LL << 60); }),
            false },
        { "durationMinutes text", withNote([](QJsonObject& n) { n["durationMinutes"] = "12"; }), false },
        { "daysAgo 0.5", withNote([](QJsonObject& n) { n["daysAgo"] = 0.5; }), true },
        { "transcription null", withNote([](QJsonObject& n) { n["transcription"] = QJsonValue::Null; }), false },
        { "optional keys null", withNote([](QJsonObject& n) {
             n["cleanedText"] = QJsonValue::Null;
             n["summary"] = QJsonValue::Null;
             n["segments"] = QJsonValue::Null;
         }),
            true },
        { "optional key of another type", withNote([](QJsonObject& n) { n["summary"] = 3; }), false },
        { "segment without speaker", withNote([](QJsonObject& n) {
             n["segments"] = QJsonArray { QJsonObject { { "text", "a" } } };
         }),
            false },
        { "unknown note key", withNote([](QJsonObject& n) { n["mood"] = "happy"; }), true },
    };
    for (const Case& c : cases) {
        bool decoded = true;
        try {
            // The result is dropped because only the outcome matters here. An exception of another
            // type is not caught, so it fails the test instead of counting as a rejection.
            MockLocalizedData::decode(bytes(c.doc));
        } catch (const DecodingError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.name;
    }

    const MockLocalizedData data = MockLocalizedData::decode(bytes(withNote([](QJsonObject& n) {
        n["daysAgo"] = 0.5;
        n["segments"] = QJsonArray { QJsonObject { { "speaker", "Ana" }, { "text", "Hello" } } };
        n["summary"] = "Short";
    })));
    // Fatal, because the lines below take the first note and an empty list has none.
    ASSERT_EQ(data.notes.size(), 1);
    const auto& note = data.notes.first();
    EXPECT_EQ(note.durationMinutes, 12);
    EXPECT_DOUBLE_EQ(note.daysAgo, 0.5);
    EXPECT_EQ(note.cleanedText, std::nullopt);
    EXPECT_EQ(note.summary, QString("Short"));
    ASSERT_TRUE(note.hasSegments());
    EXPECT_EQ(note.segments->first().speaker, "Ana");
    EXPECT_EQ(data.folders.learning, "Learning");
    EXPECT_EQ(data.dictationHistory.first().targetApp, "Mail");
}

// A bundle folder of its own, holding the given resources.
struct TempBundle {
    // Must be declared before the bundle: members are initialised in this order, and the bundle's
    // path is taken from the directory. The directory and its files are removed when the struct is
    // destroyed.
    QTemporaryDir dir;
    Bundle bundle;

    TempBundle()
        : bundle(dir.filePath("Corvane.app"), {})
    {
        QDir().mkpath(bundle.resourcesPath());
    }
    // Writes straight into the resources folder made by the constructor. A failed open leaves only
    // this function, since a fatal assertion returns from the function it stands in, not from the
    // calling test.
    void add(const QString& name, const QByteArray& content)
    {
        QFile file(QDir(bundle.resourcesPath()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

TEST(MockLocalizedData, LoadsTheLanguageElseEnglish)
{
    // English and French differ in the "work" folder name, so that one field tells which file was
    // loaded. The Italian file exists but is not JSON, which separates an unreadable file from a
    // missing one.
    TempBundle temp;
    QJsonObject english = document();
    english["folders"] = QJsonObject { { "work", "Work" }, { "personal", "Personal" }, { "learning", "Learning" } };
    temp.add("mock-data-en.json", bytes(english));
    QJsonObject french = document();
    french["folders"] = QJsonObject { { "work", "Travail" }, { "personal", "Perso" }, { "learning", "Études" } };
    temp.add("mock-data-fr.json", bytes(french));
    temp.add("mock-data-it.json", "{ not json");

    {
        test::LogCapture log(".App");
        // German is missing: English, with the fallback line only.
        const auto data = MockLocalizedData::loadWithFallback("de", temp.bundle);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->folders.work, "Work");
        EXPECT_EQ(log.lines(), QStringList { "No mock data for 'de', falling back to English" });
    }
    {
        test::LogCapture log(".App");
        EXPECT_EQ(MockLocalizedData::loadWithFallback("fr", temp.bundle)->folders.work, "Travail");
        EXPECT_TRUE(log.lines().isEmpty());
    }
    {
        test::LogCapture log(".App");
        EXPECT_EQ(MockLocalizedData::loadWithFallback("it", temp.bundle)->folders.work, "Work");
        // Two lines are expected: the decoding failure, then the fallback. The size check is fatal
        // because the indexing below relies on it.
        ASSERT_EQ(log.lines().size(), 2);
        EXPECT_TRUE(log.lines()[0].startsWith("Failed to decode mock-data-it.json: ")) << log.lines()[0].toStdString();
        EXPECT_EQ(log.lines()[1], "No mock data for 'it', falling back to English");
    }

    TempBundle empty;
    test::LogCapture log(".App");
    // load has no fallback and reports a missing file as nullopt without logging, which is why the
    // German case above yields a single line. A default-constructed bundle gives nullopt too.
    EXPECT_EQ(MockLocalizedData::load("en", empty.bundle), std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(MockLocalizedData::load("en", Bundle()), std::nullopt);
}

TEST(MockLocalizedData, ShippedEnglishFileDecodes)
{
    const QString path = QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/../Resources/mock-data-en.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const MockLocalizedData data = MockLocalizedData::decode(file.readAll());
    EXPECT_GE(data.notes.size(), 12);
    // At least one note must have both segments and a summary, so the shipped data shows a meeting
    // in full.
    const auto meetings = std::count_if(
        data.notes.begin(), data.notes.end(), [](const auto& note) { return note.hasSegments() && note.summary; });
    EXPECT_GE(meetings, 1);
    EXPECT_EQ(data.aiChat.size(), 6);
}

TEST(MockAIChatMessage, RolesAndTimestamps)
{
    const QDateTime t(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    // Only the exact text "user" maps to the user role. "User", "user " with a trailing space and
    // "x" all become assistant.
    const QList<MockLocalizedData::ChatMessage> chat
        = { { "user", "a" }, { "assistant", "b" }, { "User", "c" }, { "user ", "d" }, { "user", "e" }, { "x", "f" } };
    const auto messages = MockAIChatMessage::build(chat, t);
    ASSERT_EQ(messages.size(), 6);
    // Seconds from t, so the first message is stamped 11:59:00 and the fourth 11:59:35. The offset
    // goes with the position in the list and does not rise steadily: the fifth message, at -40, is
    // earlier than the third, at -30. The messages still keep the order of the input.
    const qint64 offsets[] = { -60, -55, -30, -25, -40, -50 };
    const MockAIChatMessage::Role roles[]
        = { MockAIChatMessage::Role::user, MockAIChatMessage::Role::assistant, MockAIChatMessage::Role::assistant,
              MockAIChatMessage::Role::assistant, MockAIChatMessage::Role::user, MockAIChatMessage::Role::assistant };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.secsTo(messages[i].timestamp), offsets[i]) << i;
        EXPECT_EQ(messages[i].role, roles[i]) << i;
        EXPECT_EQ(messages[i].content, chat[i].content);
    }
    EXPECT_EQ(MockAIChatMessage::toRaw(MockAIChatMessage::Role::assistant), "assistant");
    EXPECT_TRUE(MockAIChatMessage::build({}, t).isEmpty());
}

} // namespace
} // namespace corvane
