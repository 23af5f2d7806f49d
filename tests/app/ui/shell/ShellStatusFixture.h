/*
 * Builds the real main window content on top of the library fixture, with substitutes for the
 * desktop's motion setting, the network monitor and the sync server. The constructor wires one
 * sync client to these substitutes. A test then prepares any state it needs and calls
 * showContent(), which creates the view, hands it the stores and puts the content on screen. The
 * alert states are process-wide singletons, so they are cleared at both ends of a test.
 */
#pragma once

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/meetings/MeetingEditStore.h"
#include "app/models/ErrorAlertState.h"
#include "app/recording/RecordingAlertState.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "core/model/OrganizationStore.h"
#include "core/net/NetworkMonitor.h"
#include "core/sync/SyncClient.h"
#include "core/util/Localized.h"
#include "platform/desktop/DesktopAnimations.h"
#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/support/FakeSyncServer.h"

#include <QNetworkAccessManager>
#include <QTest>

namespace corvane::test {

class ShellStatusMotion final : public DesktopAnimations {
public:
    bool reduceMotion() override
    {
        // Counts each query, so a test can tell whether the setting was consulted; reduce is read
        // afresh each time and may be flipped midway.
        ++asked;
        return reduce;
    }
    bool reduce = false;
    int asked = 0;
};

class ShellStatusNetwork final : public NetworkMonitor {
public:
    // Does nothing, so starting the monitor begins no watching of the machine's real network.
    void start() override { }
};

// The real main window content over a store in a private home, with its own
// sync client (state set directly), a fake clock and the desktop's motion
// setting in the test's hands. The shared alert states start and end empty.
class ShellStatusFixture : public LibraryFixture {
protected:
    ShellStatusFixture()
    {
        resetAlerts();
        SyncClient::Options o;
        // Both roles share one store, the same one setWatermark() writes to.
        o.defaults = &defaults();
        o.accountDefaults = &defaults();
        o.networkMonitor = &network;
        o.clock = &clock;
        o.network = &manager;
        // A sync started from the interface reaches the fake server only.
        o.baseURLProvider = [this] { return server.baseUrl(); };
        o.accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        sync = std::make_unique<SyncClient>(o);
    }
    ~ShellStatusFixture() override
    {
        // The content was built on *window, so it has to go before the window does.
        content.reset();
        window.reset();
        resetAlerts();
    }

    static void resetAlerts()
    {
        ErrorAlertState::shared().dismiss();
        RecordingAlertState::shared().setPresented(false);
        RecordingAlertState::shared().setCurrent(std::nullopt);
    }

    MainAppWindowContent& showContent()
    {
        MainAppView::Dependencies deps;
        deps.context = &context();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.clock = &clock;
        deps.organization = &organization;
        deps.meetingEdits = &meetingEdits;
        window = std::make_unique<MainAppView>(std::move(deps));
        SidebarServices services;
        services.sync = sync.get();
        services.animations = &motion;
        content = std::make_unique<MainAppWindowContent>(*window, services, NotesLibraryServices {});
        content->resize(1100, 720);
        content->show();
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value: a
        // timeout fails the test but the content is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        return *content;
    }

    // Passing nullopt removes the key altogether instead of storing an empty date.
    void setWatermark(const std::optional<QDateTime>& at)
    {
        if (at)
            defaults().setDate(SyncClient::lastSyncTimestampKey, *at);
        else
            defaults().remove(SyncClient::lastSyncTimestampKey);
    }

    OrganizationStore organization { defaults(), clock };
    MeetingEditStore meetingEdits { defaults() };
    FakeSyncServer server;
    ShellStatusMotion motion;
    ShellStatusNetwork network;
    QNetworkAccessManager manager;
    // Declared after the server, network and manager it points to, so it is destroyed before them.
    std::unique_ptr<SyncClient> sync;
    std::unique_ptr<MainAppView> window;
    std::unique_ptr<MainAppWindowContent> content;
};

} // namespace corvane::test
