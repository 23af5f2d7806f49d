/*
 * Checks the workspace API client from both ends: its invitation parsers are called directly over
 * tables of links and pasted text, and its request methods run as coroutines against a fake HTTP
 * server. A request test registers canned answers by method and path, drives the call with
 * runTask, then compares both the decoded result and the request the server recorded. The fixture
 * signs in before each test by saving a token pair, so a signed-out test must clear it first. The
 * recorded requests pile up during a test, and the checks depend on how many there are.
 */
#include "app/server/WorkspaceService.h"
#include "app/server/HTTPClient.h"
#include "core/transcription-types/APIError.h"
#include "tests/app/server/APIFixture.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/RunTask.h"

#include <functional>

namespace corvane::test {
namespace {

const QUuid kWorkspace(QStringLiteral("{5e0b7a3c-7f34-4c1e-9d1a-2b8f0e6a4c11}"));
const QUuid kMember(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
// Ids are expected in upper case in request paths, although the JSON answers carry them in lower
// case; QUuids parsed from either form compare equal.
const char* const kWorkspacePath = "/workspaces/5E0B7A3C-7F34-4C1E-9D1A-2B8F0E6A4C11";

// Both values are substituted in a single pass, so a "%2" inside the id would stay as it is.
// Neither is JSON-escaped: a quote or backslash in an argument would break the document.
QByteArray workspaceJSON(const char* id, const char* name)
{
    return QStringLiteral(R"({"id": "%1", "name": "%2", "type": "team", "isDefault": false,
        "defaultNoteScope": "workspace", "role": "owner", "memberCount": 3,
        "createdAt": "2025-03-01T09:30:12Z", "updatedAt": "2025-03-01T09:30:12Z"})")
        .arg(QLatin1String(id), QLatin1String(name))
        .toUtf8();
}

// The id is kMember in text form and the role is admin; the listMembers and updateMember cases
// rely on one each.
const QByteArray kMemberJSON = R"({"id": "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
    "userId": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "email": "kim@example.com", "role": "admin",
    "status": "active", "createdAt": "2025-03-01T09:30:12Z"})";
// The role differs from the admin role the invite case sends; that case compares only the link.
const QByteArray kInviteJSON = R"({"id": "11111111-2222-3333-4444-555555555555", "email": "kim@example.com",
    "role": "member", "status": "pending", "inviteUrl": "https://corvane.app/workspace-invites/tok"})";
const QByteArray kAcceptJSON
    = R"({"workspaceId": "5e0b7a3c-7f34-4c1e-9d1a-2b8f0e6a4c11", "role": "member", "status": "active"})";

// The two entry points differ in what they do without a token: parseInviteURL takes a parsed link
// and gives nothing, while inviteToken takes raw text and may return that text itself when it is
// no link.
TEST(WorkspaceInviteTokens, LinksAndPastedTextGiveTheTokenTheRulesFindFirst)
{
    struct Case {
        const char* link;
        // std::nullopt means that no token may be found, which is distinct from an empty string.
        std::optional<QString> token;
    };
    // The order of steps shows in the rows. "%20abc%0A" decodes to a blank, abc and a newline, so
    // trimming has to follow decoding. "x%2Fy" must be split off before it is decoded, or the
    // token would come out as "x" instead of "x/y".
    const Case links[] = {
        // Query items in order, values decoded and trimmed.
        { "https://corvane.app/join?token=%20abc%0A", "abc" },
        { "https://corvane.app/join?inviteToken=b&token=a", "b" },
        { "https://corvane.app/join?other=x&token=a&inviteToken=b", "a" },
        // An empty item ends the query's say; the path decides.
        { "https://corvane.app/join?token=&inviteToken=b", std::nullopt },
        { "https://corvane.app/workspace-invites/p?token=%20%20&inviteToken=b", "p" },
        // The component after "workspace-invites", as it stands.
        { "https://corvane.app/workspace-invites/abc/accept", "abc" },
        { "https://corvane.app/a/workspace-invites/x%2Fy", "x/y" },
        { "https://corvane.app/workspace-invites", std::nullopt },
        { "https://corvane.app/workspace-invites/", std::nullopt },
        // Our own links: the host names the kind, "accept" is skipped.
        { "corvane://workspace-invite/abc", "abc" },
        { "corvane://workspace-invites/accept/abc", "abc" },
        { "corvane://workspace-invite/accept/abc/def", "abc" },
        { "corvane://workspace-invite", std::nullopt },
        { "corvane://workspace-invite/accept", std::nullopt },
        { "corvane://settings/abc", std::nullopt },
        { "https://corvane.app/abc", std::nullopt },
    };
    for (const Case& c : links)
        EXPECT_EQ(WorkspaceService::parseInviteURL(QUrl(QString::fromUtf8(c.link))), c.token) << c.link;

    // Text is trimmed before it is judged, so a link with blanks around it is still read as a
    // link. The mailto row shows that any scheme counts, not just web links, while "two words" has
    // none and passes through whole.
    const Case pasted[] = {
        { "  abc \n", "abc" },
        { " \t\n ", std::nullopt },
        { "", std::nullopt },
        { " https://corvane.app/workspace-invites/abc/accept ", "abc" },
        { "corvane://workspace-invite?token=xyz", "xyz" },
        // A link without a token never becomes the token itself.
        { "https://corvane.app/settings", std::nullopt },
        { "mailto:kim@example.com", std::nullopt },
        { "tok-9_Z", "tok-9_Z" },
        { "two words", "two words" },
    };
    for (const Case& c : pasted)
        EXPECT_EQ(WorkspaceService::inviteToken(QString::fromUtf8(c.link)), c.token) << c.link;
}

