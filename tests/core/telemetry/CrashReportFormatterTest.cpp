/*
 * Builds call-stack trees as JSON from short frame lists and checks the text that
 * CrashReportFormatter makes of them. A list of frames is nested into a chain, wrapped in a stack
 * with its attributed flag, and put with other stacks into a tree. Frames run root first, so the
 * last one is the place of the crash. The tests cover which stack is chosen, what replaces missing
 * parts, the size limits, and the counts reported when no stack can be used.
 */
#include "core/telemetry/CrashReportFormatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using corvane::CrashReportFormatter;
using Kind = CrashReportFormatter::Kind;

namespace {

// Each field is optional so that a test can leave its key out of the JSON altogether.
struct Frame {
    std::optional<QString> name;
    std::optional<QString> uuid;
    std::optional<qint64> offset;
};

// A chain of frames linked through first sub-frames, root first.
QJsonObject chain(const QList<Frame>& frames)
{
    QJsonObject inner;
    // Works from the innermost frame outwards, each step wrapping the result so far: A, B, C
    // becomes A holding B holding C.
    for (qsizetype i = frames.size() - 1; i >= 0; --i) {
        QJsonObject frame;
        if (frames[i].name)
            frame.insert("binaryName", *frames[i].name);
        if (frames[i].uuid)
            frame.insert("binaryUUID", *frames[i].uuid);
        if (frames[i].offset)
            frame.insert("offsetIntoBinaryTextSegment", *frames[i].offset);
        // The innermost frame gets no subFrames key. An innermost frame with no field set is an
        // empty object and would drop out of the chain here, so give it at least one.
        if (!inner.isEmpty())
            frame.insert("subFrames", QJsonArray { inner });
        inner = frame;
    }
    return inner;
}

QJsonObject stack(bool attributed, const QList<Frame>& frames)
{
    QJsonArray roots;
    // An empty list means a stack with zero roots, not one root without content.
    if (!frames.isEmpty())
        roots.append(chain(frames));
    return { { "threadAttributed", attributed }, { "callStackRootFrames", roots } };
}

QByteArray tree(const QJsonArray& stacks)
{
    return QJsonDocument(QJsonObject { { "callStacks", stacks } }).toJson(QJsonDocument::Compact);
}

// corvane appears twice with the same UUID, so the binaries list must name it once. The two
// offsets tell the root from the innermost frame.
const QList<Frame> kThree = {
    { "corvane", "AAA", 100 },
    { "libQt6Core.so.6", "BBB", 2000 },
    { "corvane", "AAA", 81234 },
};

TEST(CrashReportFormatter, AttributedStackGivesFramesSiteAndSummary)
{
    // The attributed stack comes second, so taking simply the first stack would give "other +1"
    // and fail.
    const QByteArray json = tree({ stack(false, { { "other", "CCC", 1 } }), stack(true, kThree) });
    const auto formatted = CrashReportFormatter::format({ .kind = Kind::crash,
        .treeJson = json,
        .exceptionType = 1,
        .exceptionCode = 0,
        .signal = 11,
        .terminationReason = "SIGSEGV",
        .appBuild = "42",
        .osVersion = "Debian 12",
        .deviceType = "x86_64" });

    EXPECT_EQ(formatted.summary, "MetricKit crash: corvane +81234");
    const QMap<QString, QString> expected {
        { "crash_kind", "crash" },
        { "crash_exception_type", "1" },
        { "crash_exception_code", "0" },
        { "crash_signal", "11" },
        { "crash_termination", "SIGSEGV" },
        { "crash_app_build", "42" },
        { "crash_os_version", "Debian 12" },
        { "crash_device_type", "x86_64" },
        { "crash_frames", "corvane +100\nlibQt6Core.so.6 +2000\ncorvane +81234" },
        { "crash_binaries", "corvane=AAA\nlibQt6Core.so.6=BBB" },
        { "crash_stack_attributed", "true" },
        { "crash_site_first", "corvane +100" },
        { "crash_site", "corvane +81234" },
    };
    // Comparing the whole map also catches an extra key, such as a seconds value in a plain crash.
    EXPECT_EQ(formatted.metadata, expected);
    EXPECT_EQ(CrashReportFormatter::leafFrame(json), "corvane +81234");
}

TEST(CrashReportFormatter, FrameLinesMarkMissingNamesAndOffsets)
{
    // The second frame has no UUID and adds nothing to the binaries, so Lib's entry comes from the
    // third. A missing name or offset shows as "?".
    const auto flat = CrashReportFormatter::flattenStack(tree(
        { stack(true, { { std::nullopt, "U1", 12 }, { "Lib", std::nullopt, std::nullopt }, { "Lib", "U2", 5 } }) }));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->frames, QStringList({ "? +12", "Lib +?", "Lib +5" }));
    EXPECT_EQ(flat->binaries, QStringList({ "?=U1", "Lib=U2" }));
    EXPECT_TRUE(flat->attributed);
    // Without an offset the innermost frame is its binary name alone.
    EXPECT_EQ(CrashReportFormatter::leafFrame(tree({ stack(true, { { "A", {}, 1 }, { "Lib", {}, {} } }) })), "Lib");
}

