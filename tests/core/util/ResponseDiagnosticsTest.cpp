/*
 * Checks the short descriptions made of server replies and of decoding failures. `summarize`
 * reduces a body to its size, encoding and rough shape, and `describe` turns an exception into one
 * line with the path to the failing value. The expected texts contain no values from the reply
 * itself.
 */
#include "core/util/ResponseDiagnostics.h"
#include "core/json/JsonReader.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;
using ResponseDiagnostics::Summary;

TEST(ResponseDiagnostics, SummaryShapes)
{
    struct Case {
        QByteArray body;
        Summary expected;
    };
    // The size counts the whole body, blanks included, while the shape is judged by the first byte
    // after them. Encoding takes precedence: `\xff{}` is binary despite its braces. The gzip-like
    // entry needs its explicit length, as its last byte is zero and would otherwise be lost.
    const Case cases[] = {
        { "", { 0, "utf8", "empty" } },
        { " \r\n\t\n ", { 6, "utf8", "whitespace" } },
        { "\n[1,2]", { 6, "utf8", "json_array" } },
        { "{}", { 2, "utf8", "json_object" } },
        { "<!DOCTYPE html><html></html>", { 28, "utf8", "html_or_xml" } },
        { "Gateway Timeout", { 15, "utf8", "text" } },
        { QByteArray("\x1f\x8b\x08\x00", 4), { 4, "non_utf8", "binary" } },
        { "\xff{}", { 3, "non_utf8", "binary" } },
        // A non-breaking space is not one of the skipped blanks.
        { "\xc2\xa0{}", { 4, "utf8", "text" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResponseDiagnostics::summarize(c.body), c.expected) << c.body.toStdString();
}

TEST(ResponseDiagnostics, EncodingIsJudgedOnTheFirst1024Bytes)
{
    // 1023 letters, then a two-byte "é" whose second byte falls past the cut.
    QByteArray body(1023, 'a');
    body += "\xc3\xa9";
    body += QByteArray(5000 - body.size(), 'b');
    ASSERT_EQ(body.size(), 5000);
    // The cut leaves the first byte of "é" without its second, and such a half character counts as
    // not UTF-8. The reported size is still that of the full body.
    EXPECT_EQ(ResponseDiagnostics::summarize(body), (Summary { 5000, "non_utf8", "binary" }));

    // Whole characters up to the cut, garbage after it: still "utf8".
    QByteArray clean(1024, 'a');
    // This byte is at offset 1024, the first one that is not looked at.
    clean += "\xff";
    EXPECT_EQ(ResponseDiagnostics::summarize(clean).encoding, "utf8");

    // Overlong forms and surrogates are not UTF-8.
    for (const char* bad : { "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80" })
        EXPECT_EQ(ResponseDiagnostics::summarize(bad).encoding, "non_utf8") << bad;
    EXPECT_EQ(ResponseDiagnostics::summarize("日本語 \xf0\x9f\x98\x80").encoding, "utf8");
}

TEST(ResponseDiagnostics, DescribesDecodingErrorsWithTheirPath)
{
    // Parsing happens inside the `try` as well, so text that is no JSON takes the same way as a
    // missing or mistyped field. The error is passed on as a plain `std::exception`, so `describe`
    // must find out for itself whether it is a decoding error.
    const auto describeDecoding = [](const char* json, auto decode) {
        try {
            decode(JsonReader::parse(json));
        } catch (const std::exception& error) {
            return ResponseDiagnostics::describe(error).toStdString();
        }
        return std::string("decoded");
    };
    EXPECT_EQ(describeDecoding(R"({"id":"x"})", [](const JsonReader& r) { r.at("status").toString(); }),
        "missing_key 'status' at <root>");
    EXPECT_EQ(describeDecoding(R"({"job":{"result":{"duration":"long"}}})",
                  [](const JsonReader& r) { r.at("job").at("result").at("duration").toDouble(); }),
        "type_mismatch Double at job.result.duration");
    // `map` adds the index of the element to the path: the first item decodes and the second
    // fails, hence `items.1.n`.
    EXPECT_EQ(
        describeDecoding(R"({"items":[{"n":1},{"n":null}]})",
            [](const JsonReader& r) { r.at("items").map([](const JsonReader& i) { return i.at("n").toInt64(); }); }),
        "value_not_found Int64 at items.1.n");
    EXPECT_EQ(describeDecoding("<html>", [](const JsonReader&) {}), "data_corrupted at <root>");
    // Any other exception gets a fixed text, without its own message.
    EXPECT_EQ(ResponseDiagnostics::describe(std::runtime_error("boom")), "unknown_decoding_error");
}
