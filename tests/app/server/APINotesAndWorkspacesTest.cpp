/*
 * Checks how note, workspace and sync records are read from JSON and written back, and how the
 * request builders fill in method, path, query and body. The record tests start from a sample that
 * decodes, change it with the fixture's helpers, which return altered copies, and decode the
 * result, so that a refusal can be traced to the changed key. The builder test compares request
 * values without sending them. The last test alone uses the fixture's fake server, to see that a
 * few of these requests and records survive the trip.
 */
#include "app/server/generated/APINotes.h"
#include "app/server/generated/APISync.h"
#include "app/server/generated/APIWorkspaces.h"
#include "tests/app/server/APIFixture.h"
#include "tests/support/RunTask.h"

#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

// Decodes as it stands, and must go on doing so, since many checks alter one key of it and expect
// a refusal. It has neither "recordings" nor "transcriptions", which lets a test tell a missing
// list from an empty one.
const char* const kNote = R"({
    "id": "11111111-2222-3333-4444-555555555555", "userId": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
    "scope": "personal", "visibility": "private", "createdByUserId": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
    "isFavorite": false, "tags": ["a"], "title": "T", "userNotes": "", "transcriptionText": "",
    "createdAt": "2025-03-01T09:30:12.345Z", "modifiedAt": "2025-03-01T09:30:12Z"})";

const char* const kRecording = R"({"id": "11111111-2222-3333-4444-555555555556",
    "noteId": "11111111-2222-3333-4444-555555555555", "filename": "a.m4a", "duration": 3, "fileSize": 10,
    "createdAt": "2025-03-01T09:30:12Z"})";

// Has no "text", which a returned transcription may lack.
const char* const kTranscription = R"({"id": "11111111-2222-3333-4444-555555555557", "originalFilename": "a.m4a",
    "enhancementQueued": false, "enhancedText": "Better.", "createdAt": "2025-03-01T09:30:12Z",
    "updatedAt": "2025-03-01T09:30:12Z"})";

// array({}) is a list that is present and empty, which is not the same as JSONValue(), a null.
JSONValue array(std::initializer_list<JSONValue> elements) { return JSONValue(JSONArray(elements)); }

