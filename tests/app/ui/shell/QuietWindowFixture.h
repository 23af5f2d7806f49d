/*
 * Builds main windows on demand over the fixture's own context and stores, with stub service
 * callbacks that finish at once.
 */
#pragma once

#include "app/meetings/MeetingEditStore.h"
#include "app/ui/shell/MainAppView.h"
#include "core/model/OrganizationStore.h"
#include "tests/app/ui/library/LibraryFixture.h"

#include <memory>

namespace corvane::test {

// The main window over a real store whose services do nothing: no sync, no
// account, no welcome note, so the window shows only the test's notes.
class QuietWindowFixture : public LibraryFixture {
protected:
    // The window is handed addresses of fixture members, so a test must let go of it before the
    // fixture is destroyed; a local in the test body does. Two windows made in one test share the
    // same context and stores.
    std::unique_ptr<MainAppView> makeWindow()
    {
        MainAppView::Dependencies deps;
        deps.context = &context();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.clock = &clock;
        deps.organization = &organization;
        deps.meetingEdits = &meetingEdits;
        auto& s = deps.services;
        s.scheduleSync = [](ModelContext&, const SyncTarget&) {};
        s.syncNow = [](ModelContext&, const SyncTarget&) {};
        s.refreshPendingCount = [](ModelContext&) {};
        s.startPeriodicSync = [](ModelContext&, double) {};
        // The bare co_return makes this lambda a coroutine; without it, control would run off the
        // end with no Task to return.
        s.syncPersonal = [](ModelContext&) -> QCoro::Task<> { co_return; };
        s.installProviders = [](ModelContext&) {};
        s.prepareRootStore = []() -> QCoro::Task<> { co_return; };
        s.loadHistory = []() -> QCoro::Task<> { co_return; };
        s.repairRecordingPaths = [](ModelContext&) {};
        s.recoverServerSubmissions = [](ModelContext&) -> QCoro::Task<> { co_return; };
        s.createWelcomeNoteIfNeeded = [](ModelContext&) { return std::shared_ptr<Note>(); };
        s.hasAccessToken = [] { return false; };
        s.fillEditorPool = [] {};
        return std::make_unique<MainAppView>(std::move(deps));
    }

    // Base classes are constructed before members, so defaults() and clock are ready here.
    OrganizationStore organization { defaults(), clock };
    MeetingEditStore meetingEdits { defaults() };
};

} // namespace corvane::test