TEST(CrashReportFormatter, StackChoice)
{
    using Parse = CrashReportFormatter::StackParse;
    using Flat = CrashReportFormatter::FlattenedStack;
    using Failure = CrashReportFormatter::ParseFailure;
    const QByteArray emptyOnly = tree({ stack(true, {}) });
    const QByteArray noAttributed = tree({ stack(false, {}), stack(false, { { "B", {}, 2 } }) });
    // The first attributed stack has no roots, so the next one with frames is used. Its result is
    // expected as not attributed, although that stack carries the flag as well.
    const QByteArray attributedEmpty = tree({ stack(true, {}), stack(true, { { "C", {}, 3 } }) });
    const QByteArray notObjects = R"({"callStacks":[1,2]})";
    const QByteArray rootsNotObjects = R"({"callStacks":[{"threadAttributed":true,"callStackRootFrames":[1]}]})";
    // The numbers in a Failure are the input's bytes, the stacks found and the roots found.
    // Entries that are not objects are not counted: [1,2] gives zero stacks, and a stack whose
    // only root is a number gives one stack and zero roots.
    const struct {
        const char* name;
        QByteArray json;
        Parse expected;
    } cases[] = {
        { "only stack has no roots", emptyOnly, Failure { emptyOnly.size(), 1, 0 } },
        { "no attributed stack", noAttributed, Flat { { "B +2" }, {}, false } },
        { "attributed stack empty", attributedEmpty, Flat { { "C +3" }, {}, false } },
        { "no call stacks", "{}", Failure { 2, 0, 0 } },
        { "not JSON", "not json", Failure { 8, 0, 0 } },
        { "top level not an object", "[]", Failure { 2, 0, 0 } },
        { "stacks not objects", notObjects, Failure { notObjects.size(), 0, 0 } },
        { "roots not objects", rootsNotObjects, Failure { rootsNotObjects.size(), 1, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrashReportFormatter::parseStack(c.json), c.expected);
    }
    // Where parseStack returns a Failure with counts, flattenStack and leafFrame return an empty
    // optional.
    EXPECT_FALSE(CrashReportFormatter::flattenStack(emptyOnly));
    EXPECT_FALSE(CrashReportFormatter::leafFrame("not json"));
    EXPECT_FALSE(CrashReportFormatter::leafFrame("{\"callStacks\":[]}"));
}

TEST(CrashReportFormatter, WalkStopsAtTheFrameLimit)
{
    QList<Frame> deep;
    // The offset equals the frame's index, so 300 frames run from +0 to +299 and the last one kept
    // under the limit of 256 is +255.
    for (int i = 0; i < 300; ++i)
        deep.append({ "corvane", "AAA", i });
    const QByteArray json = tree({ stack(true, deep) });
    const auto flat = CrashReportFormatter::flattenStack(json);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->frames.size(), 256);
    EXPECT_EQ(flat->frames.last(), "corvane +255");
    // A limit of zero still yields a result, with no frames in it.
    EXPECT_EQ(CrashReportFormatter::flattenStack(json, 0)->frames, QStringList {});
    // leafFrame follows the chain to its real end, past the limit. The site in format() comes from
    // the flattened frames and so stops at +255.
    EXPECT_EQ(CrashReportFormatter::leafFrame(json), "corvane +299");

    const auto formatted = CrashReportFormatter::format({ .kind = Kind::crash, .treeJson = json });
    EXPECT_EQ(formatted.metadata.value("crash_site"), "corvane +255");
}