// Catches DecodingError alone, so another kind of exception fails the test instead of passing for
// a refusal.
template <typename T> bool decodes(const JSONValue& value)
{
    try {
        T::decode(value);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

} // namespace

// A list that was not sent and a list that was sent empty must remain distinct through decoding,
// comparison and encoding. If they were merged, a reader could not tell "not included" from "there
// are none".
TEST(APINoteRecords, AbsentListsStayApartFromEmptyOnes)
{
    const JSONValue note = json(kNote);
    const APINoteResponseDto bare = APINoteResponseDto::decode(note);
    EXPECT_FALSE(bare.recordings);
    EXPECT_FALSE(bare.transcriptions);
    const JSONValue emptyLists = with(with(note, "recordings", array({})), "transcriptions", array({}));
    const APINoteResponseDto empty = APINoteResponseDto::decode(emptyLists);
    ASSERT_TRUE(empty.recordings);
    EXPECT_TRUE(empty.recordings->isEmpty());
    EXPECT_NE(bare, empty);
    // The absent list writes no key at all, while the empty one is written as [] below.
    EXPECT_EQ(bare.encode().find("recordings"), nullptr);
    const JSONValue written = empty.encode();
    EXPECT_EQ(*written.find("recordings"), array({}));
    EXPECT_EQ(*written.find("transcriptions"), array({}));
    EXPECT_EQ(APINoteResponseDto::decode(written), empty);
    // For an optional field an explicit null reads the same as a missing key.
    EXPECT_FALSE(APINoteResponseDto::decode(with(note, "workspaceId", JSONValue())).workspaceID);

    // "tags" is required on a returned note, optional in the create body.
    EXPECT_FALSE(decodes<APINoteResponseDto>(without(note, "tags")));
    // Decoding a body with just an id and writing it back gives one key, so the unset optional
    // fields are left out, not written as null.
    EXPECT_EQ(
        APICreateNoteDto::decode(json(R"({"id": "11111111-2222-3333-4444-555555555555"})")).encode().toObject().size(),
        1u);
}

// Recordings and transcriptions are tested inside a note, so a refusal also shows that a fault in
// a nested record fails the note around it.
TEST(APINoteRecords, FieldsAreReadExactly)
{
    const JSONValue note = json(kNote);
    const JSONValue recording = json(kRecording);
    const JSONValue transcription = json(kTranscription);
    const auto inRecording = [&](const JSONValue& r) { return with(note, "recordings", array({ r })); };
    const auto inNote = [&](const JSONValue& t) { return with(note, "transcriptions", array({ t })); };
    struct Case {
        const char* name;
        JSONValue value;
        bool decodes;
    };
    // Enum values are matched by case, so "Workspace" is refused. "userNotesRTF" is no substitute
    // for the required "userNotes", nor "isEnhancementQueued" for "enhancementQueued". "audioUrl"
    // is plain text, while "audioDownloadUrl" has to parse as a URL and fails on the blank in its
    // host. A file size must be whole, so 10.5 is refused, but the segment id of a returned
    // transcription may be 2.5.
    const Case cases[] = {
        { "scope Workspace", with(note, "scope", "Workspace"), false },
        { "visibility workspace", with(note, "visibility", "workspace"), true },
        { "userNotesRTF without userNotes", with(without(note, "userNotes"), "userNotesRTF", "x"), false },
        { "recording", inRecording(recording), true },
        { "odd audioUrl", inRecording(with(recording, "audioUrl", "not a link at all")), true },
        { "bad audioDownloadUrl", inRecording(with(recording, "audioDownloadUrl", "http://exa mple.com")), false },
        { "audioDownloadUrl", inRecording(with(recording, "audioDownloadUrl", "https://cdn.example.com/a.m4a")), true },
        { "recording without fileSize", inRecording(without(recording, "fileSize")), false },
        { "fractional fileSize", inRecording(with(recording, "fileSize", 10.5)), false },
        { "transcription", inNote(transcription), true },
        { "enhancementQueued null", inNote(with(transcription, "enhancementQueued", JSONValue())), false },
        { "isEnhancementQueued only",
            inNote(with(without(transcription, "enhancementQueued"), "isEnhancementQueued", false)), false },
        { "text null", inNote(with(transcription, "text", JSONValue())), true },
        { "segment without end",
            inNote(with(transcription, "segments", json(R"([{"id": 1, "start": 0, "text": "x"}])"))), false },
        { "segment id 2.5",
            inNote(with(transcription, "segments", json(R"([{"id": 2.5, "start": 0, "end": 1, "text": "x"}])"))),
            true },
    };
    // The loop uses EXPECT and prints the row's name, so one wrong row does not hide the others.
    for (const Case& c : cases)
        EXPECT_EQ(decodes<APINoteResponseDto>(c.value), c.decodes) << c.name;

    const APINoteResponseDto withRecording = APINoteResponseDto::decode(inRecording(recording));
    // The sample writes the duration as a whole 3; it is read into a floating-point field.
    EXPECT_EQ(withRecording.recordings->at(0).duration, 3.0);
    EXPECT_EQ(APINoteResponseDto::decode(inNote(transcription)).transcriptions->at(0).enhancedText,
        QStringLiteral("Better."));

    // Page numbers are whole; shares need both keys.
    const JSONValue page = json(R"({"items": [], "total": 0, "page": 1, "pages": 0, "limit": 50})");
    // An empty result has "page" 1 but "pages" 0, and that must decode.
    EXPECT_TRUE(decodes<APIPaginatedNotesResponseDto>(page));
    EXPECT_FALSE(decodes<APIPaginatedNotesResponseDto>(with(page, "total", 2.5)));
    EXPECT_FALSE(decodes<APIShareLinkResponseDto>(json(R"({"shareToken": "t"})")));
}

// A status may be missing or null, which both leave it unset, but an unknown spelling is an error
// and is not quietly treated as unset.
TEST(APINoteRecords, TranscriptionStatusIsExact)
{
    const JSONValue body = json(R"({"id": "11111111-2222-3333-4444-555555555555",
        "recordingId": "11111111-2222-3333-4444-555555555556", "text": "x"})");
    EXPECT_FALSE(APICreateTranscriptionDto::decode(with(body, "status", JSONValue())).status);
    EXPECT_FALSE(decodes<APICreateTranscriptionDto>(with(body, "status", "Completed")));
    // The create body needs a real "text", whereas the returned transcription above accepts null
    // there.
    EXPECT_FALSE(decodes<APICreateTranscriptionDto>(with(body, "text", JSONValue())));
    APICreateTranscriptionDto completed = APICreateTranscriptionDto::decode(body);
    // An unset status writes no key; once set, it is written in the lower-case form that decoding
    // expects.
    EXPECT_EQ(completed.encode().find("status"), nullptr);
    completed.status = APICreateTranscriptionDto::Status::completed;
    EXPECT_EQ(completed.encode().find("status")->toString(), QStringLiteral("completed"));
    // A segment id in the create body must be whole, unlike in a returned transcription, where 2.5
    // is accepted.
    EXPECT_FALSE(decodes<APICreateTranscriptionSegmentDto>(json(R"({"id": 2.5, "start": 0, "end": 1, "text": "x"})")));
}

