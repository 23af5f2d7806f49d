/*
 * Checks the generated API layer from JSON decoding up to the bytes of an HTTP request line. The
 * first tests drive the codecs directly: untyped JSON, then the record table, then chosen records
 * and number types, where each rejection must surface as a DecodingError. The builder tests look
 * at requests and query items in memory, before anything is sent. The last test sends requests
 * through API to the fixture's server and reads the recorded targets, so escaping is judged by
 * what arrives and not by what the builder holds.
 */
#include "app/server/generated/APIAuth.h"
#include "app/server/generated/APIRecordTable.h"
#include "app/server/generated/APIUsers.h"
#include "core/json/JSONCodec.h"
#include "platform/network/UrlError.h"
#include "tests/app/server/APIFixture.h"
#include "tests/support/RunTask.h"

using namespace corvane;
using namespace corvane::test;

// Null is rejected at any depth, and the error's path must lead to the exact element that held it.
TEST(AnyJSON, DecodesEveryShapeButNull)
{
    using O = AnyJSON::Object;
    struct Case {
        const char* text;
        // Left empty when decoding must fail; only then is failurePath looked at.
        std::optional<AnyJSON> expected;
        QStringList failurePath;
    };
    // In the sixth case the null sits at index 1 of the array under "a", so the path is "a", "1":
    // array positions appear in it as decimal text. A null at the top level has an empty path.
    const Case cases[] = {
        { R"({"a": 1})", AnyJSON::object(O { { "a", AnyJSON::number(1) } }), {} },
        { R"([true, "x"])", AnyJSON::array({ AnyJSON::boolean(true), AnyJSON::string("x") }), {} },
        { R"("1")", AnyJSON::string("1"), {} },
        { "2.5", AnyJSON::number(2.5), {} },
        { "null", std::nullopt, {} },
        { R"({"a": [1, null]})", std::nullopt, { "a", "1" } },
        { R"({"a": {"b": null}})", std::nullopt, { "a", "b" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.expected) {
            const AnyJSON value = Codec<AnyJSON>::decode(json(c.text), {});
            EXPECT_EQ(value, *c.expected);
            // Equal values must hash alike, or lookups in hashed containers would miss them.
            EXPECT_EQ(qHash(value), qHash(*c.expected));
            EXPECT_EQ(reparsed(Codec<AnyJSON>::encode(value)), json(c.text));
            continue;
        }
        try {
            Codec<AnyJSON>::decode(json(c.text), {});
            // Reached only when decode returned normally. Without it a null that decoded would let
            // the case pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.detail(), QStringLiteral("Invalid JSON value."));
            EXPECT_EQ(error.codingPath(), c.failurePath);
        }
    }
    // Numbers compare by value, so how the text spells them does not matter. The next two lines
    // check the opposite: values of different kinds stay unequal even where a loose conversion
    // would match them, such as 1 and true.
    EXPECT_EQ(Codec<AnyJSON>::decode(json("1"), {}), Codec<AnyJSON>::decode(json("1.0"), {}));
    EXPECT_NE(AnyJSON::number(1), AnyJSON::boolean(true));
    EXPECT_NE(AnyJSON::string("1"), AnyJSON::number(1));
    EXPECT_EQ(Codec<AnyJSON>::decode(json(R"({"a": 1})"), {}).toObject().at("a").kind(), AnyJSON::Kind::number);
}

// Every generated record: a full sample and its minimal form (required keys
// only) round-trip; each required key dropped or null fails naming it; each
// optional null reads absent and is left out when written again.
TEST(APIRecords, EveryRecordFollowsTheCodingRules)
{
    // An empty table would make the loop below pass without checking anything.
    ASSERT_FALSE(apiRecordTable().empty());
    for (const APIRecordInfo& record : apiRecordTable()) {
        SCOPED_TRACE(record.name);
        // The sample has to carry each declared key, in the form the encoder writes and with
        // values unlike the defaults, because the checks below compare against it directly. A UUID
        // in lower case, for example, would come back in upper case and fail the first comparison.
        const JSONValue sample = json(record.sampleJSON);
        // Decode-only records are checked through decoding alone.
        const auto decodeAndWrite = [&](const JSONValue& value) -> std::optional<JSONValue> {
            if (!record.roundTrip) {
                // The result is dropped on purpose: the call is made so that the value gets
                // decoded, and a DecodingError from it reaches the required-key checks just as one
                // from roundTrip does.
                record.sameRecord(value, value);
                return std::nullopt;
            }
            return record.roundTrip(value);
        };
        // Starts as the full sample and loses its optional and defaulted keys one by one.
        JSONValue minimal = sample;
        for (const APIRecordField& field : record.fields) {
            if (field.presence != APIRecordField::required)
                minimal = without(minimal, QString::fromUtf8(field.key));
        }
        if (const auto encoded = decodeAndWrite(sample)) {
            EXPECT_EQ(reparsed(*encoded), sample);
        }
        if (const auto encoded = decodeAndWrite(minimal)) {
            // Compared as records, not as JSON text: a defaulted field is written out even when
            // its key was missing, so the encoded form may hold more keys than the minimal input.
            EXPECT_TRUE(record.sameRecord(minimal, *encoded));
        }
        // A key the record does not declare is ignored, so a server may add fields without
        // breaking decoding.
        EXPECT_TRUE(record.sameRecord(sample, with(sample, "undeclaredKey", JSONValue(1))));
        for (const APIRecordField& field : record.fields) {
            const QString key = QString::fromUtf8(field.key);
            SCOPED_TRACE(field.key);
            switch (field.presence) {
            case APIRecordField::required:
                try {
                    decodeAndWrite(without(sample, key));
                    ADD_FAILURE() << "decoded without the key";
                } catch (const DecodingError& error) {
                    EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
                    EXPECT_EQ(error.key(), key);
                }
                try {
                    // A default JSONValue is null. The key is present here, so the error differs
                    // from the one for a missing key: valueNotFound, with the key in the coding
                    // path.
                    decodeAndWrite(with(sample, key, JSONValue()));
                    ADD_FAILURE() << "decoded a null";
                } catch (const DecodingError& error) {
                    EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
                    EXPECT_EQ(error.codingPath(), QStringList { key });
                }
                break;
            case APIRecordField::optional: {
                // Equality and hashing take in every field.
                EXPECT_FALSE(record.sameRecord(sample, without(sample, key)));
                // Null and a missing key must decode to equal records.
                EXPECT_TRUE(record.sameRecord(with(sample, key, JSONValue()), without(sample, key)));
                if (const auto again = decodeAndWrite(with(sample, key, JSONValue()))) {
                    EXPECT_EQ(again->find(key), nullptr);
                    EXPECT_EQ(reparsed(*again), reparsed(without(sample, key)));
                }
                break;
            }
            case APIRecordField::defaulted: {
                // Holds only while the sample's value differs from the default; a sample using the
                // default itself would compare equal and fail here.
                EXPECT_FALSE(record.sameRecord(sample, without(sample, key)));
                if (const auto again = decodeAndWrite(with(sample, key, JSONValue()))) {
                    // Unlike an optional field, a defaulted one is written again after a null. The
                    // next line then shows that null and a missing key give the same output.
                    ASSERT_NE(again->find(key), nullptr);
                    EXPECT_EQ(*decodeAndWrite(without(sample, key)), *again);
                }
                break;
            }
            }
        }
    }
}

// Pins the accepted spellings and the single form each is written in, then the near misses that
// must be refused.
TEST(APIRecords, DecodingIsExact)
{
    // The input deliberately avoids the written forms: a lower-case UUID, a date without
    // milliseconds, a date as a number and a null URL. The cases below each change one part of it,
    // apart from the last, which replaces it.
    const JSONValue user = json(R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "email": "a@example.com",
        "authProvider": "apple", "isActive": true, "createdAt": "2025-03-01T09:30:12Z",
        "updatedAt": 1700000000, "avatarUrl": null})");
    const APIUserResponseDto decoded = APIUserResponseDto::decode(user);
    EXPECT_EQ(decoded.authProvider, APIUserResponseDto::AuthProvider::apple);
    EXPECT_FALSE(decoded.avatarURL);
    EXPECT_FALSE(decoded.firstName);
    const JSONValue encoded = decoded.encode();
    EXPECT_EQ(encoded.find("id")->toString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(encoded.find("createdAt")->toString(), QStringLiteral("2025-03-01T09:30:12.000Z"));
    // A bare number is read as seconds since 1970 in UTC, so 1700000000 becomes 22:13:20 on 14
    // November 2023.
    EXPECT_EQ(encoded.find("updatedAt")->toString(), QStringLiteral("2023-11-14T22:13:20.000Z"));
    for (const char* key : { "firstName", "lastName", "avatarUrl" })
        EXPECT_EQ(encoded.find(key), nullptr) << key;

    struct Case {
        const char* name;
        JSONValue value;
        DecodingError::Kind kind;
        QStringList path;
    };
    // QUuid's own parser takes an id in braces, so that case needs a stricter check than a plain
    // QUuid conversion. A missing isActive has an empty path: the path names the enclosing object,
    // and the absent key is reported through key().
    const Case cases[] = {
        { "capitalised provider", with(user, "authProvider", "Apple"), DecodingError::Kind::dataCorrupted,
            { "authProvider" } },
        { "unknown provider", with(user, "authProvider", "github"), DecodingError::Kind::dataCorrupted,
            { "authProvider" } },
        { "id not a UUID", with(user, "id", "42"), DecodingError::Kind::dataCorrupted, { "id" } },
        { "id in braces", with(user, "id", "{6f9619ff-8b86-d011-b42d-00c04fc964ff}"),
            DecodingError::Kind::dataCorrupted, { "id" } },
        { "bad URL", with(user, "avatarUrl", "http://exa mple.com"), DecodingError::Kind::dataCorrupted,
            { "avatarUrl" } },
        { "date only", with(user, "createdAt", "2025-03-01"), DecodingError::Kind::dataCorrupted, { "createdAt" } },
        { "Bool as number", with(user, "isActive", 1), DecodingError::Kind::typeMismatch, { "isActive" } },
        { "missing isActive", without(user, "isActive"), DecodingError::Kind::keyNotFound, {} },
        { "not an object", json("[]"), DecodingError::Kind::typeMismatch, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodingError error = decodeError<APIUserResponseDto>(c.value);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.codingPath(), c.path);
    }
    // The digits are refused once they are a string, although the same value as a JSON number is a
    // valid date.
    EXPECT_EQ(decodeError<APIUserResponseDto>(with(user, "createdAt", "1700000000")).detail(),
        QStringLiteral("Expected ISO8601 date"));

    // Keys that differ from their fields are matched exactly.
    EXPECT_TRUE(APIInstallAttributionResponseDto::decode(json(R"({"matched": true})")).isMatched);
    EXPECT_EQ(
        decodeError<APIInstallAttributionResponseDto>(json(R"({"isMatched": true})")).key(), QStringLiteral("matched"));
    EXPECT_EQ(reparsed(APIInstallAttributionRequestDto { "device" }.encode()), json(R"({"deviceId": "device"})"));
    EXPECT_EQ(reparsed(APIRegisterDto { "e", "p", {}, {} }.encode()), json(R"({"email": "e", "password": "p"})"));
    EXPECT_EQ(APIRegisterDto({ "e", "p", "F", "L" }).encode().toObject().size(), 4u);
    // An update with no fields set encodes to an empty object, not to nulls for the untouched
    // names.
    EXPECT_EQ(reparsed(APIUpdateUserDto {}.encode()), json("{}"));
}

TEST(APIRecords, WholeNumbersAndUUIDsKeepTheirForms)
{
    struct Case {
        const char* text;
        bool decodes;
    };
    // 3.0 is whole and decodes, 2.5 is not. 9223372036854775807 is the largest qint64 and must be
    // read without passing through a double, which would round it up by one and out of range.
    const Case int64Cases[] = { { "3", true }, { "3.0", true }, { "2.5", false }, { "9223372036854775807", true },
        { "9223372036854775808", false }, { "1e30", false }, { "\"3\"", false } };
    for (const Case& c : int64Cases) {
        bool decoded = true;
        try {
            Codec<qint64>::decode(json(c.text), {});
        } catch (const DecodingError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.text;
    }
    EXPECT_EQ(Codec<double>::decode(json("3"), {}), 3.0);
    EXPECT_THROW(Codec<qint32>::decode(json("2147483648"), {}), DecodingError);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(Codec<qint32>::decode(json("-2147483648"), {}), -2147483647 - 1);
    // The largest float is about 3.4e38, so this must fail instead of turning into infinity.
    EXPECT_THROW(Codec<float>::decode(json("1e39"), {}), DecodingError);
}

TEST(APIBuilders, EveryOperationBuildsItsRequest)
{
    struct Case {
        APIRequestBase request;
        const char* id;
        const char* method;
        const char* path;
        // Empty means the operation has no query at all, which is different from an empty list of
        // items.
        std::optional<APIQueryItems> query;
        const char* body; // nullptr: none
    };
    // The slash in "A/B" is already escaped in the built path. Optional arguments left empty, such
    // as the third one of the Apple sign-in, do not appear in the expected body.
    const Case cases[] = {
        { Paths::AttributionController_recordInstall({ "dev" }), "AttributionController_recordInstall", "POST",
            "/attribution/install", {}, R"({"deviceId": "dev"})" },
        { Paths::AuthController_appleSignIn({ "tok", "nonce", {}, "L" }), "AuthController_appleSignIn", "POST",
            "/auth/apple", {}, R"({"identityToken": "tok", "rawNonce": "nonce", "lastName": "L"})" },
        { Paths::AuthController_googleSignIn({ "id" }), "AuthController_googleSignIn", "POST", "/auth/google", {},
            R"({"idToken": "id"})" },
        { Paths::AuthController_login({ "e", "p" }), "AuthController_login", "POST", "/auth/login", {},
            R"({"email": "e", "password": "p"})" },
        { Paths::AuthController_logout(), "AuthController_logout", "POST", "/auth/logout", {}, nullptr },
        { Paths::AuthController_refresh({ "r" }), "AuthController_refresh", "POST", "/auth/refresh", {},
            R"({"refreshToken": "r"})" },
        { Paths::AuthController_register({ "e", "p", "F", {} }), "AuthController_register", "POST", "/auth/register",
            {}, R"({"email": "e", "password": "p", "firstName": "F"})" },
        { Paths::UsersController_findOne("A/B"), "UsersController_findOne", "GET", "/users/A%2FB", {}, nullptr },
        { Paths::UsersController_getProfile(), "UsersController_getProfile", "GET", "/users/me", {}, nullptr },
        { Paths::UsersController_remove(), "UsersController_remove", "DELETE", "/users/me", {}, nullptr },
        { Paths::UsersController_update({ {}, "L" }), "UsersController_update", "PATCH", "/users/me", {},
            R"({"lastName": "L"})" },
        { Paths::HealthController_check(), "HealthController_check", "GET", "/health", {}, nullptr },
        { Paths::UpdatesController_getAppcast(), "UpdatesController_getAppcast", "GET", "/updates/appcast.xml", {},
            nullptr },
        { Paths::UpdatesController_getLatest("1.2", "abc"), "UpdatesController_getLatest", "GET", "/updates/latest",
            APIQueryItems { { "v", "1.2" }, { "gclid", "abc" } }, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.request.operationId, QString::fromLatin1(c.id));
        EXPECT_EQ(c.request.method, QByteArray(c.method));
        EXPECT_EQ(c.request.path, QString::fromLatin1(c.path));
        EXPECT_EQ(c.request.query, c.query);
        // Checked in both directions, so a body on an operation that should have none fails too.
        // The condition below it keeps a missing body from being called.
        EXPECT_EQ(bool(c.request.body), c.body != nullptr);
        if (c.body && c.request.body) {
            EXPECT_EQ(reparsed(c.request.body()), json(c.body));
        }
    }
    EXPECT_EQ(Paths::UpdatesController_getLatest(std::nullopt, "abc").query, (APIQueryItems { { "gclid", "abc" } }));
    // With both parameters absent the query is still set, to an empty list; an unset query would
    // not compare equal here.
    EXPECT_EQ(Paths::UpdatesController_getLatest(std::nullopt, std::nullopt).query, APIQueryItems {});
}

// Items hold plain text: the space and ampersand in "a b&c" are not escaped at this stage. Whole
// doubles keep their ".0", and an absent optional adds no item.
TEST(APIBuilders, QueryValuesTakeTheirTextForms)
{
    APIQuery query;
    query.add("text", QStringLiteral("a b&c"));
    query.add("yes", true);
    query.add("count", qint64(-3));
    query.add("whole", 20.0);
    query.add("fraction", 0.1);
    // The 345 milliseconds are dropped in a query, while dates in JSON bodies are written with
    // three fractional digits.
    query.add("date", QDateTime(QDate(2025, 3, 1), QTime(9, 30, 12, 345), Qt::UTC));
    query.add("id", QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    query.add("provider", APIUserResponseDto::AuthProvider::google);
    query.add("absent", std::optional<double>());
    EXPECT_EQ(query.items(),
        (APIQueryItems { { "text", "a b&c" }, { "yes", "true" }, { "count", "-3" }, { "whole", "20.0" },
            { "fraction", "0.1" }, { "date", "2025-03-01T09:30:12Z" }, { "id", "6F9619FF-8B86-D011-B42D-00C04FC964FF" },
            { "provider", "google" } }));
}

// Each parameter stays one path segment and each query value one item, on the wire.
TEST_F(APITest, PathAndQueryAreEncodedOnTheWire)
{
    struct Case {
        QString id;
        const char* target;
    };
    const Case cases[] = {
        { "a/b", "/users/a%2Fb" },
        { "what?", "/users/what%3F" },
        { "x#y", "/users/x%23y" },
        { QStringLiteral("café"), "/users/caf%C3%A9" },
        { "A-z_0.9~", "/users/A-z_0.9~" },
        { "...", "/users/..." },
    };
    for (const Case& c : cases) {
        try {
            // Only the recorded target matters, so an error status from the server is accepted as
            // an answer.
            runTask(API::send(Paths::UsersController_findOne(c.id)));
        } catch (const APIStatusError&) {
        }
        // Stops the test before back() is used on an empty list.
        ASSERT_GT(server.requestCount(), 0u);
        EXPECT_EQ(server.requests().back().target, c.target) << c.id.toStdString();
    }
    // Dot segments would be resolved away by the network stack: never sent.
    const size_t before = server.requestCount();
    // Three dots are an ordinary name and were sent above; only one or two have a special meaning
    // in a URL. Escaping them as %2E is not enough, since URL parsers treat that as a dot as well,
    // so sending must fail with badURL.
    for (const char* dots : { ".", ".." }) {
        const APIRequestBase request = Paths::UsersController_findOne(QString::fromLatin1(dots));
        EXPECT_TRUE(request.path.endsWith(u"/%2E") || request.path.endsWith(u"/%2E%2E")) << request.path.toStdString();
        try {
            runTask(API::sendVoid(request));
            ADD_FAILURE() << dots;
        } catch (const UrlError& error) {
            EXPECT_EQ(error.code(), UrlError::badURL);
        }
    }
    EXPECT_EQ(server.requestCount(), before);
    // Inside a value, & and = become %26 and %3D, so they cannot start a second item, and a space
    // becomes %20, not a plus sign. When no parameter is given the target has no trailing question
    // mark.
    for (const auto& [gclid, target] : std::vector<std::pair<std::optional<QString>, std::string>> {
             { QStringLiteral("a&b=c é"), "/updates/latest?gclid=a%26b%3Dc%20%C3%A9" },
             { std::nullopt, "/updates/latest" } }) {
        // The status error is required here, as it shows that the server answered and the last
        // recorded request belongs to this call.
        EXPECT_THROW(runTask(API::sendVoid(Paths::UpdatesController_getLatest(std::nullopt, gclid))), APIStatusError);
        EXPECT_EQ(server.requests().back().target, target);
    }
}
