#pragma once

#include "app/server/generated/APIConfiguration.h"
#include "core/json/JSONCodec.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace corvane::test {

inline JSONValue json(const char* text)
{
    auto value = parseJSON(QByteArray(text));
    if (!value)
        throw std::runtime_error(std::string("bad fixture: ") + text);
    return *value;
}

// Compared as parsed JSON: key order and number spelling carry no meaning.
inline JSONValue reparsed(const JSONValue& value) { return *parseJSON(writeJSON(value)); }

inline JSONValue without(const JSONValue& object, const QString& key)
{
    JSONObject members = object.toObject();
    members.erase(key);
    return JSONValue(std::move(members));
}

inline JSONValue with(const JSONValue& object, const QString& key, JSONValue value)
{
    JSONObject members = object.toObject();
    members.insert_or_assign(key, std::move(value));
    return JSONValue(std::move(members));
}

template <typename T> DecodingError decodeError(const JSONValue& value)
{
    try {
        T::decode(value);
    } catch (const DecodingError& error) {
        return error;
    }
    throw std::runtime_error("decoding succeeded");
}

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