// Records with similar fields have their own sets of values and their own rules for null, so a
// type shared between them would let wrong values through.
TEST(APIWorkspaceRecords, KindsAndStatusesStayApart)
{
    const JSONValue workspace = json(R"({"id": "11111111-2222-3333-4444-555555555555", "name": "Team", "type": "team",
        "isDefault": false, "defaultNoteScope": "workspace", "role": "admin", "memberCount": 3,
        "createdAt": "2025-03-01T09:30:12Z", "updatedAt": "2025-03-01T09:30:12Z"})");
    EXPECT_EQ(APIWorkspaceResponseDto::decode(workspace).memberCount, 3.0);
    // Member counts are read as floating-point numbers, so 2.5 passes here although it is refused
    // as the total of a page.
    EXPECT_EQ(APIWorkspaceResponseDto::decode(with(workspace, "memberCount", 2.5)).memberCount, 2.5);
    // The text "true" is not taken for a boolean.
    EXPECT_FALSE(decodes<APIWorkspaceResponseDto>(with(workspace, "isDefault", "true")));
    EXPECT_FALSE(decodes<APIWorkspaceResponseDto>(with(workspace, "defaultNoteScope", JSONValue())));
    // The first item is valid and the second has an unknown role; the one bad item fails the whole
    // list.
    EXPECT_FALSE(decodes<APIWorkspaceListResponseDto>(
        with(json(R"({"items": []})"), "items", array({ workspace, with(workspace, "role", "guest") }))));
    // In an update a null scope means unset, while the returned workspace above must have one.
    EXPECT_FALSE(APIUpdateWorkspaceDto::decode(json(R"({"defaultNoteScope": null})")).defaultNoteScope);
    // The first field is left unset and must not appear in the output, so the update names just
    // the key it changes.
    EXPECT_EQ(reparsed(APIUpdateWorkspaceDto { {}, APIUpdateWorkspaceDto::DefaultNoteScope::workspace }.encode()),
        json(R"({"defaultNoteScope": "workspace"})"));

    const JSONValue member = json(R"({"id": "11111111-2222-3333-4444-555555555555",
        "userId": "11111111-2222-3333-4444-555555555556", "role": "member", "status": "invited",
        "createdAt": "2025-03-01T09:30:12Z", "email": null})");
    EXPECT_FALSE(APIMemberResponseDto::decode(member).email);
    // "pending" is a status of an invite and not of a member; further down "invited" is refused
    // for an invite for the same reason.
    EXPECT_FALSE(decodes<APIMemberResponseDto>(with(member, "status", "pending")));
    const JSONValue invite = json(R"({"id": "11111111-2222-3333-4444-555555555555", "email": "a@b.c",
        "role": "member", "status": "pending", "inviteUrl": "not a link"})");
    // The link is kept as plain text and need not parse as a URL.
    EXPECT_EQ(APIInviteResponseDto::decode(invite).inviteURL, QStringLiteral("not a link"));
    EXPECT_FALSE(decodes<APIInviteResponseDto>(with(invite, "status", "invited")));
    // Key names are matched by case, so the C++ spelling "workspaceID" does not serve as the JSON
    // key.
    EXPECT_FALSE(decodes<APIAcceptInviteResponseDto>(json(R"({"workspaceID": "11111111-2222-3333-4444-555555555555",
        "role": "member", "status": "active"})")));
}

