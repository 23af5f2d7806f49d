/*
 * Fixes the texts that belong to the note enums: raw values, labels, icon names, file extensions
 * and user messages. Raw text is read back in two ways, and the tests keep them apart: lenient
 * reading falls back to a given default, while strict JSON decoding throws on unknown text. Both
 * match the raw value exactly, including its case. The tests use literals and in-memory JSON
 * values only, so they need no store, fixture or order of running.
 */
#include "core/json/JsonReader.h"
#include "core/model/NoteEnums.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace corvane;

namespace {

// Wraps the text in a JSON string value and decodes it strictly, so unknown text ends in a
// DecodingError. The enum type must be named at the call, as it appears only in the return type
// and cannot be deduced.
template <typename E> E decodeString(const char* text)
{
    return JsonReader(QJsonValue(QString::fromUtf8(text))).toRawEnum<E>();
}

} // namespace

// The raw texts are spelled out so that renaming an enumerator cannot silently change them.
TEST(NoteEnums, RawValuesAndCaseOrder)
{
    EXPECT_EQ(toRaw(NoteScope::personal), u"personal");
    EXPECT_EQ(toRaw(NoteScope::workspace), u"workspace");
    EXPECT_EQ(toRaw(NoteVisibility::private_), u"private");
    EXPECT_EQ(toRaw(NoteVisibility::workspace), u"workspace");

    const auto statuses = allCases<SyncStatus>();
    // The array type holds exactly five entries, so this pins the number of statuses as well as
    // their order. Adding or moving a status has to be matched here and in the list of raw texts
    // below.
    const std::array<SyncStatus, 5> expected { SyncStatus::local, SyncStatus::syncing, SyncStatus::synced,
        SyncStatus::conflict, SyncStatus::failed };
    EXPECT_EQ(statuses, expected);
    QStringList raws;
    for (auto s : statuses)
        raws << toRaw(s);
    EXPECT_EQ(raws, QStringList({ "local", "syncing", "synced", "conflict", "failed" }));

    EXPECT_EQ(toRaw(NoteRevisionReason::bodySave), u"bodySave");
    EXPECT_EQ(toRaw(NoteRevisionReason::titleSave), u"titleSave");
    EXPECT_EQ(toRaw(NoteRevisionReason::restore), u"restore");
}

