/*
 * Pins what the JSON reader, the text view and the writer accept and produce. Text goes through
 * parseJSON into a JSONValue tree and back through writeJSON, and many tests close that circle to
 * show that value and type survive. JSONTextView is measured against the tree reader: both must
 * refuse the same texts with the same error and describe the same content otherwise. The thread
 * through all of it is that integers and doubles stay different types, in reading, comparing and
 * writing. A last test lets Qt's own reader judge the output.
 */
#include "core/json/JSONCodec.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace corvane;

namespace {

// A refusal is recorded with the reader's message, but the test runs on with a default JSONValue.
// The text ends at its first zero byte, so a zero character can be given only as an escape.
JSONValue parsed(const char* text)
{
    JSONParseError error;
    std::optional<JSONValue> value = parseJSON(QByteArray(text), &error);
    EXPECT_TRUE(value.has_value()) << text << ": " << error.message.toStdString();
    return value.value_or(JSONValue());
}

// Uses the default options: no line breaks or indentation, and a slash is left unescaped.
std::string compact(const JSONValue& value) { return writeJSON(value).toStdString(); }

} // namespace

TEST(JSONReader, NumbersKeepIntegersApartFromDoubles)
{
    struct Case {
        const char* text;
        JSONValue expected;
    };
    // -0 has neither fraction nor exponent and becomes the integer 0, while -0.0 stays a double.
    // 9007199254740993 is 2^53 + 1, which no double can hold, so with ".0" it rounds to 2^53.
    // 9223372036854775808 is one more than the largest qint64 and turns into a double instead of
    // wrapping around. 1e-400 is too small for a double and becomes 0.0 without an error.
    const Case cases[] = {
        { "0", JSONValue(0) },
        { "-0", JSONValue(0) },
        { "42", JSONValue(42) },
        { "9223372036854775807", JSONValue(std::numeric_limits<qint64>::max()) },
        { "-9223372036854775808", JSONValue(std::numeric_limits<qint64>::min()) },
        // A fraction or an exponent makes a double, also when the value is whole.
        { "1.0", JSONValue(1.0) },
        { "1e2", JSONValue(100.0) },
        { "1E+2", JSONValue(100.0) },
        { "-2.50e1", JSONValue(-25.0) },
        { "0.0", JSONValue(0.0) },
        { "-0.0", JSONValue(-0.0) },
        { "9007199254740993.0", JSONValue(9007199254740992.0) },
        { "1.5", JSONValue(1.5) },
        { "1e-2", JSONValue(0.01) },
        // Digits beyond 64 bits.
        { "9223372036854775808", JSONValue(9223372036854775808.0) },
        { "-9223372036854775809", JSONValue(-9223372036854775809.0) },
        { "123456789012345678901234567890", JSONValue(1.2345678901234568e29) },
        { "1e19", JSONValue(1e19) },
        { "1e-400", JSONValue(0.0) },
    };
    for (const Case& c : cases) {
        const JSONValue value = parsed(c.text);
        EXPECT_EQ(value, c.expected) << c.text;
        // The type is checked apart from the value, so that the distinction does not rest on
        // operator== alone.
        EXPECT_EQ(value.type(), c.expected.type()) << c.text;
    }
}

// Whatever form the reader keeps a number in, read as a double it is the
// number written: times such as 3, 3.0 and 3e0 must not read as zero.
TEST(JSONReader, EveryNumberReadsAsItsDoubleValue)
{
    // The largest qint64 has no exact double. Both the literal here and the converted integer
    // round to 2^63 and therefore agree.
    const std::pair<const char*, double> cases[]
        = { { "3", 3.0 }, { "3.0", 3.0 }, { "3e0", 3.0 }, { "0.0", 0.0 }, { "-6", -6.0 }, { "1.5", 1.5 },
              { "4.25", 4.25 }, { "9.75", 9.75 }, { "1e19", 1e19 }, { "9223372036854775807", 9223372036854775807.0 } };
    for (const auto& [text, expected] : cases) {
        const JSONValue value = parsed(text);
        EXPECT_EQ(value.toDouble(), expected) << text;
    }
    // Booleans and strings are not converted: even "3" gives 0.0. A fraction is not cut down
    // either, so 2.5 gives 0 and not 2.
    EXPECT_EQ(JSONValue(true).toDouble(), 0.0);
    EXPECT_EQ(JSONValue("3").toDouble(), 0.0);
    EXPECT_EQ(JSONValue(2.5).toInt(), 0) << "a fraction is no integer";
}