// Pushed and returned changes treat a missing "_deleted" differently. A pushed change reads
// missing or null as false and writes false back; a returned change leaves the flag unset and
// writes no key. A value that is not a boolean fails both.
TEST(APISyncRecords, DeletionFlagsKeepTheirPresence)
{
    const JSONValue pushedNote = json(R"({"id": "11111111-2222-3333-4444-555555555555",
        "modifiedAt": "2025-03-01T09:30:12Z"})");
    // The same two keys are enough for a pushed folder.
    const JSONValue pushedFolder = pushedNote;
    const JSONValue returnedFolder = json(R"({"id": "11111111-2222-3333-4444-555555555555", "scope": "workspace",
        "createdByUserId": "11111111-2222-3333-4444-555555555556", "name": "F", "icon": "folder", "colorHex": "FF0000",
        "sortOrder": 3, "createdAt": "2025-03-01T09:30:12Z", "modifiedAt": "2025-03-01T09:30:12Z"})");
    const JSONValue returnedNote = with(json(kNote), "createdByUserId", "11111111-2222-3333-4444-555555555556");

    // How each "_deleted" reads back and is written again: nullopt = fails.
    struct Row {
        std::optional<JSONValue> value; // nullopt: key missing
        // The inner optional is the flag as written back, and an inner one without a value means
        // that the key is not written.
        std::optional<std::optional<bool>> pushed; // outer nullopt: fails
        std::optional<std::optional<bool>> returned;
    };
    // The two kinds of empty must not be mixed up here. std::optional<bool>() fills the outer
    // optional with an empty inner one, meaning "decodes, but writes no key", while std::nullopt
    // leaves the outer one empty, meaning "fails". In the first column std::nullopt leaves the key
    // out and JSONValue() puts in a null.
    const Row rows[] = {
        { std::nullopt, std::optional<bool>(false), std::optional<bool>() },
        { JSONValue(), std::optional<bool>(false), std::optional<bool>() },
        { JSONValue(false), std::optional<bool>(false), std::optional<bool>(false) },
        { JSONValue(true), std::optional<bool>(true), std::optional<bool>(true) },
        { JSONValue("yes"), std::nullopt, std::nullopt },
    };
    const auto place = [](const JSONValue& base, const std::optional<JSONValue>& value) {
        return value ? with(base, "_deleted", *value) : base;
    };
    // Looks the key up before reading it, so that a missing flag is not mistaken for a written
    // false.
    const auto written = [](const JSONValue& encoded) -> std::optional<bool> {
        const JSONValue* flag = encoded.find("_deleted");
        return flag ? std::optional<bool>(flag->toBool()) : std::nullopt;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? writeJSON(*row.value).toStdString() : "missing");
        // For the row with the key missing, the pushed records must write false and the returned
        // ones nothing, though the base records are altered in the same way.
        if (row.pushed) {
            EXPECT_EQ(written(APINoteSyncChangeDto::decode(place(pushedNote, row.value)).encode()), *row.pushed);
            EXPECT_EQ(written(APIFolderSyncChangeDto::decode(place(pushedFolder, row.value)).encode()), *row.pushed);
        } else {
            // The text "yes" is refused outright; if it were read as false, a deletion could get
            // lost.
            EXPECT_FALSE(decodes<APINoteSyncChangeDto>(place(pushedNote, row.value)));
            EXPECT_FALSE(decodes<APIFolderSyncChangeDto>(place(pushedFolder, row.value)));
        }
        if (row.returned) {
            EXPECT_EQ(
                written(APINoteSyncResponseChangeDto::decode(place(returnedNote, row.value)).encode()), *row.returned);
            EXPECT_EQ(written(APIFolderSyncResponseChangeDto::decode(place(returnedFolder, row.value)).encode()),
                *row.returned);
        } else {
            EXPECT_FALSE(decodes<APINoteSyncResponseChangeDto>(place(returnedNote, row.value)));
            EXPECT_FALSE(decodes<APIFolderSyncResponseChangeDto>(place(returnedFolder, row.value)));
        }
    }
    // A pushed change with only its required keys writes exactly three.
    EXPECT_EQ(APINoteSyncChangeDto::decode(pushedNote).encode().toObject().size(), 3u);
    EXPECT_EQ(APIFolderSyncChangeDto::decode(pushedFolder).encode().toObject().size(), 3u);
    EXPECT_EQ(APIFolderSyncResponseChangeDto::decode(returnedFolder).sortOrder, 3.0);
    EXPECT_FALSE(decodes<APIFolderSyncResponseChangeDto>(with(returnedFolder, "icon", JSONValue())));
    // "team" is a type of workspace and not a scope, so a folder refuses it.
    EXPECT_FALSE(decodes<APIFolderSyncResponseChangeDto>(with(returnedFolder, "scope", "team")));

    // The envelope: one bad change fails the whole answer.
    const JSONValue answer = with(with(json(R"({"syncTimestamp": "2025-03-01T09:30:12Z", "conflictsResolved": 0,
        "totalNotes": 4, "scopeWorkspaceId": "x"})"),
                                      "changes", array({ returnedNote })),
        "folderChanges", array({ returnedFolder }));
    // "totalNotes" is 4 with a single change in the list, and "scopeWorkspaceId" is no UUID;
    // neither stops the answer from decoding.
    EXPECT_TRUE(decodes<APISyncResponseDto>(answer));
    EXPECT_FALSE(decodes<APISyncResponseDto>(without(answer, "conflictsResolved")));
    // The first change is valid and the second has a wrong scope.
    EXPECT_FALSE(decodes<APISyncResponseDto>(
        with(answer, "changes", array({ returnedNote, with(returnedNote, "scope", "team") }))));
    // "changes" is written even when it is empty, but "folderChanges" depends on presence: unset
    // writes no key and an empty list writes []. The unset first field leaves no trace either.
    const APISyncRequestDto bare { std::nullopt, {}, std::nullopt };
    EXPECT_EQ(reparsed(bare.encode()), json(R"({"changes": []})"));
    EXPECT_EQ(reparsed(APISyncRequestDto { std::nullopt, {}, QList<APIFolderSyncChangeDto> {} }.encode()),
        json(R"({"changes": [], "folderChanges": []})"));
}

