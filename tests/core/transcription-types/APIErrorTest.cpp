/*
 * Pins down how raw failures become APIError values, and which texts and flags those values then
 * report. Failures come in as an HTTP status with an optional body, as a response with header
 * fields, or as a UrlError. The tables pair each input with an error built by a factory function,
 * and equality also covers the attached values, so a wrong limit or message fails just as a wrong
 * case does. Header fields change the outcome for 429 but leave 503 as it was.
 */
#include "core/transcription-types/APIError.h"

#include "platform/network/UrlError.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;

TEST(APIError, FromHTTPStatus)
{
    struct Case {
        int status;
        // std::nullopt stands for no body and an empty QByteArray for one of zero bytes; the rows
        // use both.
        std::optional<QByteArray> body;
        APIError expected;
    };
    // The body refines the status. Provider names match in any case, so "groq down" gives "Groq".
    // Bytes FF FE are not valid UTF-8 and lead to the default text. For 413 the limit is a number
    // followed by MB, with or without a space; a limit in GB, a number too large for a 32-bit int
    // or an empty body gives 500. For 415 the formats come out in a fixed order, so "use FLAC or
    // wav" yields WAV, FLAC. 599 shows that a 5xx status without a row of its own still means
    // serverUnavailable, while 418 stays unknown and keeps its body.
    const Case cases[] = {
        { 400, QByteArray("Bad URL given"), APIError::invalidParameters("Invalid URL") },
        { 400, QByteArray("name missing"), APIError::invalidParameters("name missing") },
        { 400, std::nullopt, APIError::invalidParameters("Bad request") },
        { 400, QByteArray("\xff\xfe"), APIError::invalidParameters("Bad request") },
        { 401, QByteArray("Token EXPIRED"), APIError::sessionExpired() },
        { 401, QByteArray(), APIError::invalidCredentials() },
        { 402, std::nullopt, APIError::paymentRequired() },
        { 403, std::nullopt, APIError::notAuthenticated() },
        { 404, QByteArray("User gone"), APIError::userNotFound() },
        { 404, QByteArray(), APIError::serviceError(404, "Not found") },
        { 409, std::nullopt, APIError::userAlreadyExists() },
        { 413, QByteArray("Max size is 25 MB"), APIError::fileTooLarge(25) },
        { 413, QByteArray("limit: 25MB"), APIError::fileTooLarge(25) },
        { 413, QByteArray("limit: 2 GB"), APIError::fileTooLarge(500) },
        { 413, QByteArray("limit 99999999999 MB"), APIError::fileTooLarge(500) },
        { 413, QByteArray(), APIError::fileTooLarge(500) },
        { 415, QByteArray("use FLAC or wav"), APIError::unsupportedFormat({ "WAV", "FLAC" }) },
        { 415, QByteArray("nope"), APIError::unsupportedFormat({ "MP3", "M4A", "WAV" }) },
        { 429, std::nullopt, APIError::serviceOverloaded() },
        { 502, QByteArray("groq down"), APIError::providerUnavailable("Groq") },
        { 502, QByteArray("Nexara down"), APIError::providerUnavailable("Nexara") },
        { 502, QByteArray(), APIError::serverUnavailable() },
        { 503, std::nullopt, APIError::serverUnavailable() },
        { 504, std::nullopt, APIError::timeout("Create transcription job") },
        { 418, QByteArray("teapot"), APIError::unknown(418, "teapot") },
        { 599, std::nullopt, APIError::serverUnavailable() },
    };
    for (const auto& c : cases) {
        // The operation name shows up only in the 504 row, as the text of the timeout.
        const auto error = APIError::fromHTTPStatus(c.status, c.body, "Create transcription job");
        EXPECT_EQ(error, c.expected) << c.status << " " << error.what();
    }
}

