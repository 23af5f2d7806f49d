/*
 * Drives WorkspaceStore over a fake service and checks its lists, selection, flags, signals and
 * the default workspace id it hands to a callback. The fake logs each call as text and passes it
 * to the script of that operation, which settles it from queued answers or parks it. Tests
 * therefore either queue answers and run a call to its end, or start calls, change the store
 * meanwhile and release the answers by hand to produce overlaps and late arrivals. A call that
 * nobody answers never finishes, so every request an operation makes needs its answer. The last
 * fixture replaces the recording callback with the real sync client.
 */
#include "app/server/WorkspaceStore.h"
#include "core/async/Promise.h"
#include "core/sync/SyncClient.h"
#include "core/transcription-types/APIError.h"
#include "core/util/UuidString.h"
#include "tests/core/sync/SyncClientFixture.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace corvane::test {
namespace {

using Role = APIWorkspaceResponseDto::Role;
using Type = APIWorkspaceResponseDto::Type;

// The answers of one operation: scripted ones settle a call at once, and a
// call without one waits until the test settles it.
template <typename T> class Script {
public:
    // Queues a promise that is already resolved. Answers are taken in the order they were queued,
    // one per call, so one left over would go to a later call.
    void answer(T value)
    {
        Promise<T> promise;
        promise.resolve(std::move(value));
        m_scripted.push_back(promise);
    }
    // The error is copied into the promise and thrown from the co_await in call(), so it reaches
    // the store as a failed request would.
    void fail(const APIError& error)
    {
        Promise<T> promise;
        promise.reject(std::make_exception_ptr(error));
        m_scripted.push_back(promise);
    }
    // The body runs as soon as it is called, up to its first suspension, so promises are claimed
    // in call order even before a test awaits the task. Copies of a promise share one state:
    // resolving the copy kept in m_waiting resumes the coroutine awaiting its own.
    QCoro::Task<T> call()
    {
        Promise<T> promise;
        if (m_scripted.empty()) {
            m_waiting.push_back(promise);
        } else {
            promise = m_scripted.front();
            m_scripted.pop_front();
        }
        const T value = co_await promise;
        co_return value;
    }
    // Settles the oldest waiting call.
    void release(T value) { next().resolve(std::move(value)); }
    void releaseFailure(const APIError& error) { next().reject(std::make_exception_ptr(error)); }
    size_t waiting() const { return m_waiting.size(); }

private:
    // Removes the promise before the caller settles it, because settling may resume store code
    // that calls the same operation again. Throwing on an empty queue turns a release that comes
    // too early into a test failure.
    Promise<T> next()
    {
        if (m_waiting.empty())
            throw std::runtime_error("no call is waiting");
        Promise<T> promise = m_waiting.front();
        m_waiting.pop_front();
        return promise;
    }

    std::deque<Promise<T>> m_scripted;
    // Unsettled promises, oldest first. A later answer() does not reach them, as it only feeds
    // calls still to come; they need release() or releaseFailure().
    std::deque<Promise<T>> m_waiting;
};

// Each override logs its arguments before taking an answer, so a call that fails or is still
// parked is in the log as well. This lets tests prove which workspace a request named and that a
// refused operation sent nothing further.
class FakeWorkspaceService : public WorkspaceServicing {
public:
    QCoro::Task<QList<APIWorkspaceResponseDto>> list() override
    {
        calls << QStringLiteral("list");
        return lists.call();
    }
    QCoro::Task<APIWorkspaceResponseDto> get(QUuid workspaceId) override
    {
        calls << QStringLiteral("get ") + workspaceId.toString();
        return gets.call();
    }
    QCoro::Task<APIWorkspaceResponseDto> create(
        QString name, APICreateWorkspaceDto::DefaultNoteScope defaultNoteScope) override
    {
        calls << QStringLiteral("create %1 %2").arg(name, toRaw(defaultNoteScope));
        return creates.call();
    }
    QCoro::Task<APIWorkspaceResponseDto> update(QUuid workspaceId, std::optional<QString> name,
        std::optional<APIUpdateWorkspaceDto::DefaultNoteScope> defaultNoteScope) override
    {
        // A dash stands for an omitted argument, so a scope-only update reads "update {id} -
        // personal" and can be told from one that sends a name.
        calls << QStringLiteral("update %1 %2 %3")
                     .arg(workspaceId.toString(), name.value_or(QStringLiteral("-")),
                         defaultNoteScope ? toRaw(*defaultNoteScope) : QStringLiteral("-"));
        return updates.call();
    }
    QCoro::Task<QList<APIMemberResponseDto>> listMembers(QUuid workspaceId) override
    {
        calls << QStringLiteral("listMembers ") + workspaceId.toString();
        return memberLists.call();
    }
    QCoro::Task<APIInviteResponseDto> invite(QUuid workspaceId, QString email, APIInviteMemberDto::Role role) override
    {
        calls << QStringLiteral("invite %1 %2 %3").arg(workspaceId.toString(), email, toRaw(role));
        return invites.call();
    }
    QCoro::Task<APIMemberResponseDto> updateMember(
        QUuid workspaceId, QUuid memberId, APIUpdateMemberDto::Role role) override
    {
        calls << QStringLiteral("updateMember %1 %2 %3").arg(workspaceId.toString(), memberId.toString(), toRaw(role));
        return memberUpdates.call();
    }
    // The interface returns no value, but a script must hold one, so a bool stands in and is
    // dropped here. A scripted failure still passes through the co_await to the store.
    QCoro::Task<> removeMember(QUuid workspaceId, QUuid memberId) override
    {
        calls << QStringLiteral("removeMember %1 %2").arg(workspaceId.toString(), memberId.toString());
        QCoro::Task<bool> removing = removals.call();
        co_await std::move(removing);
    }
    QCoro::Task<APIAcceptInviteResponseDto> acceptInvite(QString token) override
    {
        calls << QStringLiteral("accept ") + token;
        return accepts.call();
    }