// Where an integer is asked for, a whole double is one: peers may send a
// count as 5.0.
TEST(JSONReader, WholeDoublesServeAsIntegers)
{
    // 9.2233720368547748e18 is the largest double below 2^63. Doubles of that size lie 1024 apart,
    // hence 9223372036854774784. The next one is 2^63 itself, which no longer fits and is refused.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        { "5", 5 },
        { "5.0", 5 },
        { "-3e2", -300 },
        { "-0.0", 0 },
        { "9.2233720368547748e18", 9223372036854774784LL },
        { "2.5", std::nullopt },
        { "9223372036854775808", std::nullopt }, // 2^63, past the range
        { "1e300", std::nullopt },
        { "\"5\"", std::nullopt },
        { "true", std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        const JSONValue value = parsed(text);
        EXPECT_EQ(value.toInteger(), expected) << text;
        // toInt gives 0 where there is no integer, which looks the same as a real zero. toInteger
        // tells the two apart.
        EXPECT_EQ(value.toInt(), expected.value_or(0)) << text;
    }
}

TEST(JSONReader, RefusesWhatIsNotJSON)
{
    // Besides broken structure and numbers, the list holds strings with a raw tab, an unknown
    // escape, half a surrogate pair and bytes that are not UTF-8. Numbers too large for a double
    // are refused, unlike those too small, which the number test above reads as zero. A second
    // value after the first is an error as well.
    const char* cases[] = {
        "",
        "   ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{'a':1}",
        "01",
        "1.",
        ".5",
        "+1",
        "1e",
        "NaN",
        "Infinity",
        "tru",
        "nul",
        "\"abc",
        "\"tab\there\"",
        "\"\\x\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"\\u12g4\"",
        "\"\xff\"",
        "\"\xc0\xaf\"", // overlong "/"
        "\"\xed\xa0\x80\"", // encoded surrogate
        "{} {}",
        "1e400",
        "-1e400",
        "[1 2]",
        "{\"a\" 1}",
        "{1:2}",
    };
    for (const char* text : cases) {
        JSONParseError error;
        EXPECT_FALSE(parseJSON(QByteArray(text), &error).has_value()) << text;
        // A refusal has to come with a reason, also for empty input.
        EXPECT_FALSE(error.message.isEmpty()) << text;
    }
}

TEST(JSONReader, StringsAndStructure)
{
    const JSONValue value = parsed(
        " {\"s\":\"a\\/"
        "b\\\"\\\\\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\xc3\xa9\",\"a\":[true,false,null,{}],\"k\":1,\"k\":2} ");
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.find("s")->toString(), QString::fromUtf8("a/b\"\\\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\xc3\xa9"));
    EXPECT_EQ(*value.find("a"), JSONValue(JSONArray { true, false, nullptr, JSONObject {} }));
    // A repeated key keeps its last value.
    EXPECT_EQ(*value.find("k"), JSONValue(2));
    // A missing key gives a null pointer, so the result of find must be checked before use unless
    // the key is known to be there.
    EXPECT_EQ(value.find("missing"), nullptr);
    // An escaped zero gives a string of one character; it does not end the string.
    EXPECT_EQ(parsed("\"\\u0000\"").toString(), QString(QChar(0)));
}