// Nothing is sent here. A row pairs a built request with the method, path, query and presence of a
// body it must have.
TEST(APINoteBuilders, EveryOperationBuildsItsRequest)
{
    // The ids go into the paths as the text given, so these capitals must come out unchanged.
    const QString w = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    const QString n = QStringLiteral("11111111-2222-3333-4444-555555555555");
    const APICreateNoteDto create { QUuid::fromString(n), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {} };
    const APIUpdateNoteDto update {};
    const APISyncRequestDto sync { std::nullopt, {}, std::nullopt };
    using Q = std::optional<APIQueryItems>;
    struct Case {
        // Held as the common base type, so requests with different answer types fit into one
        // array; the fields compared below belong to that base.
        APIRequestBase request;
        const char* method;
        QString path;
        // {} stands for no query, which is not the same as a query without items.
        Q query;
        bool body;
    };
    // Query numbers are written with a decimal part, so 50 becomes "50.0", and an argument that is
    // not given adds no item: with no limit and page 2 the query is just page=2.0. The invite
    // token "a/b?c#d" is escaped to "a%2Fb%3Fc%23d", as its slash, question mark and hash would
    // otherwise split the path or end it early. An empty workspace id is not refused and leaves a
    // double slash in the path.
    const Case cases[] = {
        { Paths::WorkspacesController_list(), "GET", "/workspaces", {}, false },
        { Paths::WorkspacesController_create({ "Team", {} }), "POST", "/workspaces", {}, true },
        { Paths::WorkspacesController_get(w), "GET", "/workspaces/" + w, {}, false },
        { Paths::WorkspacesController_update(w, {}), "PATCH", "/workspaces/" + w, {}, true },
        { Paths::WorkspacesController_listMembers(w), "GET", "/workspaces/" + w + "/members", {}, false },
        { Paths::WorkspacesController_invite(w, { "a@b.c", {} }), "POST", "/workspaces/" + w + "/invites", {}, true },
        { Paths::WorkspacesController_updateMember(w, n, { APIUpdateMemberDto::Role::admin }), "PATCH",
            "/workspaces/" + w + "/members/" + n, {}, true },
        { Paths::WorkspacesController_removeMember(w, n), "DELETE", "/workspaces/" + w + "/members/" + n, {}, false },
        { Paths::WorkspaceInvitesController_accept("a/b?c#d"), "POST", "/workspace-invites/a%2Fb%3Fc%23d/accept", {},
            false },
        { Paths::NotesController_createNote(create), "POST", "/notes", {}, true },
        { Paths::NotesController_listNotes(50, 1), "GET", "/notes", Q({ { "limit", "50.0" }, { "page", "1.0" } }),
            false },
        { Paths::NotesController_getNote(n), "GET", "/notes/" + n, {}, false },
        { Paths::NotesController_updateNote(n, update), "PUT", "/notes/" + n, {}, true },
        { Paths::NotesController_deleteNote(n), "DELETE", "/notes/" + n, {}, false },
        { Paths::NotesController_hardDeleteNote(n), "DELETE", "/notes/" + n + "/permanent", {}, false },
        { Paths::NotesController_createShareLink(n), "POST", "/notes/" + n + "/share", {}, false },
        { Paths::NotesController_revokeShareLink(n), "DELETE", "/notes/" + n + "/share", {}, false },
        { Paths::ShareController_viewSharedNote("tok"), "GET", "/share/tok", {}, false },
        { Paths::WorkspaceNotesController_create(w, create), "POST", "/workspaces/" + w + "/notes", {}, true },
        { Paths::WorkspaceNotesController_list(w, std::nullopt, 2), "GET", "/workspaces/" + w + "/notes",
            Q(APIQueryItems { APIQueryItem { "page", "2.0" } }), false },
        { Paths::WorkspaceNotesController_get(w, n), "GET", "/workspaces/" + w + "/notes/" + n, {}, false },
        { Paths::WorkspaceNotesController_update(w, n, update), "PUT", "/workspaces/" + w + "/notes/" + n, {}, true },
        { Paths::WorkspaceNotesController_remove(w, n), "DELETE", "/workspaces/" + w + "/notes/" + n, {}, false },
        { Paths::WorkspaceNotesController_hardRemove(w, n), "DELETE", "/workspaces/" + w + "/notes/" + n + "/permanent",
            {}, false },
        { Paths::NotesController_sync(sync), "POST", "/notes/sync", {}, true },
        { Paths::WorkspaceNotesController_sync("", sync), "POST", "/workspaces//notes/sync", {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.operationId.toStdString());
        EXPECT_EQ(c.request.method, QByteArray(c.method));
        EXPECT_EQ(c.request.path, c.path);
        EXPECT_EQ(c.request.query, c.query);
        // Tests whether a body function is set, without calling it.
        EXPECT_EQ(bool(c.request.body), c.body);
    }
    // Listing with neither argument still has a query, though one without items, unlike the rows
    // that expect {}.
    EXPECT_EQ(Paths::NotesController_listNotes(std::nullopt, std::nullopt).query, APIQueryItems {});
    // An update with no fields set still has a body, and that body is an empty object.
    EXPECT_EQ(reparsed(Paths::NotesController_updateNote(n, update).body()), json("{}"));
}

// Repeats a few of the cases above over a real exchange, where the path as sent and the decoding
// of a received body can be checked.
TEST_F(APITest, NoteAndMemberCallsOnTheWire)
{
    server.on("DELETE", "/workspaces/W/members/M", [](const auto&) { return FakeHttpServer::Response::text(204, {}); });
    runTask(API::sendVoid(Paths::WorkspacesController_removeMember("W", "M")));

    // The transcription is put into the note's list, so the answer tests a nested record after a
    // full trip through text.
    const QByteArray note = writeJSON(with(json(kNote), "transcriptions", array({ json(kTranscription) })));
    server.on("GET", "/notes/N", [note](const auto&) { return FakeHttpServer::Response::json(200, note); });
    const APINoteResponseDto fetched = runTask(API::send(Paths::NotesController_getNote("N")));
    ASSERT_TRUE(fetched.transcriptions);
    EXPECT_EQ(fetched.transcriptions->at(0).enhancedText, QStringLiteral("Better."));

    // No route is set up for this path, so the server answers with an error status. The exception
    // is dropped because the check below needs just the request that arrived.
    try {
        runTask(API::send(Paths::WorkspaceInvitesController_accept("a/b?c#d")));
    } catch (const APIStatusError&) {
    }
    // The target is compared in its raw form: the escapes must arrive as they were built, neither
    // decoded to a slash nor escaped again to "%252F".
    EXPECT_EQ(server.requests().back().target, "/workspace-invites/a%2Fb%3Fc%23d/accept");

    // A number JSON cannot hold fails the send; nothing goes out.
    const size_t before = server.requestCount();
    APICreateNoteDto create {};
    // The NaN is the duration of a recording inside the list, so the encoder has to notice it in a
    // nested value and not just at the top of the body.
    create.recordings = QList<APICreateRecordingDto> { { QUuid::createUuid(), "a.m4a", std::nan(""), 1, {}, {}, {} } };
    EXPECT_THROW(runTask(API::send(Paths::NotesController_createNote(create))), JSONEncodingError);
    EXPECT_EQ(server.requestCount(), before);
}