TEST(CrashReportFormatter, SiteWithoutFrames)
{
    const QByteArray unreadable = "{\"callStacks\":";
    // Without frames the summary falls back to the termination reason, then the exception type,
    // then "unknown". The first case sets both a reason and a type to show that the reason wins,
    // and an empty reason counts as none.
    const struct {
        const char* name;
        CrashReportFormatter::Diagnostic diagnostic;
        QString summary;
    } cases[] = {
        { "termination reason",
            { .kind = Kind::crash,
                .treeJson = unreadable,
                .exceptionType = 1,
                .terminationReason = "Namespace SIGNAL" },
            "MetricKit crash: Namespace SIGNAL" },
        { "empty reason, exception type", { .kind = Kind::crash, .exceptionType = 1, .terminationReason = "" },
            "MetricKit crash: exceptionType 1" },
        { "nothing", { .kind = Kind::crash }, "MetricKit crash: unknown" },
        { "hang", { .kind = Kind::hang, .hangSeconds = 2 }, "MetricKit hang: unknown" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrashReportFormatter::format(c.diagnostic).summary, c.summary);
    }

    // A tree that was given but could not be read leaves its byte, stack and root counts in the
    // metadata in place of frames.
    const auto failed = CrashReportFormatter::format(cases[0].diagnostic).metadata;
    EXPECT_EQ(failed.value("crash_tree_bytes"), QString::number(unreadable.size()));
    EXPECT_EQ(failed.value("crash_tree_stacks"), "0");
    EXPECT_EQ(failed.value("crash_tree_roots"), "0");
    EXPECT_FALSE(failed.contains("crash_frames"));
    EXPECT_FALSE(CrashReportFormatter::format(cases[1].diagnostic).metadata.contains("crash_termination"));
}

TEST(CrashReportFormatter, SecondsCarryOneDecimal)
{
    const auto hang = CrashReportFormatter::format({ .kind = Kind::hang, .hangSeconds = 2 }).metadata;
    EXPECT_EQ(hang.value("crash_hang_seconds"), "2.0");
    EXPECT_EQ(hang.value("crash_kind"), "hang");
    // 12.345 is cut to one decimal, and the hang key stays out because this kind has no hang time.
    const auto cpu = CrashReportFormatter::format({ .kind = Kind::cpuException, .cpuSeconds = 12.345 }).metadata;
    EXPECT_EQ(cpu.value("crash_cpu_seconds"), "12.3");
    EXPECT_EQ(cpu.value("crash_kind"), "cpu_exception");
    EXPECT_FALSE(cpu.contains("crash_hang_seconds"));
}

TEST(CrashReportFormatter, KindTexts)
{
    EXPECT_EQ(corvane::fromRaw<Kind>(u"cpu_exception"), Kind::cpuException);
    EXPECT_EQ(corvane::toRaw(Kind::hang), "hang");
    // The raw texts are case-sensitive, so a capital letter matches no kind.
    EXPECT_FALSE(corvane::fromRaw<Kind>(u"Crash"));
}

TEST(CrashReportFormatter, ExceptionRecord)
{
    QStringList symbols;
    for (int i = 0; i < 100; ++i)
        symbols.append(QString::number(i));
    const auto full = CrashReportFormatter::exceptionRecord("std::runtime_error", QString(3000, 'r'), symbols);
    // A record keeps at most 2000 characters of the reason and the first 40 symbols, here "0" to
    // "39".
    EXPECT_EQ(full.value("exception_name"), "std::runtime_error");
    EXPECT_EQ(full.value("exception_reason").size(), 2000);
    EXPECT_EQ(full.value("exception_frames").split('\n'), symbols.mid(0, 40));

    const auto bare = CrashReportFormatter::exceptionRecord("E", std::nullopt, {});
    // A missing reason and an empty symbol list add no keys at all. A null string is treated like
    // a missing reason.
    EXPECT_EQ(bare, (QMap<QString, QString> { { "exception_name", "E" } }));
    EXPECT_FALSE(CrashReportFormatter::exceptionRecord("E", QString(), {}).contains("exception_reason"));
}

} // namespace