class WorkspaceServiceTest : public APITest {
protected:
    WorkspaceServiceTest() { client.saveTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1")); }

    // Throws instead of using ASSERT_EQ, which can only be used in functions returning void; the
    // exception fails the calling test. It suits only tests that have sent exactly one request so
    // far.
    FakeHttpServer::Request onlyRequest() const
    {
        const auto requests = server.requests();
        if (requests.size() != 1)
            throw std::runtime_error("expected one request, got " + std::to_string(requests.size()));
        return requests.front();
    }

    // Construction follows this order and destruction reverses it: the keychain is in place before
    // the client exists and outlasts it, and the service is handed a client that is already built.
    ScopedKeychain keychain;
    HTTPClient client;
    WorkspaceService service { client };
};

// Routes are registered once for the whole table, then every case makes one call and is matched
// against the one request it added.
TEST_F(WorkspaceServiceTest, EachOperationSendsItsRequestAndReturnsTheAnswer)
{
    // B is listed before A, so sorting by name anywhere on the way would fail the order check in
    // the list case.
    const QByteArray list = "{\"items\": [" + workspaceJSON("5e0b7a3c-7f34-4c1e-9d1a-2b8f0e6a4c11", "B") + ", "
        + workspaceJSON("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "A") + "]}";
    const std::string workspace = kWorkspacePath;
    const std::string member = workspace + "/members/0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    server.on("GET", "/workspaces", [&](auto&) { return FakeHttpServer::Response::json(200, list); });
    server.on("POST", "/workspaces", [](auto&) {
        return FakeHttpServer::Response::json(201, workspaceJSON("5e0b7a3c-7f34-4c1e-9d1a-2b8f0e6a4c11", "New"));
    });
    // The get case and both update cases share this answer. The route therefore says nothing about
    // the method, which is checked on the recorded request instead.
    server.on("*", workspace, [](auto&) {
        return FakeHttpServer::Response::json(200, workspaceJSON("5e0b7a3c-7f34-4c1e-9d1a-2b8f0e6a4c11", "B"));
    });
    server.on("GET", workspace + "/members",
        [](auto&) { return FakeHttpServer::Response::json(200, "{\"items\": [" + kMemberJSON + "]}"); });
    server.on("POST", workspace + "/invites", [](auto&) { return FakeHttpServer::Response::json(201, kInviteJSON); });
    server.on("PATCH", member, [](auto&) { return FakeHttpServer::Response::json(200, kMemberJSON); });
    // A 204 has no body, so removeMember must finish without trying to decode one.
    server.on("DELETE", member, [](auto&) { return FakeHttpServer::Response::text(204, {}); });
    server.on("POST", "/workspace-invites/tok/accept",
        [](auto&) { return FakeHttpServer::Response::json(200, kAcceptJSON); });

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string method;
        std::string target;
        const char* body; // nullptr: no body
    };
    const Case cases[] = {
        { "list",
            [&] {
                const auto items = runTask(service.list());
                // A failed ASSERT_EQ leaves only this lambda, which keeps the indexing below
                // within bounds; the loop still goes on to check the request.
                ASSERT_EQ(items.size(), 2);
                EXPECT_EQ(items[0].name, "B");
                EXPECT_EQ(items[1].name, "A");
            },
            "GET", "/workspaces", nullptr },
        { "get", [&] { EXPECT_EQ(runTask(service.get(kWorkspace)).id, kWorkspace); }, "GET", workspace, nullptr },
        { "create",
            [&] {
                EXPECT_EQ(
                    runTask(service.create(QStringLiteral("New"), APICreateWorkspaceDto::DefaultNoteScope::workspace))
                        .name,
                    "New");
            },
            "POST", "/workspaces", R"({"name": "New", "defaultNoteScope": "workspace"})" },
        { "update with only a scope",
            [&] {
                // An argument left out must leave its key out too: the expected object holds
                // defaultNoteScope alone, not a null name beside it.
                runTask(service.update(kWorkspace, std::nullopt, APIUpdateWorkspaceDto::DefaultNoteScope::personal));
            },
            "PATCH", workspace, R"({"defaultNoteScope": "personal"})" },
        { "update with only a name", [&] { runTask(service.update(kWorkspace, QStringLiteral("B"), std::nullopt)); },
            "PATCH", workspace, R"({"name": "B"})" },
        { "listMembers", [&] { EXPECT_EQ(runTask(service.listMembers(kWorkspace)).value(0).id, kMember); }, "GET",
            workspace + "/members", nullptr },
        { "invite",
            [&] {
                EXPECT_EQ(runTask(service.invite(
                                      kWorkspace, QStringLiteral("kim@example.com"), APIInviteMemberDto::Role::admin))
                              .inviteURL,
                    "https://corvane.app/workspace-invites/tok");
            },
            "POST", workspace + "/invites", R"({"email": "kim@example.com", "role": "admin"})" },
        { "updateMember",
            [&] {
                EXPECT_EQ(runTask(service.updateMember(kWorkspace, kMember, APIUpdateMemberDto::Role::admin)).role,
                    APIMemberResponseDto::Role::admin);
            },
            "PATCH", member, R"({"role": "admin"})" },
        { "removeMember", [&] { runTask(service.removeMember(kWorkspace, kMember)); }, "DELETE", member, nullptr },
        { "acceptInvite",
            [&] { EXPECT_EQ(runTask(service.acceptInvite(QStringLiteral("tok"))).workspaceID, kWorkspace); }, "POST",
            "/workspace-invites/tok/accept", nullptr },
    };
    // Number of requests already checked, and so the index of the next one. For the second case it
    // is 1: the server must hold two requests, and requests[1] is examined.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        const auto requests = server.requests();
        // Catches a call that sent nothing as well as one that sent twice. It ends the test, since
        // every later index would be off.
        ASSERT_EQ(requests.size(), seen + 1);
        const FakeHttpServer::Request& request = requests[seen++];
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("Authorization"), "Bearer access-1");
        // Both sides are parsed first, so the spacing in the table need not match the bytes sent.
        if (c.body)
            EXPECT_EQ(reparsed(*parseJSON(request.body)), reparsed(json(c.body)));
        else
            EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
    }
}