// One raw text is read as three different enums, each with its own default. "workspace" is a scope
// and a visibility but no sync status, so the third column falls back to local. Absent and empty
// text give the defaults too.
TEST(NoteEnums, LenientViewsReadUnknownTextAsTheDefault)
{
    struct Case {
        std::optional<QString> raw;
        NoteScope scope;
        NoteVisibility visibility;
        SyncStatus status;
    };
    // Matching neither ignores case nor trims: "Synced" and "conflict " with its trailing blank
    // both read as local.
    const Case cases[] = {
        { std::nullopt, NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
        { QString(), NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
        { QStringLiteral("workspace"), NoteScope::workspace, NoteVisibility::workspace, SyncStatus::local },
        { QStringLiteral("Workspace"), NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
        { QStringLiteral("Synced"), NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
        { QStringLiteral("synced"), NoteScope::personal, NoteVisibility::private_, SyncStatus::synced },
        { QStringLiteral("conflict "), NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
        { QStringLiteral("pending"), NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
        { QStringLiteral("public"), NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
    };
    for (const auto& c : cases) {
        const auto raw = c.raw.value_or(QStringLiteral("<absent>")).toStdString();
        EXPECT_EQ(rawValueOr(c.raw, NoteScope::personal), c.scope) << raw;
        EXPECT_EQ(rawValueOr(c.raw, NoteVisibility::private_), c.visibility) << raw;
        EXPECT_EQ(rawValueOr(c.raw, SyncStatus::local), c.status) << raw;
    }
    // The default passed here differs from the expected value, which shows that a known text wins
    // over it. The capitalised form then yields the default.
    EXPECT_EQ(rawValueOr(std::optional<QString>("restore"), NoteRevisionReason::bodySave),
        NoteRevisionReason::restore);
    EXPECT_EQ(rawValueOr(std::optional<QString>("Restore"), NoteRevisionReason::bodySave),
        NoteRevisionReason::bodySave);
    // Without a default to fall back on, fromRaw reports unknown text as no value, so callers can
    // tell it from a real bodySave.
    EXPECT_FALSE(fromRaw<NoteRevisionReason>(u"Restore"));
}

// Text that the lenient reading would turn into a default is an error here, so a caller has to
// expect an exception from decoding.
TEST(NoteEnums, StrictDecodingRejectsUnknownText)
{
    EXPECT_EQ(decodeString<SyncStatus>("conflict"), SyncStatus::conflict);
    EXPECT_EQ(decodeString<NoteVisibility>("workspace"), NoteVisibility::workspace);
    EXPECT_EQ(decodeString<NoteScope>("workspace"), NoteScope::workspace);
    // The exception is caught by hand because its kind is checked as well, which EXPECT_THROW
    // alone would not allow. If decoding returns normally, the recorded failure keeps the test
    // from passing unnoticed.
    try {
        decodeString<NoteVisibility>("public");
        ADD_FAILURE() << "decoded an unknown visibility";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    }
    // A JSON number is rejected as well and is not converted to text or taken as the position of a
    // case.
    EXPECT_THROW(JsonReader(QJsonValue(3)).toRawEnum<SyncStatus>(), DecodingError);
}

// Each status has an icon name, a short label and a longer sentence. The table is written by hand,
// so a new status is not covered here until a row is added; the count of statuses is pinned by the
// raw value test.
TEST(NoteEnums, SyncStatusTextsAndSymbols)
{
    struct Case {
        SyncStatus status;
        const char* icon;
        const char* shortLabel;
        const char* display;
    };
    const Case cases[] = {
        { SyncStatus::local, "icloud.slash", "Local only", "Not synced, local only" },
        { SyncStatus::syncing, "arrow.triangle.2.circlepath", "Syncing...", "Syncing with cloud" },
        { SyncStatus::synced, "checkmark.icloud", "Synced", "Synced with cloud" },
        { SyncStatus::conflict, "exclamationmark.icloud", "Conflict", "Sync conflict, needs resolution" },
        { SyncStatus::failed, "xmark.icloud", "Sync failed", "Sync failed, will retry" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iconName(c.status), QString::fromUtf8(c.icon));
        EXPECT_EQ(shortLabel(c.status), QString::fromUtf8(c.shortLabel));
        EXPECT_EQ(displayText(c.status), QString::fromUtf8(c.display));
    }
}

TEST(NoteEnums, ShareFormatsReasonsAndBlockers)
{
    EXPECT_EQ(fileExtension(NoteShareFormat::markdown), u"md");
    EXPECT_EQ(fileExtension(NoteShareFormat::plainText), u"txt");
    // Plain text and transcript share the extension "txt". Only the suffix below keeps two exports
    // of the same note from getting the same file name.
    EXPECT_EQ(fileExtension(NoteShareFormat::transcript), u"txt");
    EXPECT_EQ(contentTypeIdentifier(NoteShareFormat::markdown), u"net.daringfireball.markdown");
    EXPECT_EQ(contentTypeIdentifier(NoteShareFormat::transcript), u"public.plain-text");
    // The bytes are the UTF-8 form of an em dash. The blank after \x94 also ends the hex escape,
    // which would otherwise take in any hex digit that follows.
    EXPECT_EQ(fileNameSuffix(NoteShareFormat::transcript), QString::fromUtf8(" \xE2\x80\x94 Transcript"));
    EXPECT_TRUE(fileNameSuffix(NoteShareFormat::plainText).isEmpty());
    EXPECT_FALSE(fromRaw<NoteShareFormat>(u"PlainText"));

    EXPECT_EQ(label(NoteRevisionReason::bodySave), u"Text edit");
    EXPECT_EQ(label(NoteRevisionReason::titleSave), u"Title edit");
    EXPECT_EQ(label(NoteRevisionReason::restore), u"Restore point");

    // These sentences are compared whole, so a change of wording or punctuation must be made here
    // too. There is one for each blocker a note can report before an AI request.
    EXPECT_EQ(userMessage(AIRequestSyncBlocker::noteNotSynced),
        u"Syncing note before using AI. Please try again in a moment.");
    EXPECT_EQ(userMessage(AIRequestSyncBlocker::recordingNotSynced),
        u"Syncing recording before using AI. Please try again in a moment.");
    EXPECT_EQ(userMessage(AIRequestSyncBlocker::transcriptionInProgress),
        u"Transcription is still in progress. AI will be available when it finishes syncing.");
    // The two adjacent literals join into one string, so the blank before the closing quote is
    // needed to separate "using" from "AI."
    EXPECT_EQ(userMessage(AIRequestSyncBlocker::localTrimPending),
        u"This recording has local trim changes that are not synced yet. Re-transcribe or restore it before using "
        u"AI.");
}