// Strings are scanned several bytes at a time: every special byte must be
// seen at every position of a word, as a value and as a key.
TEST(JSONReader, StringsReadTheSameWhereverTheirSpecialBytesFall)
{
    struct Special {
        const char* name;
        QByteArray raw; // as written inside the quotes
        QString text; // what it reads as; null when refused
    };
    // A null text marks the control byte and the stray UTF-8 byte as refused. Delete and space lie
    // next to the characters that need care, but are read as they stand.
    const Special specials[] = {
        { "escape", "\\n", QStringLiteral("\n") },
        { "escaped quote", "\\\"", QStringLiteral("\"") },
        { "two-byte UTF-8", "\xc3\xa9", QString::fromUtf8("\xc3\xa9") },
        { "four-byte UTF-8", "\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80") },
        { "control byte", "\x01", QString() },
        { "invalid UTF-8", "\x80", QString() },
        { "delete", "\x7f", QStringLiteral("\x7f") },
        { "space", " ", QStringLiteral(" ") },
    };
    for (const Special& special : specials) {
        // Up to 17 letters in front move the special byte through every offset of an eight-byte
        // word at least twice.
        for (int before = 0; before <= 17; ++before) {
            // These lengths let the string end right after the special byte, or just short of, at
            // and just past eight further bytes.
            for (int after : { 0, 1, 7, 8, 9 }) {
                SCOPED_TRACE(testing::Message() << special.name << " after " << before << ", before " << after);
                const QByteArray raw = QByteArray(before, 'a') + special.raw + QByteArray(after, 'Z');
                const QString expected = QString(before, u'a') + special.text + QString(after, u'Z');
                for (const bool asKey : { false, true }) {
                    const QByteArray text = asKey ? "{\"" + raw + "\":1}" : "[\"" + raw + "\"]";
                    const std::optional<JSONValue> value = parseJSON(text);
                    // Tests for null and not for empty. The continue goes on to the key form,
                    // which must be refused too.
                    if (special.text.isNull()) {
                        EXPECT_FALSE(value.has_value());
                        continue;
                    }
                    ASSERT_TRUE(value.has_value());
                    // The object has this one key, so its first entry is the key under test.
                    if (asKey)
                        EXPECT_EQ(value->toObject().begin()->first, expected);
                    else
                        EXPECT_EQ(value->toArray().front().toString(), expected);
                }
            }
        }
    }
}

TEST(JSONReader, RepeatedKeysInManyObjectsReadAlike)
{
    // Keys of every record are shared; each object still gets its own values.
    const JSONValue value = parsed(R"([{"id":1,"t\u00e9":"x","k":"a"},{"k":"b","id":2,"t\u00e9":"y"},)"
                                   R"({"id":3,"k":"c","id":4}])");
    // The three records name their keys in different orders, and one key contains an escape. The
    // last record repeats id, where 4 must replace 3, and lacks the accented key, which must not
    // be carried over from the records before it.
    const JSONArray& records = value.toArray();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], JSONValue(JSONObject { { "id", 1 }, { QString::fromUtf8("t\xc3\xa9"), "x" }, { "k", "a" } }));
    EXPECT_EQ(records[1], JSONValue(JSONObject { { "id", 2 }, { QString::fromUtf8("t\xc3\xa9"), "y" }, { "k", "b" } }));
    EXPECT_EQ(records[2], JSONValue(JSONObject { { "id", 4 }, { "k", "c" } }));
}

TEST(JSONReader, NestingIsBounded)
{
    // 512 levels must be accepted. 100000 must end in an ordinary error and not exhaust the stack.
    const QByteArray deep = QByteArray(512, '[') + QByteArray(512, ']');
    EXPECT_TRUE(parseJSON(deep).has_value());
    const QByteArray tooDeep = QByteArray(100000, '[') + QByteArray(100000, ']');
    JSONParseError error;
    EXPECT_FALSE(parseJSON(tooDeep, &error).has_value());
    EXPECT_EQ(error.message, "Too deeply nested");
}