TEST_F(WorkspaceServiceTest, TheInvitationTokenTravelsAsOneEncodedSegment)
{
    // The route is written decoded, while the recorded target below keeps its escapes. Sent raw,
    // the slash would split the token into two segments, "?" would start a query and "#" a
    // fragment; the "%" becomes "%25", so "%e" is not read as an escape.
    server.on("POST", "/workspace-invites/a/b?c#d%e f/accept",
        [](auto&) { return FakeHttpServer::Response::json(200, kAcceptJSON); });
    EXPECT_EQ(runTask(service.acceptInvite(QStringLiteral("a/b?c#d%e f"))).workspaceID, kWorkspace);
    EXPECT_EQ(onlyRequest().target, "/workspace-invites/a%2Fb%3Fc%23d%25e%20f/accept");
}

TEST_F(WorkspaceServiceTest, TheSignInGateTestsPresenceOnlyAndServerErrorsPassThrough)
{
    server.on("GET", "/workspaces", [](auto&) { return FakeHttpServer::Response::json(200, R"({"items": []})"); });
    client.clearTokens();
    try {
        runTask(service.list());
        // Without this line a call that succeeds would leave the try block quietly and the test
        // would pass.
        ADD_FAILURE() << "signed out, yet the list was fetched";
    } catch (const APIError& error) {
        EXPECT_EQ(error, APIError::notAuthenticated());
    }
    EXPECT_THROW(runTask(service.removeMember(kWorkspace, kMember)), APIError);
    EXPECT_THROW(runTask(service.acceptInvite(QStringLiteral("tok"))), APIError);
    // The three calls above failed before anything was sent. The onlyRequest check further down
    // also relies on this count being zero.
    EXPECT_EQ(server.requestCount(), 0u);

    // An empty token is a session; the server decides.
    client.saveTokens(QString(), QStringLiteral("refresh-1"));
    EXPECT_TRUE(runTask(service.list()).isEmpty());
    // The server sees "Bearer " with its trailing space trimmed.
    EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer");

    server.on(
        "GET", kWorkspacePath, [](auto&) { return FakeHttpServer::Response::json(404, R"({"message": "gone"})"); });
    try {
        // This must come after the onlyRequest check, which throws once a second request is
        // recorded. The empty token is still in place, so the 404 really comes from the server and
        // not from the sign-in check.
        runTask(service.get(kWorkspace));
        ADD_FAILURE() << "a 404 answer was taken as a workspace";
    } catch (const APIStatusError& error) {
        EXPECT_EQ(error.statusCode(), 404);
    }
}

} // namespace
} // namespace corvane::test
