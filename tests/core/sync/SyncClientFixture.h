#pragma once

#include "core/net/NetworkMonitor.h"
#include "core/sync/SyncClient.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestHome.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

// A network path the test sets by emitting `pathChanged` itself.
class FakeNetworkMonitor final : public NetworkMonitor {
public:
    void start() override { started = true; }
    bool started = false;
};

// A sync client over a private home: separate standard and account defaults
// files, an in-memory keychain, a fake clock and network path, and a fake
// server for its requests. `makeClient`
// builds it again, as a new process would, over the same files.
class SyncClientFixture : public ::testing::Test {
protected:
    SyncClientFixture()
        : standard(home.configHome() + QStringLiteral("/standard.json"))
        , account(home.configHome() + QStringLiteral("/account.json"))
    {
        makeClient();
    }

    SyncClient::Options options()
    {
        SyncClient::Options o;
        o.defaults = &standard;
        o.accountDefaults = &account;
        o.networkMonitor = &monitor;
        o.clock = &clock;
        o.network = &network;
        return o;
    }

    SyncClient& makeClient()
    {
        client.reset();
        client = std::make_unique<SyncClient>(options());
        return *client;
    }

    void signIn(const QString& token) { keychain.put(KeychainHelper::accessTokenAccount, token.toUtf8()); }

    TestHome home;
    UserDefaults standard;
    UserDefaults account;
    ScopedKeychain keychain;
    FakeClock clock;
    FakeNetworkMonitor monitor;
    FakeHttpServer server;
    QNetworkAccessManager network; // gone before the server stops
    std::unique_ptr<SyncClient> client;
};

} // namespace corvane::test
