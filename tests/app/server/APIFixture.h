#pragma once

#include "app/server/generated/APIConfiguration.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace corvane::test {

// A private home, the shared REST client pointed at a fake server for every
// environment, the client's notices captured, and no session.
class APITest : public ::testing::Test {
protected:
    APITest()
    {
        API::setOutputWriter([this](const QString& line) { lines << line; });
        API::setBaseURLResolver([this](APIEnvironment) { return server.baseUrl(); });
        API::setClient(nullptr);
        resetSession();
    }
    ~APITest() override
    {
        // Kept-alive connections would hold the fake server's shutdown.
        API::network().clearConnectionCache();
        API::setClient(nullptr);
        API::setBaseURLResolver({});
        API::setOutputWriter({});
        resetSession();
    }

    static void resetSession()
    {
        AuthDelegate::shared().accessToken.reset();
        AuthDelegate::shared().onTokenRefreshNeeded = {};
    }

    TestHome home;
    FakeHttpServer server;
    QStringList lines;
};

} // namespace corvane::test
