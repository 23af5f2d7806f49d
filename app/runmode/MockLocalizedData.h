#pragma once

#include "platform/bundle/Bundle.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The demo content of screenshot mode, one JSON resource per language
// ("mock-data-<code>.json" in the bundle's resources). Decoding is strict:
// a required key missing, null or of another type anywhere, even in sections
// nothing reads, makes the whole file unusable.
struct MockLocalizedData {
    struct FolderNames {
        QString work;
        QString personal;
        QString learning;
    };

    struct DictationEntry {
        QString text;
        QString targetApp;
    };

    struct ChatMessage {
        QString role; // "user"; anything else is the assistant
        QString content;
    };

    struct SegmentData {
        QString speaker;
        QString text;
    };

    struct MockNoteData {
        QString title;
        QStringList tags;
        qint64 durationMinutes = 0; // whole minutes; × 60 fits 64 bits
        double daysAgo = 0;
        bool isFavorite = false;
        QString markdown;
        QString transcription;
        std::optional<QString> cleanedText;
        std::optional<QString> summary;
        QString audioSource;
        std::optional<QList<SegmentData>> segments;

        // An empty list counts as none.
        bool hasSegments() const { return segments && !segments->isEmpty(); }
    };

    FolderNames folders;
    QStringList calendarEvents;
    QList<DictationEntry> dictationHistory;
    QList<ChatMessage> aiChat;
    QList<MockNoteData> notes;

    // Throws DecodingError.
    static MockLocalizedData decode(const QByteArray& json);

    // The file's name for a language code.
    static QString resourceName(const QString& languageCode);
    // The language's file from `bundle`: none, silently, when there is no such
    // file; none with an error line on AppLogs::app when it cannot be read or
    // decoded.
    static std::optional<MockLocalizedData> load(const QString& languageCode, const Bundle& bundle = Bundle::main());
    // The language's data, else English with the fallback line.
    static std::optional<MockLocalizedData> loadWithFallback(
        const QString& languageCode, const Bundle& bundle = Bundle::main());
    // For `screenshotLanguage` from the main bundle, loaded once per process.
    static const std::optional<MockLocalizedData>& current();
};

// One message of the demo chat conversation.
struct MockAIChatMessage {
    enum class Role { user, assistant };

    Role role = Role::assistant;
    QString content;
    QDateTime timestamp;

    // "user" or "assistant".
    static QString toRaw(Role role);

    // The chat section in order, sent shortly before `now`.
    static QList<MockAIChatMessage> build(const QList<MockLocalizedData::ChatMessage>& chat, const QDateTime& now);
    // Built once from `MockLocalizedData::current`; empty without data.
    static const QList<MockAIChatMessage>& mockMessages();
};

} // namespace corvane