namespace {

// The tree a text view describes, built from its parts.
JSONValue rebuilt(const JSONPart& part)
{
    // Walks the view recursively. The depth is bounded, since a view is opened only for text
    // within the reader's nesting limit.
    switch (part.type()) {
    case JSONValue::Type::Array: {
        JSONArray array;
        for (const JSONPart& element : part.elements())
            array.push_back(rebuilt(element));
        return array;
    }
    case JSONValue::Type::Object: {
        JSONObject object;
        for (const JSONPart::Member& member : part.members()) {
            // The key is a part like any other; scalar() gives its text with the escapes resolved.
            const QString key = member.key.scalar().toString();
            // Checks keyIs on every key that passes through: it must match the resolved text and
            // must not match a name that is one character longer.
            EXPECT_TRUE(member.keyIs(key)) << key.toStdString();
            EXPECT_FALSE(member.keyIs(key + QLatin1Char('x')));
            // Overwrites an earlier entry, so a repeated key ends with its last value as it does
            // in parseJSON. A plain insert would keep the first.
            object.insert_or_assign(key, rebuilt(member.value));
        }
        return object;
    }
    // Null, booleans, numbers and strings have no parts below them.
    default:
        return part.scalar();
    }
}

} // namespace

// A text view refuses what parseJSON refuses, with the same error, and its
// parts describe the tree parseJSON builds.
TEST(JSONTextView, ReadsWhatTheTreeReaderReads)
{
    const QByteArray texts[] = {
        "",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "01",
        "1e400",
        "\"\\ud800\"",
        "\"\xc0\xaf\"",
        "\"tab\there\"",
        "{} {}",
        "{\"a\" 1}",
        "[" + QByteArray(600, '[') + QByteArray(600, ']') + "]",
        " 0 ",
        "-0.0",
        "1.0e2",
        "true",
        "\"\"",
        " [ ] ",
        "{\"k\":1,\"k\":[2]}",
        " {\"s\" : \"a\\/b\\\"\\u00e9\\ud83d\\ude00\xc3\xa9\" ,\"a\":[true, false,null,{},[[]],-1.5e-3,"
        "12345678901234567890],\"\\u006b\":{\"\xc3\xa9\":\"\\\\\",\"n\":{\"m\":{}}}}\t",
    };
    for (const QByteArray& text : texts) {
        // Cut to 80 bytes, since the nested text is over a thousand characters long.
        SCOPED_TRACE(text.left(80).constData());
        JSONParseError treeError;
        const std::optional<JSONValue> tree = parseJSON(text, &treeError);
        JSONParseError viewError;
        const std::optional<JSONTextView> view = JSONTextView::open(text, &viewError);
        // The view must accept exactly what the tree reader accepts. The check is fatal because
        // the lines below use the view.
        ASSERT_EQ(view.has_value(), tree.has_value());
        if (!tree) {
            EXPECT_EQ(viewError.message, treeError.message);
            // The position of the error has to agree too, not just its wording.
            EXPECT_EQ(viewError.offset, treeError.offset);
            continue;
        }
        EXPECT_EQ(view->root().type(), tree->type());
        // Compared as written text, which shows the difference between 100 and 100.0 and the sign
        // of -0.0. The order of members plays no part, because the writer sorts keys.
        EXPECT_EQ(compact(rebuilt(view->root())), compact(*tree));
    }
    // The elements and members of anything else are none.
    const auto view = JSONTextView::open("[\"x\",{}]");
    ASSERT_TRUE(view.has_value());
    // The root is an array and has no members; its string and its object have no elements. Asking
    // the wrong question gives an empty list and no error.
    EXPECT_TRUE(view->root().members().empty());
    EXPECT_TRUE(view->root().elements().front().elements().empty());
    EXPECT_TRUE(view->root().elements().back().elements().empty());
}