TEST(APIError, TextsOfCases)
{
    // what() carries the status and the detail, while the user message leaves both out.
    const auto notFound = APIError::serviceError(404, "Not found");
    EXPECT_STREQ(notFound.what(), "Service error (404): Not found");
    EXPECT_EQ(notFound.userMessage(), "A service error occurred. Please try again later.");
    EXPECT_EQ(notFound.userTitle(), "Error");

    // The two errors read the same to the user, although they remain different cases and only one
    // of them is rate limited, as checked further down.
    EXPECT_EQ(APIError::serviceOverloaded().userMessage(), APIError::rateLimited(std::nullopt).userMessage());
    // The text cuts the delay to whole seconds: 12.9 becomes 12s, not 13s.
    EXPECT_EQ(APIError::rateLimited(12.9).errorDescription(), "Rate limited (429), retry after 12s");
    EXPECT_EQ(APIError::rateLimited(std::nullopt).errorDescription(), "Rate limited (429)");
    // Infinity has no integer value, and converting it to one is undefined in C++, so the text
    // must leave the delay out.
    EXPECT_EQ(APIError::rateLimited(std::numeric_limits<double>::infinity()).errorDescription(), "Rate limited (429)");
    // The word "audio" in the detail, in any case, selects the hint about recording quality;
    // "boom" gets the general text.
    EXPECT_EQ(APIError::transcriptionFailed(500, "Bad AUDIO header").userMessage(),
        "Could not process the audio. Check the recording quality.");
    EXPECT_EQ(APIError::transcriptionFailed(500, "boom").userMessage(), "Transcription failed. Please try again.");
    EXPECT_EQ(APIError::transcriptionFailed(500, "boom").errorDescription(), "Transcription failed (500): boom");

    // Users see the same message and title for both, and only the technical description tells them
    // apart.
    EXPECT_EQ(APIError::notAuthenticated().userMessage(), APIError::sessionExpired().userMessage());
    EXPECT_EQ(APIError::notAuthenticated().userTitle(), APIError::sessionExpired().userTitle());
    EXPECT_NE(APIError::notAuthenticated().errorDescription(), APIError::sessionExpired().errorDescription());

    // The two texts space the unit differently, "25MB" against "25 MB", so they cannot share one
    // formatted string.
    EXPECT_EQ(APIError::fileTooLarge(25).errorDescription(), "File too large (max 25MB)");
    EXPECT_EQ(APIError::fileTooLarge(25).userMessage(), "File is too large. Maximum size: 25 MB.");
    EXPECT_EQ(
        APIError::unsupportedFormat({ "MP3", "WAV" }).errorDescription(), "Unsupported format (allowed: MP3, WAV)");
    EXPECT_EQ(APIError::unsupportedFormat({ "MP3", "WAV" }).userMessage(), "File format not supported. Use: MP3, WAV.");
    EXPECT_EQ(APIError::providerUnavailable("Groq").userMessage(),
        "Transcription service (Groq) is temporarily unavailable. Try a different provider or wait.");
    // paymentRequired() takes no argument, so the provider name here is part of the fixed text.
    EXPECT_EQ(APIError::paymentRequired().errorDescription(), "Provider quota exhausted (402 from Nexara)");
    EXPECT_EQ(APIError::paymentRequired().userTitle(), "Service Unavailable");
    EXPECT_EQ(APIError::timeout("x").iconName(), "clock.badge.exclamationmark");
    EXPECT_EQ(APIError::connectionLost().iconName(), "wifi.slash");

    // Retrying and acting are separate questions: decodingFailed may be retried and asks nothing
    // of the user.
    EXPECT_TRUE(APIError::decodingFailed("x").isRetryable());
    EXPECT_FALSE(APIError::decodingFailed("x").requiresUserAction());
    EXPECT_TRUE(APIError::userNotFound().requiresUserAction());
    EXPECT_FALSE(APIError::userAlreadyExists().requiresUserAction());
    EXPECT_FALSE(APIError::invalidResponse().isRetryable());
    EXPECT_TRUE(APIError::rateLimited(3.0).isRateLimited());
    // Overload also stems from a 429, but isRateLimited() does not cover it.
    EXPECT_FALSE(APIError::serviceOverloaded().isRateLimited());
    EXPECT_EQ(APIError::rateLimited(3.0).retryAfter(), 3.0);
    EXPECT_FALSE(APIError::timeout("x").retryAfter());
    // Equality compares the attached value within a case; the next line shows that the case counts
    // too, even when both carry the same string.
    EXPECT_NE(APIError::rateLimited(3.0), APIError::rateLimited(4.0));
    EXPECT_NE(APIError::timeout("a"), APIError::decodingFailed("a"));
}