    // One log for all operations, in call order, which is what lets a test check the sequence
    // accept, list, listMembers.
    QStringList calls;
    Script<QList<APIWorkspaceResponseDto>> lists;
    Script<APIWorkspaceResponseDto> gets;
    Script<APIWorkspaceResponseDto> creates;
    Script<APIWorkspaceResponseDto> updates;
    Script<QList<APIMemberResponseDto>> memberLists;
    Script<APIInviteResponseDto> invites;
    Script<APIMemberResponseDto> memberUpdates;
    Script<bool> removals;
    Script<APIAcceptInviteResponseDto> accepts;
};

// Pads n with zeros to twelve decimal digits: uuid(7) ends in "000000000007". The padding matters
// because a text of the wrong length would parse to the null id, and all such ids would compare
// equal.
QUuid uuid(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

APIWorkspaceResponseDto workspace(int n, Type type = Type::team, bool isDefault = false, Role role = Role::owner)
{
    APIWorkspaceResponseDto w;
    w.id = uuid(n);
    w.name = QStringLiteral("W%1").arg(n);
    w.type = type;
    w.isDefault = isDefault;
    w.role = role;
    return w;
}

// Personal and default at once, so it is a candidate for the published default id and is left out
// of the team workspaces.
APIWorkspaceResponseDto personal(int n) { return workspace(n, Type::personal, true); }

// Members use ids from 100, their users from 200 and invitations from 300, so with small n no two
// kinds share an id. The store's member operations go by the record id: member(1) is addressed as
// uuid(101), not as its user 201.
APIMemberResponseDto member(int n, APIMemberResponseDto::Role role = APIMemberResponseDto::Role::member)
{
    APIMemberResponseDto m;
    m.id = uuid(100 + n);
    m.userID = uuid(200 + n);
    m.role = role;
    return m;
}

APIInviteResponseDto invitation(int n)
{
    APIInviteResponseDto i;
    i.id = uuid(300 + n);
    i.email = QStringLiteral("user%1@example.com").arg(n);
    return i;
}

// Keeps order and duplicates, so comparing the result checks both.
QList<QUuid> ids(const auto& records)
{
    QList<QUuid> out;
    for (const auto& r : records)
        out << r.id;
    return out;
}

class WorkspaceStoreTest : public ::testing::Test {
protected:
    WorkspaceStoreTest()
        : service(std::make_shared<FakeWorkspaceService>())
        , store(service, [this](const std::optional<QUuid>& id) { published << id; })
    {
    }

    // Loads `list`, selects workspace `n` and loads `members` for it.
    void showWorkspace(const QList<APIWorkspaceResponseDto>& list, int n, const QList<APIMemberResponseDto>& members)
    {
        service->lists.answer(list);
        runTask(store.loadWorkspaces());
        // Selecting empties the member list, so the members have to be loaded after it. The reload
        // alone would have selected the first workspace of the list.
        store.selectWorkspace(uuid(n));
        service->memberLists.answer(members);
        runTask(store.loadMembers());
    }

    // Returns the APIError a task ends with, so a test can compare it. Another exception type
    // passes through, and a task that succeeds throws here, so a missing failure can't go
    // unnoticed.
    template <typename T> APIError failureOf(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const APIError& error) {
            return error;
        }
        throw std::runtime_error("the operation did not fail");
    }

    // The order matters: the store is built last, from the service, and its callback appends to
    // `published`, which must exist before the store and outlive it.
    std::shared_ptr<FakeWorkspaceService> service;
    QList<std::optional<QUuid>> published;
    WorkspaceStore store;
};

TEST_F(WorkspaceStoreTest, AnEmptyListLeavesNothingSelectedAndNoDefault)
{
    service->lists.answer({});
    runTask(store.loadWorkspaces());
    EXPECT_TRUE(store.workspaces().isEmpty());
    EXPECT_FALSE(store.selectedWorkspaceId());
    EXPECT_TRUE(store.members().isEmpty());
    EXPECT_TRUE(store.pendingInvites().isEmpty());
    EXPECT_FALSE(store.isLoading());
    // One entry holding no id, not an empty list: the store reports the lack of a default instead
    // of staying silent.
    EXPECT_EQ(published, (QList<std::optional<QUuid>> { std::nullopt }));
}

TEST_F(WorkspaceStoreTest, ReloadsKeepAPresentSelectionAndReplaceAMissingOne)
{
    showWorkspace({ personal(1), workspace(2) }, 2, { member(1) });
    service->invites.answer(invitation(1));
    // Inviting reloads the members as well, so it needs an answer from both scripts. The second
    // member shows up in the list checked further down.
    service->memberLists.answer({ member(1), member(2) });
    runTask(store.inviteMember(QStringLiteral("user1@example.com"), APIInviteMemberDto::Role::member));
    ASSERT_EQ(ids(store.pendingInvites()), QList { uuid(301) });

    // Still listed: members and invitations stay.
    service->lists.answer({ workspace(3), personal(1), workspace(2) });
    // Workspace 2 moves from second place to last, which shows that the selection is kept by id
    // and not by position.
    runTask(store.loadWorkspaces());
    EXPECT_EQ(store.selectedWorkspaceId(), uuid(2));
    EXPECT_EQ(ids(store.members()), (QList { uuid(101), uuid(102) }));
    EXPECT_EQ(ids(store.pendingInvites()), QList { uuid(301) });

    // Gone: the first of the list, whatever its type, with both emptied.
    service->lists.answer({ personal(1), workspace(3) });
    runTask(store.loadWorkspaces());
    EXPECT_EQ(store.selectedWorkspaceId(), uuid(1));
    EXPECT_TRUE(store.members().isEmpty());
    EXPECT_TRUE(store.pendingInvites().isEmpty());
    // Members are never loaded by a reload.
    EXPECT_EQ(service->calls.count(QStringLiteral("listMembers ") + uuid(1).toString()), 0);
}

TEST_F(WorkspaceStoreTest, EveryListAssignmentPublishesTheFirstDefaultWorkspace)
{
    // Traced in order: the first entry flagged as default is 2, then 2 again, then the team
    // workspace 3 because it now stands ahead of 2, and finally none.
    const QList<QList<APIWorkspaceResponseDto>> lists {
        { workspace(1), personal(2), workspace(3, Type::team, true) },
        { workspace(1), personal(2), workspace(3, Type::team, true) }, // unchanged, published again
        { workspace(3, Type::team, true), personal(2) }, // the type is not looked at
        { workspace(1) },
    };
    for (const auto& list : lists) {
        service->lists.answer(list);
        runTask(store.loadWorkspaces());
    }
    EXPECT_EQ(published, (QList<std::optional<QUuid>> { uuid(2), uuid(2), uuid(3), std::nullopt }));

    // A failed load empties the list, so the default goes too.
    service->lists.answer({ personal(2) });
    runTask(store.loadWorkspaces());
    service->lists.fail(APIError::notAuthenticated());
    runTask(store.loadWorkspaces());
    // The first four entries belong to the loop above; the rest are the good load of workspace 2
    // and the failed one after it.
    EXPECT_EQ(published.mid(4), (QList<std::optional<QUuid>> { uuid(2), std::nullopt }));
}

TEST_F(WorkspaceStoreTest, AFailedLoadClearsEverythingAndTheNextLoadClearsTheError)
{
    showWorkspace({ personal(1), workspace(2) }, 2, { member(1) });
    service->invites.answer(invitation(1));
    service->memberLists.answer({ member(1) });
    runTask(store.inviteMember(QStringLiteral("a@b.c"), APIInviteMemberDto::Role::admin));

    service->lists.fail(APIError::notAuthenticated());
    // A failed load ends normally and leaves its error in errorMessage. The direct member and
    // workspace operations differ: they throw to their caller.
    runTask(store.loadWorkspaces());
    EXPECT_TRUE(store.workspaces().isEmpty());
    EXPECT_FALSE(store.selectedWorkspaceId());
    EXPECT_TRUE(store.members().isEmpty());
    EXPECT_TRUE(store.pendingInvites().isEmpty());
    EXPECT_EQ(store.errorMessage(), QStringLiteral("Not authenticated"));
    EXPECT_FALSE(store.isLoading());

    QList<std::optional<QString>> errorsSeen;
    // Connected after the failure, so only the next load is recorded. The single empty entry means
    // that the error is cleared once and a successful load sets nothing afterwards.
    QObject::connect(&store, &WorkspaceStore::errorMessageChanged, [&] { errorsSeen << store.errorMessage(); });
    service->lists.answer({ workspace(2) });
    runTask(store.loadWorkspaces());
    EXPECT_EQ(errorsSeen, (QList<std::optional<QString>> { std::nullopt }));
    EXPECT_EQ(store.selectedWorkspaceId(), uuid(2));

    // A failed member load sets the error but keeps the invitations.
    service->invites.answer(invitation(2));
    service->memberLists.fail(APIError::serviceError(500, QStringLiteral("down")));
    // The invitation itself succeeds and only the member reload behind it fails, so the call does
    // not throw. Invitation 301 went with the failed workspace load, leaving 302 alone.
    runTask(store.inviteMember(QStringLiteral("a@b.c"), APIInviteMemberDto::Role::member));
    EXPECT_TRUE(store.members().isEmpty());
    EXPECT_EQ(ids(store.pendingInvites()), QList { uuid(302) });
    EXPECT_EQ(store.errorMessage(), QStringLiteral("Service error (500): down"));
}

TEST_F(WorkspaceStoreTest, OverlappingLoadsKeepTheFlagsUpUntilTheLastEnds)
{
    QList<bool> loadingSeen;
    QObject::connect(&store, &WorkspaceStore::isLoadingChanged, [&] { loadingSeen << store.isLoading(); });
    // Both loads start here and park in the script before either is awaited, which is what makes
    // them overlap.
    QCoro::Task<> first = store.loadWorkspaces();
    QCoro::Task<> second = store.loadWorkspaces();
    ASSERT_EQ(service->lists.waiting(), 2u);
    service->lists.release({ workspace(1) });
    runTask(std::move(first));
    EXPECT_TRUE(store.isLoading());
    service->lists.release({ workspace(2) });
    runTask(std::move(second));
    EXPECT_FALSE(store.isLoading());
    // Starting the second load signals again although the value stays true, while the end of the
    // first signals nothing; only the last end brings the flag down.
    EXPECT_EQ(loadingSeen, (QList { true, true, false }));
    // The later answer wins.
    EXPECT_EQ(ids(store.workspaces()), QList { uuid(2) });

    store.selectWorkspace(uuid(2));
    QCoro::Task<> membersA = store.loadMembers();
    QCoro::Task<> membersB = store.loadMembers();
    // The older load fails while the newer one is still under way. The flag must stay up, and the
    // failure must not keep the newer answer from filling the list.
    service->memberLists.releaseFailure(APIError::connectionLost());
    runTask(std::move(membersA));
    EXPECT_TRUE(store.isLoadingMembers());
    service->memberLists.release({ member(1) });
    runTask(std::move(membersB));
    EXPECT_FALSE(store.isLoadingMembers());
    EXPECT_EQ(ids(store.members()), QList { uuid(101) });
}

TEST_F(WorkspaceStoreTest, AnswersForAWorkspaceNoLongerSelectedAreDropped)
{
    showWorkspace({ workspace(1), workspace(2) }, 1, { member(1), member(2) });

    // A member list that arrives after the switch.
    QCoro::Task<> loading = store.loadMembers();
    // The load for workspace 1 is still parked, so its answer arrives when workspace 2 is
    // selected. Taking it over would show member 109 under the wrong workspace.
    store.selectWorkspace(uuid(2));
    service->memberLists.release({ member(9) });
    runTask(std::move(loading));
    EXPECT_TRUE(store.members().isEmpty());
    // Dropping the answer must still end the load, or the flag would stay up for good.
    EXPECT_FALSE(store.isLoadingMembers());
    EXPECT_FALSE(store.errorMessage());

    service->memberLists.answer({ member(3) });
    runTask(store.loadMembers());
    ASSERT_EQ(ids(store.members()), QList { uuid(103) });

    // A role change, a removal and an invitation sent for workspace 2, answered after a switch back to 1.
    QCoro::Task<APIMemberResponseDto> updating = store.updateMemberRole(uuid(103), APIUpdateMemberDto::Role::admin);
    QCoro::Task<> removing = store.removeMember(uuid(103));
    QCoro::Task<APIInviteResponseDto> inviting
        = store.inviteMember(QStringLiteral("a@b.c"), APIInviteMemberDto::Role::member);
    store.selectWorkspace(uuid(1));
    service->memberLists.answer({ member(1) });
    // Workspace 1 gets its own members before the late answers are released, so there is a list
    // they could spoil. An update for an unlisted member is normally appended, and here 103 must
    // not be.
    runTask(store.loadMembers());
    service->memberUpdates.release(member(3, APIMemberResponseDto::Role::admin));
    service->removals.release(true);
    // No member list is scripted for this one: a reload after the dropped invitation would be left
    // waiting and the task would not finish.
    service->invites.release(invitation(1));
    // The caller still receives the server's answer; only the store's lists ignore it.
    EXPECT_EQ(runTask(std::move(updating)).role, APIMemberResponseDto::Role::admin);
    runTask(std::move(removing));
    EXPECT_EQ(runTask(std::move(inviting)).id, uuid(301));
    EXPECT_EQ(ids(store.members()), QList { uuid(101) });
    EXPECT_TRUE(store.pendingInvites().isEmpty());
    // Every request still named the workspace selected when it started.
    EXPECT_TRUE(service->calls.contains(
        QStringLiteral("updateMember %1 %2 admin").arg(uuid(2).toString(), uuid(103).toString())));
    EXPECT_TRUE(
        service->calls.contains(QStringLiteral("removeMember %1 %2").arg(uuid(2).toString(), uuid(103).toString())));
}

TEST_F(WorkspaceStoreTest, MemberOperationsChangeTheSelectedWorkspacesLists)
{
    // Member 101 is listed twice on purpose, to tell apart operations on the first match from
    // those on every match.
    showWorkspace({ workspace(1) }, 1, { member(1), member(2), member(1) });

    service->memberUpdates.answer(member(1, APIMemberResponseDto::Role::admin));
    runTask(store.updateMemberRole(uuid(101), APIUpdateMemberDto::Role::admin));
    ASSERT_EQ(store.members().size(), 3);
    EXPECT_EQ(store.members()[0].role, APIMemberResponseDto::Role::admin);
    // An update replaces the first match only, so the second 101 keeps its old role.
    EXPECT_EQ(store.members()[2].role, APIMemberResponseDto::Role::member);

    // Unknown to the list: appended.
    service->memberUpdates.answer(member(7));
    runTask(store.updateMemberRole(uuid(107), APIUpdateMemberDto::Role::member));
    EXPECT_EQ(ids(store.members()), (QList { uuid(101), uuid(102), uuid(101), uuid(107) }));

    service->removals.answer(true);
    runTask(store.removeMember(uuid(101)));
    // Removal takes out both entries of 101: the list 101, 102, 101, 107 becomes 102, 107.
    EXPECT_EQ(ids(store.members()), (QList { uuid(102), uuid(107) }));

    // A refused request changes nothing.
    service->removals.fail(APIError::serviceError(403, QStringLiteral("Forbidden")));
    EXPECT_EQ(failureOf(store.removeMember(uuid(102))).statusCode(), 403);
    EXPECT_EQ(store.members().size(), 2);
    // A refused member operation is reported by its exception alone, without touching
    // errorMessage.
    EXPECT_FALSE(store.errorMessage());

    APIWorkspaceResponseDto personalScope = workspace(1);
    personalScope.defaultNoteScope = APIWorkspaceResponseDto::DefaultNoteScope::personal;
    service->updates.answer(personalScope);
    // Only the scope is sent, hence the dash for the name in the log. The answer replaces the
    // entry with the same id in the list.
    runTask(store.updateWorkspace(APIUpdateWorkspaceDto::DefaultNoteScope::personal));
    EXPECT_EQ(store.workspaces(), QList { personalScope });
    EXPECT_EQ(service->calls.last(), QStringLiteral("update %1 - personal").arg(uuid(1).toString()));
}

// The four changing operations fail before they reach the service, whereas loading members without
// a selection is no error and just ends.
TEST_F(WorkspaceStoreTest, WithoutASelectionNothingIsSent)
{
    const APIError none = APIError::invalidParameters(QStringLiteral("No workspace selected"));
    EXPECT_EQ(failureOf(store.inviteMember(QStringLiteral("a@b.c"), APIInviteMemberDto::Role::member)), none);
    EXPECT_EQ(failureOf(store.updateMemberRole(uuid(101), APIUpdateMemberDto::Role::admin)), none);
    EXPECT_EQ(failureOf(store.removeMember(uuid(101))), none);
    EXPECT_EQ(failureOf(store.updateWorkspace(APIUpdateWorkspaceDto::DefaultNoteScope::workspace)), none);
    EXPECT_EQ(none.errorDescription(), QStringLiteral("Invalid parameters: No workspace selected"));

    int memberSignals = 0;
    QObject::connect(&store, &WorkspaceStore::membersChanged, [&] { ++memberSignals; });
    runTask(store.loadMembers());
    // The already empty list is assigned and signalled again, although no request was made.
    EXPECT_EQ(memberSignals, 1);
    EXPECT_FALSE(store.isLoadingMembers());
    EXPECT_TRUE(service->calls.isEmpty());
}

TEST_F(WorkspaceStoreTest, CreatingAppendsAndSelectsTheNewWorkspace)
{
    showWorkspace({ personal(1) }, 1, { member(1) });
    service->creates.answer(workspace(5));
    // The caller passes only a name; the log below shows that the store adds the workspace scope
    // itself.
    EXPECT_EQ(runTask(store.createWorkspace(QStringLiteral("Design"))).id, uuid(5));
    EXPECT_EQ(service->calls.last(), QStringLiteral("create Design workspace"));
    EXPECT_EQ(ids(store.workspaces()), (QList { uuid(1), uuid(5) }));
    EXPECT_EQ(store.selectedWorkspaceId(), uuid(5));
    // The new selection drops the old members and does not load new ones: no answer is scripted,
    // and the create call still finished.
    EXPECT_TRUE(store.members().isEmpty());

    service->creates.fail(APIError::serviceError(409, QStringLiteral("Taken")));
    EXPECT_EQ(failureOf(store.createWorkspace(QStringLiteral("Design"))).statusCode(), 409);
    EXPECT_EQ(store.workspaces().size(), 2);
    EXPECT_EQ(store.selectedWorkspaceId(), uuid(5));
}

TEST_F(WorkspaceStoreTest, AcceptingJoinsReloadsAndSelects)
{
    APIAcceptInviteResponseDto accepted;
    accepted.workspaceID = uuid(7);

    // Blank tokens never leave.
    EXPECT_EQ(failureOf(store.acceptInvite(QStringLiteral(" \n\t "))),
        APIError::invalidParameters(QStringLiteral("Invite token is empty")));
    // Checked before anything is scripted, so the blank token is known to be refused locally.
    EXPECT_TRUE(service->calls.isEmpty());

    // Listed after the reload: selected, members loaded.
    service->accepts.answer(accepted);
    service->lists.answer({ personal(1), workspace(7) });
    service->memberLists.answer({ member(1) });
    EXPECT_EQ(runTask(store.acceptInvite(QStringLiteral("  tok \n"))).workspaceID, uuid(7));
    // The token is trimmed before it is sent. The list has to be reloaded ahead of the selection,
    // because whether workspace 7 needs a separate fetch depends on it.
    EXPECT_EQ(service->calls,
        (QStringList { QStringLiteral("accept tok"), QStringLiteral("list"),
            QStringLiteral("listMembers ") + uuid(7).toString() }));
    EXPECT_EQ(store.selectedWorkspaceId(), uuid(7));
    EXPECT_EQ(ids(store.members()), QList { uuid(101) });

    // Missing from the reloaded list: fetched, appended at the end, selected.
    service->calls.clear();
    service->accepts.answer(accepted);
    service->lists.answer({ personal(1) });
    service->gets.answer(workspace(7));
    service->memberLists.answer({ member(2) });
    // Starts with 7 selected. The reload returns only 1, so the selection falls back to 1; then 7
    // is fetched, appended and selected, and its members are loaded.
    runTask(store.acceptInvite(QStringLiteral("tok")));
    EXPECT_EQ(ids(store.workspaces()), (QList { uuid(1), uuid(7) }));
    EXPECT_EQ(store.selectedWorkspaceId(), uuid(7));
    EXPECT_EQ(ids(store.members()), QList { uuid(102) });
    // Workspace 7 is not a default, so appending it leaves 1 as the published id.
    EXPECT_EQ(published.last(), uuid(1));

    // The fetch fails: the caller hears it, the reloaded state stays.
    service->accepts.answer(accepted);
    service->lists.answer({ personal(1) });
    service->gets.fail(APIError::serviceError(404, QStringLiteral("Not found")));
    EXPECT_EQ(failureOf(store.acceptInvite(QStringLiteral("tok"))).statusCode(), 404);
    EXPECT_EQ(ids(store.workspaces()), QList { uuid(1) });
    // The reload had already moved the selection to 1, the only workspace listed, and the failed
    // fetch does not undo that.
    EXPECT_EQ(store.selectedWorkspaceId(), uuid(1));

    // A refused accept changes nothing.
    service->calls.clear();
    service->accepts.fail(APIError::serviceError(410, QStringLiteral("Expired")));
    EXPECT_EQ(failureOf(store.acceptInvite(QStringLiteral("tok"))).statusCode(), 410);
    // The sequence stops at the accept request, with no reload after it.
    EXPECT_EQ(service->calls, QStringList { QStringLiteral("accept tok") });
    EXPECT_EQ(ids(store.workspaces()), QList { uuid(1) });
}

TEST_F(WorkspaceStoreTest, DerivedViewsFollowTheSelectionAndRoles)
{
    const APIWorkspaceResponseDto defaultTeam = workspace(1, Type::team, true, Role::member);
    const APIWorkspaceResponseDto admin = workspace(2, Type::team, false, Role::admin);
    const APIWorkspaceResponseDto plain = workspace(3, Type::team, false, Role::member);
    store.setWorkspaces({ defaultTeam, personal(4), admin, plain });
    // Being a team workspace is not enough: workspace 1 is flagged as default and is left out, as
    // is the personal one.
    EXPECT_EQ(ids(store.teamWorkspaces()), (QList { uuid(2), uuid(3) }));

    struct Case {
        std::optional<QUuid> selected;
        std::optional<QUuid> active;
        bool canManage;
    };
    // A selected team workspace is the active one, default or not; anything else falls back to the
    // first entry of teamWorkspaces(), which is 2. Managing then follows the role there: 2 is held
    // as admin, while 1 and 3 are held as plain member.
    const Case cases[] = {
        { std::nullopt, uuid(2), true },
        { uuid(1), uuid(1), false }, // a default team workspace is active while selected
        { uuid(4), uuid(2), true }, // personal selected: the first team workspace
        { uuid(3), uuid(3), false }, { uuid(9), uuid(2), true }, // not in the list
    };
    for (const Case& c : cases) {
        store.setSelectedWorkspaceId(c.selected);
        const auto active = store.activeWorkspace();
        EXPECT_EQ(active ? std::optional(active->id) : std::nullopt, c.active);
        EXPECT_EQ(store.canManageActiveWorkspace(), c.canManage);
        // Without the right to manage, the requested role is lowered to member.
        EXPECT_EQ(store.effectiveInviteRole(APIInviteMemberDto::Role::admin),
            c.canManage ? APIInviteMemberDto::Role::admin : APIInviteMemberDto::Role::member);
    }
    // Depends on the last case of the loop, which left the unlisted id 9 selected.
    EXPECT_FALSE(store.selectedWorkspace());

    // With no team workspace to fall back on, there is a selected workspace but no active one, so
    // nothing can be managed and even an owner role is lowered to member.
    store.setWorkspaces({ personal(4) });
    store.setSelectedWorkspaceId(uuid(4));
    EXPECT_EQ(store.selectedWorkspace(), personal(4));
    EXPECT_FALSE(store.activeWorkspace());
    EXPECT_FALSE(store.canManageActiveWorkspace());
    EXPECT_EQ(store.effectiveInviteRole(APIInviteMemberDto::Role::owner), APIInviteMemberDto::Role::member);
}

TEST_F(WorkspaceStoreTest, EveryAssignmentIsSignalledEvenWithoutAChange)
{
    QStringList seen;
    // The lambdas run directly while the signal is emitted, so `seen` holds the true order of
    // emission.
    QObject::connect(&store, &WorkspaceStore::selectedWorkspaceIdChanged, [&] { seen << "selected"; });
    QObject::connect(&store, &WorkspaceStore::membersChanged, [&] { seen << "members"; });
    QObject::connect(&store, &WorkspaceStore::pendingInvitesChanged, [&] { seen << "invites"; });
    QObject::connect(&store, &WorkspaceStore::workspacesChanged, [&] { seen << "workspaces"; });
    store.selectWorkspace(std::nullopt);
    store.selectWorkspace(std::nullopt);
    store.setWorkspaces({});
    // Selecting nothing twice gives the same three signals each time. Assigning the empty list
    // adds only its own, since there is no selection to replace.
    EXPECT_EQ(seen, (QStringList { "selected", "members", "invites", "selected", "members", "invites", "workspaces" }));
    // Only the list assignment publishes a default id; the two selections do not.
    EXPECT_EQ(published.size(), 1);
}

// The store over the real sync client and its account defaults.
class WorkspaceStoreSyncTest : public SyncClientFixture {
protected:
    std::shared_ptr<FakeWorkspaceService> service = std::make_shared<FakeWorkspaceService>();
    // The callback looks up `client` when it is called. That member belongs to the base fixture,
    // so it is built before the store and destroyed after it.
    WorkspaceStore store { service,
        [this](const std::optional<QUuid>& id) { client->setPersonalDefaultWorkspaceId(id); } };
};

TEST_F(WorkspaceStoreSyncTest, TheSyncClientLearnsTheDefaultWorkspaceOfTheSignedInUser)
{
    // Stored with blanks, capitals and a newline; the owner key checked below must hold the
    // trimmed, lower-case form.
    account.setString(SyncClient::userEmailKey, QStringLiteral("  Kim@Example.COM\n"));
    service->lists.answer({ workspace(1), personal(2) });
    runTask(store.loadWorkspaces());
    EXPECT_EQ(client->personalDefaultWorkspaceId(), uuid(2));
    EXPECT_EQ(account.string(SyncClient::personalDefaultWorkspaceIdKey), uuidString(uuid(2)));
    EXPECT_EQ(account.string(SyncClient::personalDefaultWorkspaceOwnerKey), QStringLiteral("kim@example.com"));

    // Another account signs in on this machine: the stored id is not theirs.
    account.setString(SyncClient::userEmailKey, QStringLiteral("lee@example.com"));
    // The id is withheld because the owner saved with it no longer matches the current address,
    // not because a new value was published.
    EXPECT_FALSE(client->personalDefaultWorkspaceId());

    service->lists.fail(APIError::notAuthenticated());
    runTask(store.loadWorkspaces());
    // The failed load publishes an empty default, which removes both keys, even though they were
    // saved under the previous account.
    EXPECT_FALSE(account.contains(SyncClient::personalDefaultWorkspaceIdKey));
    EXPECT_FALSE(account.contains(SyncClient::personalDefaultWorkspaceOwnerKey));
}

} // namespace
} // namespace corvane::test