// A key matches a name by its text with escapes resolved, whether its raw
// text is as long as the name or not.
TEST(JSONTextView, KeysMatchByTheirResolvedText)
{
    const struct {
        const char* key; // raw, between the quotes
        QString name;
        bool matches;
    } cases[] = {
        { "id", QStringLiteral("id"), true },
        { "id", QStringLiteral("ids"), false },
        { "ids", QStringLiteral("id"), false },
        { "id", QStringLiteral("iD"), false },
        { "", QString(), true },
        { "", QStringLiteral("a"), false },
        { "\\u0069d", QStringLiteral("id"), true },
        { "\\u0069d", QStringLiteral("\\u0069d"), false },
        { "a\\\"b", QStringLiteral("a\"b"), true },
        { "t\xc3\xa9", QString::fromUtf8("t\xc3\xa9"), true },
        { "t\xc3\xa9", QStringLiteral("tx"), false },
        { "t\xc3\xa9", QStringLiteral("t\u00e9x"), false },
    };
    for (const auto& c : cases) {
        const QByteArray text = QByteArray("{\"") + c.key + "\":1}";
        const auto view = JSONTextView::open(text);
        ASSERT_TRUE(view.has_value()) << text.toStdString();
        const auto members = view->root().members();
        // Fatal, since front() needs a member to exist.
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members.front().keyIs(c.name), c.matches) << text.toStdString() << " vs " << c.name.toStdString();
    }
}

TEST(JSONValue, EqualityNeverMixesIntAndDouble)
{
    // The strictness covers neighbouring types as well: 0 is not false, and null is not an empty
    // string.
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(JSONValue(1.0), JSONValue(1.0));
    EXPECT_NE(JSONValue(0), JSONValue(false));
    EXPECT_NE(JSONValue(nullptr), JSONValue(QString()));
    // Order counts in arrays but not in objects, and the int and double rule also applies to
    // values inside them.
    EXPECT_EQ(JSONValue(JSONArray { 1, "a" }), JSONValue(JSONArray { 1, "a" }));
    EXPECT_NE(JSONValue(JSONArray { 1, "a" }), JSONValue(JSONArray { "a", 1 }));
    EXPECT_EQ(JSONValue(JSONObject { { "a", 1 }, { "b", 2 } }), JSONValue(JSONObject { { "b", 2 }, { "a", 1 } }));
    EXPECT_NE(JSONValue(JSONObject { { "a", 1 } }), JSONValue(JSONObject { { "a", 1 }, { "b", 2 } }));
    EXPECT_NE(JSONValue(JSONObject { { "a", 1 } }), JSONValue(JSONObject { { "a", 1.0 } }));
}

TEST(JSONWriter, CompactFormSortsKeysAndEscapesExactly)
{
    // The last two keys show the sort order. In UTF-16 the emoji begins with a surrogate, 0xD83D,
    // which is less than 0xFF21 and would put it first; by code point or UTF-8 bytes it comes
    // last.
    const JSONValue value = JSONObject {
        { "b", JSONObject { { "z", 1 }, { "y", JSONArray { 1.5, -0.25, 1e21, nullptr } } } },
        { "a", QString::fromUtf8("x/y \"q\" \\ \n\t\x01\x1f\x7f \xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80") },
        { "B", true }, { QString::fromUtf8("\xef\xbc\xa1"), 1 }, // U+FF21
        { QString::fromUtf8("\xf0\x9f\x98\x80"), 2 }, // U+1F600 sorts after U+FF21, as in UTF-8 byte order
    };
    // Control characters below space are escaped, with short forms for newline and tab. Delete, é,
    // U+2028 and the emoji go out as raw UTF-8. The slash is escaped because the option asks for
    // it.
    EXPECT_EQ(writeJSON(value, JSONWriteOptions { .indented = false, .escapeSolidus = true }).toStdString(),
        "{\"B\":true,\"a\":\"x\\/y \\\"q\\\" \\\\ \\n\\t\\u0001\\u001f\x7f \xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\","
        "\"b\":{\"y\":[1.5,-0.25,1e+21,null],\"z\":1},\"\xef\xbc\xa1\":1,\"\xf0\x9f\x98\x80\":2}");
    EXPECT_EQ(compact(JSONValue("a/b")), "\"a/b\"");
    // The smallest qint64 has no positive counterpart, so a writer that negated it first would
    // overflow.
    EXPECT_EQ(compact(JSONValue(std::numeric_limits<qint64>::min())), "-9223372036854775808");
}