TEST(APIError, RetryAfterIsClampedAndOnlyFiniteNumbersCount)
{
    struct Case {
        const char* value;
        std::optional<double> delay;
    };
    // The whole text must be a number: a space at either end, a decimal comma or an HTTP date
    // gives no delay. Finite values are clamped to 0 to 60 seconds, so -5 becomes 0, 600 becomes
    // 60 and 12.9 stays. 1e999 exceeds the range of double and is dropped like inf, not clamped to
    // 60.
    const Case cases[] = {
        { "12.9", 12.9 },
        { "30", 30.0 },
        { "-5", 0.0 },
        { "600", 60.0 },
        { "1e1", 10.0 },
        { "+7", 7.0 },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "1e999", std::nullopt },
        { " 5", std::nullopt },
        { "5 ", std::nullopt },
        { "5,5", std::nullopt },
        { "", std::nullopt },
        { "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt },
    };
    for (const auto& c : cases) {
        // Another header comes first, so the field has to be found by its name and not by its
        // position.
        const APIError::HeaderFields headers { { "Content-Type", "text/plain" }, { "Retry-After", c.value } };
        EXPECT_EQ(APIError::fromHTTPResponse(429, std::nullopt, "op", headers), APIError::rateLimited(c.delay))
            << c.value;
    }
    // HTTP/2 sends header names in lower case.
    EXPECT_EQ(APIError::fromHTTPResponse(429, std::nullopt, "op", APIError::HeaderFields { { "retry-after", "2" } }),
        APIError::rateLimited(2.0));
    // Header fields without Retry-After still give rateLimited, just with no delay. Passing no
    // header fields at all, as in the next check, gives serviceOverloaded, the same result as
    // fromHTTPStatus.
    EXPECT_EQ(APIError::fromHTTPResponse(429, std::nullopt, "op", APIError::HeaderFields {}),
        APIError::rateLimited(std::nullopt));
    EXPECT_EQ(APIError::fromHTTPResponse(429, std::nullopt, "op", std::nullopt), APIError::serviceOverloaded());
    // Retry-After is ignored for 503: the result has no delay attached.
    EXPECT_EQ(APIError::fromHTTPResponse(503, std::nullopt, "op", APIError::HeaderFields { { "Retry-After", "2" } }),
        APIError::serverUnavailable());
}

TEST(APIError, FromURLError)
{
    struct Case {
        UrlError::Code code;
        APIError expected;
    };
    // Several codes share one error: failed lookup and failed connection both mean
    // serverUnavailable, and reading or writing a file both mean fileReadError. A TLS failure has
    // no case of its own and becomes unknown, with the number -1200 and the message kept.
    const Case cases[] = {
        { UrlError::notConnectedToInternet, APIError::networkUnavailable() },
        { UrlError::networkConnectionLost, APIError::connectionLost() },
        { UrlError::timedOut, APIError::timeout("/auth/refresh") },
        { UrlError::cannotFindHost, APIError::serverUnavailable() },
        { UrlError::cannotConnectToHost, APIError::serverUnavailable() },
        { UrlError::dnsLookupFailed, APIError::serverUnavailable() },
        { UrlError::cannotOpenFile, APIError::fileReadError() },
        { UrlError::cannotWriteToFile, APIError::fileReadError() },
        { UrlError::secureConnectionFailed, APIError::unknown(-1200, "TLS failed") },
    };
    // Each row gets the same message and path, so the table also shows where they end up: the path
    // in timeout, the message in unknown.
    for (const auto& c : cases)
        EXPECT_EQ(APIError::fromURLError(UrlError(c.code, "TLS failed"), "/auth/refresh"), c.expected) << c.code;
    EXPECT_EQ(APIError::timeout("/auth/refresh").errorDescription(), "Timeout: /auth/refresh");
}