TEST(JSONWriter, IndentedFormHasOneMemberPerLine)
{
    const JSONValue value = JSONObject {
        { "b", JSONArray { 1, JSONObject {} } },
        { "a", JSONArray {} },
    };
    // Empty containers stay on the line of their key or place. The colon has a space on both
    // sides, and no newline follows the last brace.
    EXPECT_EQ(writeJSON(value, JSONWriteOptions { .indented = true }).toStdString(),
        "{\n  \"a\" : [],\n  \"b\" : [\n    1,\n    {}\n  ]\n}");
}

// A double is written so that it reads back as a double of the same value;
// a whole one keeps a fraction, the shortest form stays otherwise.
TEST(JSONWriter, DoublesReadBackAsTheSameDouble)
{
    // Without the ".0", 10.0 would read back as the integer 10. Forms with an exponent, such as
    // 1e+21, already read as doubles and need nothing added. 5e-324 is the smallest positive
    // double.
    const std::pair<double, const char*> cases[] = {
        { 10.0, "10.0" },
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { 3999990001.0, "3999990001.0" },
        { 9223372036854775808.0, "9223372036854775808.0" },
        { 1e300, "1e+300" },
        { 1e21, "1e+21" },
        { 0.1, "0.1" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { -2.5e-300, "-2.5e-300" },
        { 5e-324, "5e-324" },
        { 123456.789, "123456.789" },
    };
    for (const auto& [d, text] : cases) {
        EXPECT_EQ(compact(JSONValue(d)), text);
        const JSONValue back = parsed(text);
        EXPECT_TRUE(back.isDouble()) << text;
        EXPECT_EQ(back.toDouble(), d) << text;
        // Needed because -0.0 and 0.0 compare equal.
        EXPECT_EQ(std::signbit(back.toDouble()), std::signbit(d)) << text;
    }
    // Doubles that became whole on the way in keep their type through a write.
    for (const char* text : { "2e-800", "-1e-400", "3999990000.9999999999999999" }) {
        // The first two texts underflow to 0.0 and -0.0, and the third rounds up to 3999990001.0.
        // If they were written as whole numbers without a fraction, the next reading would make
        // integers of them.
        const JSONValue value = parsed(text);
        ASSERT_TRUE(value.isDouble()) << text;
        EXPECT_EQ(parsed(compact(value).c_str()), value) << text;
        // A second write must give the same text as the first, which also catches a lost minus
        // sign on zero.
        EXPECT_EQ(compact(parsed(compact(value).c_str())), compact(value)) << text;
    }
    EXPECT_EQ(compact(JSONValue(10)), "10") << "an integer stays integer text";
}

TEST(JSONWriter, NonFiniteNumbersCannotBeWritten)
{
    for (double d : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN() }) {
        // The number sits inside an array inside an object, so the failure has to come up through
        // both levels.
        const JSONValue nested = JSONObject { { "a", JSONArray { 1, d } } };
        // writeJSON reports the failure by throwing, tryWriteJSON by an empty result.
        EXPECT_THROW(writeJSON(nested), JSONEncodingError);
        EXPECT_FALSE(tryWriteJSON(nested).has_value());
    }
}

TEST(JSONCodec, RoundTripsThroughQtsReader)
{
    // Another reader must see the same document: a guard against escaping slips.
    const QByteArray text = R"({"k":["a\/b","\u00e9\n",1,2.5,true,null,{"x":{}}]})";
    // Both options are switched on, so that indentation and escaped slashes pass through the other
    // reader too.
    const QByteArray written
        = writeJSON(parsed(text.constData()), JSONWriteOptions { .indented = true, .escapeSolidus = true });
    // Both sides go through Qt's compact writer, which removes differences in whitespace and
    // escaping and leaves those in content.
    EXPECT_EQ(QJsonDocument::fromJson(written).toJson(QJsonDocument::Compact),
        QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact));
}
